#pragma once

#include <functional>

namespace bk {

// Says when the pointer moves anywhere on the screen, over any application, so that a poller of
// the cursor can rest while the pointer is still. It reports one move per request: a caller asks
// again after each report, which keeps a moving pointer from flooding the UI thread with events
// nobody needs while the poller is awake anyway.
class PointerWatch {
public:
    virtual ~PointerWatch() = default;

    // Calls `moved` once, on the UI thread, at the next move of the pointer. A new request
    // replaces the one pending.
    virtual void notifyNextMove(std::function<void()> moved) = 0;
    // Drops the pending request, if any.
    virtual void cancel() = 0;
};

} // namespace bk
