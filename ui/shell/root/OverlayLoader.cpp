#include "OverlayLoader.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace bk {

QQuickItem *loadOverlay(QQmlEngine &engine, QQuickWindow &window, const UiServices &services, QString *error)
{
    Q_UNUSED(services);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Burrowkin/Root/Overlay.qml")));
    QObject *object = component.create();
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        if (error)
            *error = component.errorString();
        delete object;
        return nullptr;
    }
    item->setParentItem(window.contentItem());
    item->setSize(window.contentItem()->size());
    QObject::connect(window.contentItem(), &QQuickItem::widthChanged, item,
                     [item, &window] { item->setWidth(window.contentItem()->width()); });
    QObject::connect(window.contentItem(), &QQuickItem::heightChanged, item,
                     [item, &window] { item->setHeight(window.contentItem()->height()); });
    return item;
}

} // namespace bk
