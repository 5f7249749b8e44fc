/*
 * Builds the overlay's QML scene inside an existing window. The root object is made first and
 * handed to the component as an initial property; the created item then takes ownership of it,
 * joins the window's content item and follows that item's size.
 */
#include "OverlayLoader.h"
#include "OverlayRoot.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace bk {

QQuickItem *loadOverlay(QQmlEngine &engine, QQuickWindow &window, const UiServices &services, QString *error)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    auto *root = new OverlayRoot(services);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Burrowkin/Root/Overlay.qml")));
    QObject *object = component.createWithInitialProperties({{QStringLiteral("root"), QVariant::fromValue(root)}});
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        if (error)
            *error = component.errorString();
        // The root has no parent yet, so it is freed by hand, after the object that was given a
        // pointer to it.
        delete object;
        delete root;
        return nullptr;
    }
    root->setParent(item);
    item->setParentItem(window.contentItem());
    item->setSize(window.contentItem()->size());
    QObject::connect(window.contentItem(), &QQuickItem::widthChanged, item,
                     [item, &window] { item->setWidth(window.contentItem()->width()); });
    QObject::connect(window.contentItem(), &QQuickItem::heightChanged, item,
                     [item, &window] { item->setHeight(window.contentItem()->height()); });
    root->start();
    return item;
}

} // namespace bk
