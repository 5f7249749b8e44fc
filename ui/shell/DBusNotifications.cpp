#include "DBusNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QMetaObject>
#include <QStringList>
#include <QVariantMap>

namespace bk {

DBusNotifications::DBusNotifications(const QDBusConnection &bus)
    : m_bus(bus), m_context(std::make_unique<QObject>())
{}

DBusNotifications::~DBusNotifications() = default;

void DBusNotifications::requestPermission(std::function<void(Permission)> done)
{
    if (!done)
        return;
    QMetaObject::invokeMethod(
        m_context.get(), [done = std::move(done)] { done(Permission::Granted); }, Qt::QueuedConnection);
}

const QString DBusNotifications::appName = QStringLiteral("Burrowkin");
const QString DBusNotifications::desktopEntry = QStringLiteral("io.burrowkin.companion");

void DBusNotifications::post(const QString &title, const QString &body)
{
    // Without a session bus, or with no notification service on it, the post is lost without a
    // word: the error answer of the call is never read.
    if (!m_bus.isConnected())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The name and icon the desktop shows beside each notification; the hint lets the server
    // find the rest (the icon at other sizes, the user's settings for this program) through the
    // desktop entry of the same name.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), desktopEntry}};
    message << appName                        // app_name
            << 0u                             // replaces_id
            << desktopEntry                   // app_icon: a name in the icon theme
            << title << body << QStringList() // actions
            << hints                          // hints
            << -1;                            // expire_timeout: the server's default
    // The pending reply is dropped on purpose: there is nothing to do with the id or an error.
    m_bus.asyncCall(message);
}

} // namespace bk
