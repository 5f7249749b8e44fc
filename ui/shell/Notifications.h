#pragma once

#include <QString>
#include <functional>

namespace bk {

// Desktop notifications with the platform's permission state. On Linux the freedesktop
// notification service needs no permission, so the state is "granted" from the start.
class Notifications {
public:
    enum class Permission { Undecided, Granted, Denied };
    virtual ~Notifications() = default;

    virtual Permission permission() const = 0;
    // Asks the user once; `done` receives the resulting state (later, on the UI thread).
    virtual void requestPermission(std::function<void(Permission)> done) = 0;
    // Posts a notification whatever the permission; without permission the system shows nothing.
    virtual void post(const QString &title, const QString &body) = 0;
};

} // namespace bk
