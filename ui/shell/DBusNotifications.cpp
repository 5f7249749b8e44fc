#include "DBusNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QMetaObject>
#include <QStringList>
#include <QVariantMap>

namespace bk {

DBusNotifications::DBusNotifications() : m_context(std::make_unique<QObject>()) {}

DBusNotifications::~DBusNotifications() = default;

void DBusNotifications::requestPermission(std::function<void(Permission)> done)
{
    if (!done)
        return;
    QMetaObject::invokeMethod(
        m_context.get(), [done = std::move(done)] { done(Permission::Granted); }, Qt::QueuedConnection);
}

void DBusNotifications::post(const QString &title, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    message << QStringLiteral("burrowkin")    // app_name
            << 0u                             // replaces_id
            << QString()                      // app_icon
            << title << body << QStringList() // actions
            << QVariantMap()                  // hints
            << -1;                            // expire_timeout: the server's default
    // The pending reply is dropped on purpose: there is nothing to do with the id or an error.
    bus.asyncCall(message);
}

} // namespace bk
