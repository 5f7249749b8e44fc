#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

namespace bk::test {

struct Shown {
    QString app;
    QString summary;
    QString body;
};

// dunst keeps closed notifications in its history; closing the shown ones first moves a fresh
// post there. Each entry is a map of {"type", "data"} pairs.
inline QList<Shown> dunstHistory()
{
    QProcess::execute(QStringLiteral("dunstctl"), {QStringLiteral("close-all")});
    QProcess history;
    history.start(QStringLiteral("dunstctl"), {QStringLiteral("history")});
    if (!history.waitForFinished(10000))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(history.readAllStandardOutput());
    QList<Shown> shown;
    for (const QJsonValue group : doc.object().value("data").toArray()) {
        for (const QJsonValue entry : group.toArray()) {
            const QJsonObject o = entry.toObject();
            const auto field = [&](const char *name) {
                return o.value(name).toObject().value("data").toString();
            };
            shown.append({field("appname"), field("summary"), field("body")});
        }
    }
    return shown;
}

inline bool notificationServiceRunning()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
}

} // namespace bk::test
