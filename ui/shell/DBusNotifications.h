#pragma once

#include "Notifications.h"
#include <QObject>
#include <memory>

namespace bk {

// Desktop notifications through the freedesktop notification service on the session bus. The
// service asks for no permission, so the state is granted from the start and a request is
// answered "granted" on the next turn of the event loop. Posting never waits for the service: the
// call is sent asynchronously and its answer ignored, and without a session bus nothing is shown.
class DBusNotifications : public Notifications {
public:
    DBusNotifications();
    ~DBusNotifications() override;

    Permission permission() const override { return Permission::Granted; }
    void requestPermission(std::function<void(Permission)> done) override;
    void post(const QString &title, const QString &body) override;

private:
    // Queued answers are bound to this object so they are dropped if we are destroyed first.
    std::unique_ptr<QObject> m_context;
};

} // namespace bk
