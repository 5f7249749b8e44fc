// What a burning campfire adds to each frame where the overlay is cut to what it shows (no
// compositing manager): the fire is held at full size on a 1920 x 1080 overlay, stepped frame by
// frame on a virtual clock, and each frame times the effect's own step (particles and picture)
// and OverlayRegion's walk over the items, which the X11 shape follows (the picture's visible
// pixels are found as that walk asks for them). Prints the mean, median and slowest microseconds of each and the size of
// the shape sent to the X server (rectangles).
//
//   bench_fire_shape [frames]
#include "FrameSource.h"
#include "VirtualScheduler.h"
#include "geometry/OverlayRegion.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_ToolsPlugin)

namespace {

struct Summary {
    double mean = 0;
    double median = 0;
    double slowest = 0;
};

Summary summarise(std::vector<double> values)
{
    Summary s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    for (double v : values)
        s.mean += v;
    s.mean /= double(values.size());
    s.median = values[values.size() / 2];
    s.slowest = values.back();
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 600;

    bk::VirtualScheduler scheduler;
    bk::FrameSource frameSource(scheduler);
    QQuickWindow window;
    window.resize(1920, 1080);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // The slot as the overlay has it, with the pet's box beside the fire for company.
    component.setData(R"(
        import QtQuick
        import Burrowkin.Tools
        Item {
            property alias fire: fire
            Item {
                property bool interactive: true
                x: 1200; y: 950; width: 64; height: 64
            }
            CampfireEffect {
                id: fire
                anchors.fill: parent
                property bool shapeVisible: true
                property bool shapeByContent: true
                origin: Qt.point(960, 1000)
            }
        })",
                      QUrl());
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1920, 1080));
    auto *fire = root->property("fire").value<QQuickItem *>();
    fire->setProperty("frameSource", QVariant::fromValue(&frameSource));
    fire->setProperty("active", true);
    // Grown to full size.
    scheduler.advance(6000);

    bk::OverlayRegion region;
    const QRectF bounds(0, 0, 1920, 1080);
    region.update(window.contentItem(), bounds, 1.0);
    std::vector<double> stepUs, regionUs;
    std::vector<double> rects;
    QElapsedTimer clock;
    for (int i = 0; i < frames; ++i) {
        clock.start();
        scheduler.advanceFrames(1);
        stepUs.push_back(double(clock.nsecsElapsed()) / 1000.0);
        clock.start();
        region.update(window.contentItem(), bounds, 1.0);
        regionUs.push_back(double(clock.nsecsElapsed()) / 1000.0);
        rects.push_back(double(region.region().rectCount()));
    }
    const Summary step = summarise(stepUs);
    const Summary cut = summarise(regionUs);
    const Summary count = summarise(rects);
    const QRect canvas = fire->property("canvasRect").toRect();
    std::printf("frames: %d, fire picture %d x %d px\n", frames, canvas.width(), canvas.height());
    std::printf("fire step and paint: mean %.1f us, median %.1f us, slowest %.1f us\n", step.mean,
                step.median, step.slowest);
    std::printf("overlay region: mean %.1f us, median %.1f us, slowest %.1f us\n", cut.mean, cut.median,
                cut.slowest);
    std::printf("shape rectangles: mean %.0f, median %.0f, most %.0f\n", count.mean, count.median,
                count.slowest);
    delete root;
    return 0;
}
