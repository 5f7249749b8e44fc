// The geometry commands against the session's real X server, through the overlay window as the
// application configures it.
#include "HostBridge.h"
#include "HostCommands.h"
#include "OverlayWindow.h"
#include "X11Probe.h"
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest>
#include <optional>

using nlohmann::json;

// One overlay window, one command set and one bridge are built in initTestCase and shared by the
// tests, so state such as the ignore flag carries over from one test to the next. Each test sends
// a command through call() and checks the reply, or what m_x reads back from the X server.
class TestGeometry : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip here skips every test of the class, since the insets, pointer and input shape
        // checked below belong to X.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display (run inside scripts/test-session.sh)");
        QVERIFY(m_x.ok());
        app_lib::WindowConfig config;
        config.label = "main";
        config.title = "burrowkin-geometry-test";
        config.initialSize = QSize(1920, 1080);
        m_window = std::make_unique<QQuickWindow>();
        app_lib::configureOverlayWindow(*m_window, config);
        QVERIFY(app_lib::coverStartScreen(*m_window));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), 30000));
        m_commands = std::make_unique<bk::HostCommands>(m_window.get());
        m_bridge = std::make_unique<bk::HostBridge>(*m_commands);
    }
    void cleanupTestCase()
    {
        // Reverse order of construction: the bridge was given a reference to the commands, and the
        // commands a raw pointer to the window.
        m_bridge.reset();
        m_commands.reset();
        m_window.reset();
    }

    void screenInsetsWithoutPanelsAreZero()
    {
        const bk::HostResult result = call("get_screen_insets");
        QVERIFY(result.ok);
        QCOMPARE(result.value, json::parse(R"({"top":0,"bottom":0,"left":0,"right":0})"));
    }

    void screenInsetsFollowAPanel()
    {
        const xcb_window_t panel = m_x.createTopPanel(30);
        // The window manager publishes the smaller work area, and Qt picks it up, in their own time.
        QTRY_COMPARE_WITH_TIMEOUT(call("get_screen_insets").value,
                                  json::parse(R"({"top":30,"bottom":0,"left":0,"right":0})"), 30000);
        // Removing the panel checks the way back from 30 to 0, and leaves the later tests without
        // its inset.
        m_x.destroy(panel);
        QTRY_COMPARE_WITH_TIMEOUT(call("get_screen_insets").value,
                                  json::parse(R"({"top":0,"bottom":0,"left":0,"right":0})"), 30000);
    }

    void cursorPositionFollowsThePointer_data()
    {
        QTest::addColumn<bool>("ignore");
        QTest::addColumn<QPoint>("pointer");
        QTest::addRow("overlay takes the mouse") << false << QPoint(10, 20);
        QTest::addRow("mouse passes through") << true << QPoint(300, 400);
        // Pixels count from 0, so this is the last one of a 1920x1080 screen.
        QTest::addRow("bottom right corner") << true << QPoint(1919, 1079);
    }
    void cursorPositionFollowsThePointer()
    {
        QFETCH(bool, ignore);
        QFETCH(QPoint, pointer);
        // With ignore true the overlay's input shape is empty, so a position taken from its own
        // mouse events would not follow the pointer.
        QVERIFY(call("set_ignore_cursor", {{"ignore", ignore}}).ok);
        // execute() gives a negative code when the program cannot be started, so a missing xdotool
        // fails here and not in the wait below.
        QCOMPARE(QProcess::execute("xdotool",
                                   {"mousemove", QString::number(pointer.x()), QString::number(pointer.y())}),
                 0);
        QTRY_COMPARE_WITH_TIMEOUT(call("get_cursor_position").value, json::array({pointer.x(), pointer.y()}),
                                  30000);
    }

    void ignoreCursorSetsTheInputShape()
    {
        const xcb_window_t window = xcb_window_t(m_window->winId());
        // Each value is sent twice, so repeating the current state must succeed and leave the
        // shape as it was.
        for (bool ignore : {true, true, false, false}) {
            const bk::HostResult result = call("set_ignore_cursor", {{"ignore", ignore}});
            QVERIFY(result.ok);
            QCOMPARE(result.value, json());
            // No rectangles means that X sends no pointer input to the window; otherwise any count
            // above zero will do.
            if (ignore)
                QTRY_COMPARE_WITH_TIMEOUT(m_x.inputShapeRectangles(window), 0, 30000);
            else
                QTRY_VERIFY_WITH_TIMEOUT(m_x.inputShapeRectangles(window) > 0, 30000);
        }
    }

private:
    // Main-thread commands answer on the next turn of the event loop.
    bk::HostResult call(const QString &command, const json &args = json::object())
    {
        std::optional<bk::HostResult> answer;
        m_bridge->call(command, args, nullptr, [&](const bk::HostResult &r) { answer = r; });
        // Delivers what is already posted and does not wait, so call() suits only commands that
        // answer in this one pass; otherwise the result is the "no answer" failure.
        QCoreApplication::sendPostedEvents();
        return answer.value_or(bk::HostResult::failure("no answer"));
    }

    X11Probe m_x;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<bk::HostCommands> m_commands;
    std::unique_ptr<bk::HostBridge> m_bridge;
};

int main(int argc, char **argv)
{
    // Without a display the test still starts, on the offscreen platform, and skips.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else
        qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The platform plugin is chosen in this constructor, so QT_QPA_PLATFORM has to be set before
    // it.
    QGuiApplication app(argc, argv);
    TestGeometry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_geometry.moc"
