#pragma once

#include "Notifications.h"
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <memory>

namespace bk {

// Desktop notifications through the freedesktop notification service on the session bus. The
// service asks for no permission, so the state is granted from the start and a request is
// answered "granted" on the next turn of the event loop. Posting never waits for the service: the
// call is sent asynchronously and its answer ignored, and without a session bus nothing is shown.
class DBusNotifications : public Notifications {
public:
    // The program's name and the name of its desktop entry, which is also its icon's name.
    static const QString appName;
    static const QString desktopEntry;

    // Posts on the session bus unless given another connection.
    explicit DBusNotifications(const QDBusConnection &bus = QDBusConnection::sessionBus());
    ~DBusNotifications() override;

    // The freedesktop service has no permission to ask for: every program may post.
    Permission permission() const override { return Permission::Granted; }
    void requestPermission(std::function<void(Permission)> done) override;
    void post(const QString &title, const QString &body) override;

private:
    QDBusConnection m_bus;
    // Queued answers are bound to this object so they are dropped if we are destroyed first.
    std::unique_ptr<QObject> m_context;
};

} // namespace bk
