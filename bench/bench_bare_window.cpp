// The floor for start-up and memory: the least a Qt Quick program with the overlay's scene graph
// (software) pays to show a first picture of a pet's size. Measure it as the app is measured:
//   bench_first_picture -- build/bench/bench_bare_window [window|qml|overlay]
//   bench/process-cost.sh -- build/bench/bench_bare_window [window|qml|overlay]
//   window   a 64x64 frameless QQuickWindow filled with one colour, no QML engine
//   qml      the same window showing a 64x64 rectangle made by a QML engine from QtQuick
//   overlay  a full-screen transparent ARGB QQuickWindow, cut to a 64x64 rectangle made by QML
//            (the shape of the overlay alone, without anything of the app)
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegion>
#include <QScreen>
#include <QSurfaceFormat>

#include <cstdio>

int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArrayLiteral("qml");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);

    QQuickWindow window;
    window.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    const QRect pet(600, 400, 64, 64);
    if (mode == "overlay") {
        QSurfaceFormat format = window.requestedFormat();
        format.setAlphaBufferSize(8);
        window.setFormat(format);
        window.setColor(Qt::transparent);
        window.setGeometry(QRect(QPoint(0, 0), window.screen()->geometry().size()));
        window.setMask(QRegion(pet));
    } else {
        window.setGeometry(pet);
        window.setColor(QColor(0xe0, 0x80, 0x30));
    }
    QQmlEngine engine;
    if (mode != "window") {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nRectangle { width: 64; height: 64; color: '#e08030' }", QUrl());
        auto *item = qobject_cast<QQuickItem *>(component.create());
        if (!item) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        item->setParentItem(window.contentItem());
        if (mode == "overlay")
            item->setPosition(pet.topLeft());
    }
    window.show();
    return QGuiApplication::exec();
}
