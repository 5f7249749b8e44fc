#include "OverlayLoader.h"
#include "OverlayRoot.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

// The feature modules are static QML plugins; the overlay view imports them, so they are pulled
// in here, beside the code that loads it.
Q_IMPORT_QML_PLUGIN(Burrowkin_PetPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_ToolsPlugin)

namespace bk {

QQuickItem *loadOverlay(QQmlEngine &engine, QQuickWindow &window, const UiServices &services, QString *error,
                        HiddenViews hiddenViews)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    const bool afterFirstFrame = hiddenViews == HiddenViews::MadeAfterFirstFrame;
    // The window's controller gives object creation the time left between frames; without one,
    // the loaders make their views at once.
    if (afterFirstFrame && !engine.incubationController())
        engine.setIncubationController(window.incubationController());
    auto *root = new OverlayRoot(services, std::make_unique<SettingsStore>());
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Burrowkin/Root/Overlay.qml")));
    if (component.isError()) {
        if (error)
            *error = component.errorString();
        delete root;
        return nullptr;
    }
    QObject *object =
        component.createWithInitialProperties({{QStringLiteral("root"), QVariant::fromValue(root)},
                                               {QStringLiteral("viewsWanted"), !afterFirstFrame},
                                               {QStringLiteral("viewsInPieces"), afterFirstFrame}});
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        if (error)
            *error = component.errorString();
        delete object;
        delete root;
        return nullptr;
    }
    root->setParent(item);
    item->setParentItem(window.contentItem());
    // The view spans the desktop in its own points, shifted so that the monitor the window covers
    // shows; the root reads the window's size from it.
    QQuickItem *content = window.contentItem();
    auto follow = [item, root, content] {
        root->setOverlaySize(content->size());
        const QRectF area = root->viewArea(content->size());
        item->setPosition(area.topLeft());
        item->setSize(area.size());
    };
    follow();
    QObject::connect(content, &QQuickItem::widthChanged, item, follow);
    QObject::connect(content, &QQuickItem::heightChanged, item, follow);
    QObject::connect(root, &OverlayRoot::screenAreaChanged, item, follow);
    if (afterFirstFrame) {
        auto want = [item] { item->setProperty("viewsWanted", true); };
        // Queued: a threaded render loop reports the frame from its own thread.
        QObject::connect(&window, &QQuickWindow::frameSwapped, item, want,
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        QObject::connect(root, &OverlayRoot::modeChanged, item, [root, want] {
            if (root->menuOpen())
                want();
        });
    }
    root->attachView(item, &window);
    root->start();
    return item;
}

} // namespace bk
