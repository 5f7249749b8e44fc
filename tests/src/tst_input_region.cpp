// The overlay's input region against the session's real X server, with and without a compositing
// manager: it follows the views that take the pointer, so that X itself sends each click to the
// overlay or past it to the window beneath, from the first event; the whole overlay takes input
// while a menu is open (a cut overlay with its catcher below it), and nothing of it while it is
// minimised. Clicks are real (XTest through xdotool).
#include "OverlayWindow.h"
#include "X11Probe.h"
#include "geometry/x11/OverlayShape.h"
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QtTest>
#include <optional>

namespace {

constexpr int Patience = 30000;

// The pet takes the pointer; the fire is drawn and takes no pointer.
const char *const Scene = R"(
import QtQuick
Item {
    anchors.fill: parent
    Rectangle {
        objectName: "pet"; property bool interactive: true
        x: 400; y: 300; width: 64; height: 64; color: "red"
        MouseArea { anchors.fill: parent }
    }
    Rectangle { objectName: "fire"; property bool shapeVisible: true; x: 700; y: 300; width: 64; height: 64; color: "orange" }
}
)";

// Records where the overlay's presses land, in its own coordinates.
class PressRecorder : public QObject {
public:
    QList<QPointF> presses;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            presses.append(static_cast<QMouseEvent *>(event)->position());
        return false;
    }
};

} // namespace

class TestInputRegion : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display (run inside scripts/test-session.sh)");
        if (QStandardPaths::findExecutable("xdotool").isEmpty() ||
            QStandardPaths::findExecutable("xcompmgr").isEmpty())
            QSKIP("needs xdotool and xcompmgr");
        QVERIFY(m_x.ok());
    }

    void cleanup()
    {
        if (m_compositor.state() != QProcess::NotRunning) {
            m_compositor.terminate();
            m_compositor.waitForFinished(Patience);
        }
        if (m_below) {
            m_x.destroy(m_below);
            m_below = 0;
        }
    }

    void clicksGoWhereTheViewsAre_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::addRow("no compositor") << false;
        QTest::addRow("xcompmgr") << true;
    }
    void clicksGoWhereTheViewsAre()
    {
        QFETCH(bool, composited);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(Scene, QUrl());
        QQuickWindow window;
        app_lib::WindowConfig config;
        config.label = "main";
        config.title = "burrowkin-input-test";
        config.initialSize = QSize(1920, 1080);
        config.takesFocus = false;
        app_lib::configureOverlayWindow(window, config);
        std::unique_ptr<QQuickItem> scene(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(scene, qPrintable(component.errorString()));
        scene->setParentItem(window.contentItem());
        bk::OverlayShape shape(window);
        QVERIFY(shape.keepsInputRegion());
        if (composited) {
            m_compositor.start("xcompmgr", {});
            QVERIFY(m_compositor.waitForStarted(Patience));
            QTRY_VERIFY_WITH_TIMEOUT(shape.compositing(), Patience);
        } else if (shape.compositing()) {
            QSKIP("a compositing manager runs");
        }
        PressRecorder recorder;
        window.installEventFilter(&recorder);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, Patience));
        const xcb_window_t xWindow = xcb_window_t(window.winId());
        createWindowBelow();

        // Until told, the window keeps its own shape and takes everything; then only the pet does.
        QTRY_VERIFY_WITH_TIMEOUT(inputShape(xWindow) == QRegion(0, 0, 1920, 1080), Patience);
        QCOMPARE(shape.inputCatcher() != XCB_WINDOW_NONE, !composited);
        shape.setTakesAllInput(false);
        QTRY_COMPARE_WITH_TIMEOUT(inputShape(xWindow), QRegion(400, 300, 64, 64), Patience);
        QCOMPARE(shape.inputCatcher(), xcb_window_t(XCB_WINDOW_NONE));

        // On the pet: the overlay's. On the fire, drawn but taking no pointer: the window's.
        QCOMPARE(clickTarget(QPoint(450, 350), recorder), "overlay");
        QCOMPARE(clickTarget(QPoint(730, 330), recorder), "below");

        // The pet moves: the region follows with the frame, and the first click after it lands.
        auto *pet = scene->findChild<QQuickItem *>("pet");
        pet->setPosition({700, 500});
        QTRY_COMPARE_WITH_TIMEOUT(inputShape(xWindow), QRegion(700, 500, 64, 64), Patience);
        QCOMPARE(clickTarget(QPoint(750, 550), recorder), "overlay");
        QCOMPARE(clickTarget(QPoint(450, 350), recorder), "below");

        // A menu is open: every click is the overlay's, also where nothing is drawn.
        shape.setTakesAllInput(true);
        QTRY_COMPARE_WITH_TIMEOUT(inputShape(xWindow), QRegion(0, 0, 1920, 1080), Patience);
        QCOMPARE(shape.inputCatcher() != XCB_WINDOW_NONE, !composited);
        QCOMPARE(clickTarget(QPoint(450, 350), recorder), "overlay");
        QCOMPARE(clickTarget(QPoint(100, 900), recorder), "overlay");
        shape.setTakesAllInput(false);
        QTRY_COMPARE_WITH_TIMEOUT(inputShape(xWindow), QRegion(700, 500, 64, 64), Patience);
        QCOMPARE(clickTarget(QPoint(100, 900), recorder), "below");

        if (composited)
            return;
        // Minimised, nothing of ours takes the pointer; back again, the catcher is too.
        shape.setTakesAllInput(true);
        window.showMinimized();
        QTRY_COMPARE_WITH_TIMEOUT(window.visibility(), QWindow::Minimized, Patience);
        QCOMPARE(shape.inputCatcher(), xcb_window_t(XCB_WINDOW_NONE));
        QCOMPARE(clickTarget(QPoint(100, 900), recorder), "below");
        window.showNormal();
        QTRY_VERIFY_WITH_TIMEOUT(shape.inputCatcher() != XCB_WINDOW_NONE, Patience);
        QTRY_COMPARE_WITH_TIMEOUT(clickTarget(QPoint(100, 900), recorder), QString("overlay"), Patience);
    }

private:
    // A window of another client under the overlay, over the whole screen, that notes presses.
    void createWindowBelow()
    {
        xcb_connection_t *c = m_x.connection();
        m_below = xcb_generate_id(c);
        const std::uint32_t values[] = {0x204080, XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_below, m_x.root(), 0, 0, 1920, 1080, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c, m_below);
        xcb_flush(c);
        QTRY_VERIFY_WITH_TIMEOUT(m_x.items(m_below, "_NET_FRAME_EXTENTS").size() == 4, Patience);
    }

    // The window's input shape, in its own coordinates.
    QRegion inputShape(xcb_window_t window)
    {
        xcb_connection_t *c = m_x.connection();
        auto *reply = xcb_shape_get_rectangles_reply(
            c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_INPUT), nullptr);
        QRegion region;
        if (reply) {
            const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(reply);
            for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
                region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
        }
        std::free(reply);
        return region;
    }

    // Moves the pointer to `point` and clicks at once; says who got the press: "overlay" (at the
    // same point), "below" or "none".
    QString clickTarget(const QPoint &point, PressRecorder &recorder)
    {
        m_x.sync();
        m_x.takePressOn(m_below);
        QCoreApplication::processEvents();
        recorder.presses.clear();
        if (QProcess::execute("xdotool", {"mousemove", QString::number(point.x()), QString::number(point.y()),
                                          "click", "1"}) != 0)
            return QStringLiteral("xdotool failed");
        m_x.sync();
        if (m_x.takePressOn(m_below))
            return QStringLiteral("below");
        QDeadlineTimer deadline(5000);
        while (recorder.presses.isEmpty() && !deadline.hasExpired())
            QTest::qWait(10);
        if (recorder.presses.isEmpty())
            return QStringLiteral("none");
        return recorder.presses.first() == QPointF(point) ? QStringLiteral("overlay")
                                                          : QStringLiteral("overlay, elsewhere");
    }

    X11Probe m_x;
    QProcess m_compositor;
    xcb_window_t m_below = 0;
};

int main(int argc, char **argv)
{
    // Without a display the test still starts, on the offscreen platform, and skips.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else
        qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    TestInputRegion test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_input_region.moc"
