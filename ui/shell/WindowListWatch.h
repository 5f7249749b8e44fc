#pragma once

#include <functional>

namespace bk {

// Says when the host's list of visible windows may no longer be the one it gave last, so that a
// poller of that list can rest while the desktop is quiet. It reports once per request, like the
// pointer watch: a poller asks again once it has read the list. A platform offers it only where
// it learns of every change that could alter the list (on X11, from the events its window list
// already follows); a poller without it polls all the time.
class WindowListWatch {
public:
    virtual ~WindowListWatch() = default;

    // Calls `changed` once, on the UI thread and never from inside this call, at the first change
    // after the last answer, or soon when there has already been one. A new request replaces the
    // one pending.
    virtual void notifyNextChange(std::function<void()> changed) = 0;
    // Drops the pending request, if any.
    virtual void cancel() = 0;
};

} // namespace bk
