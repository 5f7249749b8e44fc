#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRect>
#include <QString>

namespace bk::test {

// The windows in sway's layout tree (`swaymsg -t get_tree`): every tiled or floating container
// that holds a client, with the output and workspace it sits on. Layer-shell surfaces are not
// windows to sway and never appear here, which is what tells an overlay from a window.
struct SwayWindow {
    QString output;
    QString workspace;
    QString appId;    // native Wayland clients
    QString x11Class; // XWayland clients
    QString name;
    bool floating = false;
    qint64 pid = 0;
    QRect rect; // the client's area, title bar excluded, in layout pixels

    QString describe() const
    {
        return QStringLiteral("%1 \"%2\" (%3) on %4 at %5,%6 %7x%8")
            .arg(floating ? QStringLiteral("floating window") : QStringLiteral("tiled window"), name,
                 appId.isEmpty() ? QStringLiteral("X11 class ") + x11Class
                                 : QStringLiteral("app_id ") + appId,
                 output)
            .arg(rect.x())
            .arg(rect.y())
            .arg(rect.width())
            .arg(rect.height());
    }
};

inline QRect swayRect(const QJsonObject &rect)
{
    return {rect[QLatin1String("x")].toInt(), rect[QLatin1String("y")].toInt(),
            rect[QLatin1String("width")].toInt(), rect[QLatin1String("height")].toInt()};
}

inline void collectSwayWindows(const QJsonObject &node, QString output, QString workspace,
                               QList<SwayWindow> &into)
{
    const QString type = node[QLatin1String("type")].toString();
    if (type == QLatin1String("output"))
        output = node[QLatin1String("name")].toString();
    else if (type == QLatin1String("workspace"))
        workspace = node[QLatin1String("name")].toString();
    const bool holdsClient =
        node.contains(QLatin1String("pid")) && node[QLatin1String("pid")].toInteger() > 0;
    if ((type == QLatin1String("con") || type == QLatin1String("floating_con")) && holdsClient) {
        SwayWindow window;
        window.output = output;
        window.workspace = workspace;
        window.appId = node[QLatin1String("app_id")].toString();
        window.x11Class =
            node[QLatin1String("window_properties")].toObject()[QLatin1String("class")].toString();
        window.name = node[QLatin1String("name")].toString();
        window.floating = type == QLatin1String("floating_con");
        window.pid = node[QLatin1String("pid")].toInteger();
        window.rect = swayRect(node[QLatin1String("rect")].toObject());
        into.append(window);
    }
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node[QLatin1String(children)].toArray())
            collectSwayWindows(child.toObject(), output, workspace, into);
    }
}

inline QList<SwayWindow> parseSwayTree(const QByteArray &json)
{
    QList<SwayWindow> windows;
    collectSwayWindows(QJsonDocument::fromJson(json).object(), {}, {}, windows);
    return windows;
}

} // namespace bk::test
