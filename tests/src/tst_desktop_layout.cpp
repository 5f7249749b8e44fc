#include "geometry/DesktopLayout.h"

#include <QtTest>

using bk::DesktopLayout;
using bk::DesktopMonitor;

namespace {

// A monitor as Qt describes it at `scale`: its corner where the device pixels have it, its size
// in points.
DesktopMonitor monitorAt(QRect native, double scale, bool primary = false, int dockBottom = 0)
{
    DesktopMonitor m;
    m.native = native;
    m.nativeWorkArea = native.adjusted(0, 0, 0, -dockBottom);
    m.scale = scale;
    m.primary = primary;
    m.qtGeometry = QRect(native.topLeft(), (QSizeF(native.size()) / scale).toSize());
    return m;
}

} // namespace

class TestDesktopLayout : public QObject {
    Q_OBJECT

private slots:
    // A window whose frame is known in device pixels is a platform at the same place in points,
    // at every scale a desktop may use; the work area and the cursor go the same way.
    void devicePixelsBecomePoints_data()
    {
        QTest::addColumn<double>("scale");
        for (const double scale : {1.0, 1.25, 1.5, 2.0, 3.0, 0.75, 4.0})
            QTest::addRow("scale %g", scale) << scale;
    }
    void devicePixelsBecomePoints()
    {
        QFETCH(double, scale);
        const QRect native(0, 0, 3840, 2160);
        const DesktopLayout layout({monitorAt(native, scale, true, 96)});

        // An xterm whose frame top is at device row 500.
        const QRectF frame = layout.toPoints(QRectF(40, 500, 600, 300));
        QCOMPARE(frame, QRectF(40 / scale, 500 / scale, 600 / scale, 300 / scale));

        const DesktopMonitor &monitor = layout.monitors().front();
        QCOMPARE(monitor.points(), QRectF(0, 0, 3840 / scale, 2160 / scale));
        QCOMPARE(monitor.workAreaPoints().bottom(), (2160 - 96) / scale);

        // The cursor, which Qt gives scaled about the screen's corner, lands on the same point.
        const QPointF qtCursor(1000 / scale, 500 / scale);
        QCOMPARE(layout.toPoints(layout.qtToNative(qtCursor)), QPointF(1000 / scale, 500 / scale));
    }

    // Two monitors side by side at scale 2 touch in points as they do on the screen; Qt's own
    // coordinates, scaled about each screen's corner, leave a gap between them.
    void monitorsThatTouchStillTouch()
    {
        const DesktopLayout layout(
            {monitorAt(QRect(0, 0, 3840, 2160), 2, true), monitorAt(QRect(3840, 112, 2560, 2048), 2)});
        const QRectF first = layout.monitors()[0].points();
        const QRectF second = layout.monitors()[1].points();
        QCOMPARE(first.right(), second.left());
        QCOMPARE(second, QRectF(1920, 56, 1280, 1024));
        // A window on the second monitor, and the cursor over it.
        QCOMPARE(layout.toPoints(QRectF(4000, 600, 800, 400)), QRectF(2000, 300, 400, 200));
        const QPointF qtOnSecond = QPointF(3840, 112) + QPointF(100, 50);
        QCOMPARE(layout.toPoints(layout.qtToNative(qtOnSecond)), QPointF(1920 + 100, 56 + 50));
        QCOMPARE(layout.monitorAtPoints({2500, 500}), &layout.monitors()[1]);
    }

    // Each monitor's own scale where they differ; a point no monitor holds takes the nearest one's.
    void mixedScalesAndNoMonitor()
    {
        const DesktopLayout layout(
            {monitorAt(QRect(0, 0, 2880, 1800), 2, true), monitorAt(QRect(2880, 0, 1920, 1080), 1)});
        QCOMPARE(layout.toPoints(QRectF(100, 400, 200, 200)), QRectF(50, 200, 100, 100));
        QCOMPARE(layout.toPoints(QRectF(3000, 400, 200, 200)), QRectF(3000, 400, 200, 200));
        // Below the shorter second monitor, nearer to it than to the first: its scale.
        QCOMPARE(layout.toPoints(QPointF(4000, 1300)), QPointF(4000, 1300));
        // Beside the first, below the second, nearer to the first: the first's.
        QCOMPARE(layout.toPoints(QPointF(3000, 1500)), QPointF(1500, 750));
        // Without monitors nothing is converted and nothing is found.
        const DesktopLayout none;
        QCOMPARE(none.toPoints(QRectF(1, 2, 3, 4)), QRectF(1, 2, 3, 4));
        QVERIFY(!none.monitorAtPoints({0, 0}));
    }

    // A dock along the bottom of the first monitor only: the second keeps its whole height. Strips
    // are relative to the desktop's edges, so one under a shorter monitor reaches up to it.
    void stripsCutOnlyTheMonitorsTheyTouch()
    {
        using Edge = bk::ReservedStrip::Edge;
        DesktopLayout layout(
            {monitorAt(QRect(0, 0, 1920, 1080), 1, true), monitorAt(QRect(1920, 0, 1280, 720), 1)});
        layout.reserve({{Edge::Bottom, QRect(0, 1040, 1920, 40)},
                        {Edge::Top, QRect(1920, 0, 1280, 30)},
                        {Edge::Bottom, QRect(1920, 1080 - 400, 1280, 400)}});
        QCOMPARE(layout.monitors()[0].nativeWorkArea, QRect(0, 0, 1920, 1040));
        QCOMPARE(layout.monitors()[1].nativeWorkArea, QRect(1920, 30, 1280, 650));
        // No strips: the work areas stay as given.
        DesktopLayout untouched({monitorAt(QRect(0, 0, 1920, 1080), 1, true, 48)});
        untouched.reserve({});
        QCOMPARE(untouched.monitors()[0].nativeWorkArea, QRect(0, 0, 1920, 1032));
    }

    void answerInPoints()
    {
        const DesktopLayout layout({monitorAt(QRect(0, 0, 3840, 2160), 2, true, 64)});
        QCOMPARE(
            QByteArray::fromStdString(layout.toJson().dump()),
            QByteArray(R"([{"x":0.0,"y":0.0,"width":1920.0,"height":1080.0,)"
                       R"("workArea":{"x":0.0,"y":0.0,"width":1920.0,"height":1048.0},"primary":true}])"));
    }
};

QTEST_GUILESS_MAIN(TestDesktopLayout)
#include "tst_desktop_layout.moc"
