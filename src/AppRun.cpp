#include "AppRun.h"
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QQuickItem>
#include <QQmlComponent>
#include <QtQml/qqmlextensionplugin.h>
Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_RootPlugin)
namespace app_lib {
int run(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickWindow w;
    QQmlEngine engine;
    engine.addImportPath("qrc:/qt/qml");
    QQmlComponent c(&engine, QUrl("qrc:/qt/qml/Burrowkin/Root/Overlay.qml"));
    QObject *o = c.create();
    if (!o) { qWarning() << c.errors(); return 101; }
    qobject_cast<QQuickItem*>(o)->setParentItem(w.contentItem());
    w.show();
    return app.exec();
}
}
