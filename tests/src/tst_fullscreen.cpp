// The real program beside other applications on the test session's display, seen from outside:
// an xterm made full screen and active hides every pixel of the companion, which comes back as it
// was (on its desktop, over the whole screen, above other windows, clicks passing beside the pet,
// the keyboard left where it is) once the xterm leaves full screen; and a quick menu opened over another
// application's window and closed with Escape gives that window the keyboard back, so the next
// keys typed reach it. The screen is looked at with and without a compositing manager.
#include "OnboardedHome.h"
#include "SingleInstance.h"
#include "X11Probe.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QtTest>
#include <csignal>
#include <optional>
#include <sys/prctl.h>

namespace {

constexpr int Patience = 30000;
// The pet may need a few seconds to fall from wherever it appeared.
constexpr int FallTime = 15000;
// Every pixel of the xterm is this colour: its background, its text, its cursor and its border.
constexpr std::uint32_t TermColour = 0x204080;
const QString TermColourName = QStringLiteral("rgb:20/40/80");

bool isPetColour(std::uint32_t rgb)
{
    return rgb == 0xF5F5F5 || rgb == 0xE0E0E0 || rgb == 0xFFD4B8;
}

} // namespace

class TestFullScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !QDBusConnection::sessionBus().isConnected())
            QSKIP("needs an X display and a session bus (run inside scripts/test-session.sh)");
        QVERIFY(m_x.ok());
        QVERIFY2(!m_x.items(m_x.root(), "_NET_SUPPORTING_WM_CHECK").empty(), "needs an EWMH window manager");
        for (const char *tool : {"xterm", "wmctrl", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("needs %1").arg(QString::fromLatin1(tool))));
        }
    }

    void cleanup()
    {
        for (QProcess *process : {&m_app, &m_term, &m_compositor}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(Patience);
            }
        }
        if (m_keys) {
            m_x.destroy(m_keys);
            m_keys = 0;
        }
        // Nothing of this test may still answer for the program when the next one starts it.
        QTRY_VERIFY_WITH_TIMEOUT(!QDBusConnection::sessionBus()
                                      .interface()
                                      ->isServiceRegistered(QStringLiteral(BK_BUNDLE_ID))
                                      .value(),
                                 Patience);
    }

    void stepsAsideOverAFullScreenWindow_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::addRow("no compositor") << false;
        QTest::addRow("xcompmgr") << true;
    }

    void stepsAsideOverAFullScreenWindow()
    {
        QFETCH(bool, composited);
        if (composited && !QFileInfo::exists("/usr/bin/xcompmgr"))
            QSKIP("needs /usr/bin/xcompmgr");
        if (composited)
            QVERIFY(startCompositor());
        const xcb_window_t overlay = startApp();
        QVERIFY(overlay);
        QTRY_VERIFY_WITH_TIMEOUT(findPet().has_value(), FallTime);
        const QRect screen = screenRect();
        const X11Probe::Geometry placed = m_x.geometry(overlay);
        QCOMPARE(QRect(placed.x, placed.y, placed.width, placed.height), screen);

        const xcb_window_t term = openTerm();
        QVERIFY(term);
        QCOMPARE(QProcess::execute("wmctrl", {"-i", "-r", hex(term), "-b", "add,fullscreen"}), 0);
        QCOMPARE(QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(term)}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), term, Patience);
        // Every pixel on the screen is the xterm's: nothing of the companion shows over it, and the
        // overlay (and with it every floating picture of the pet) is off the screen.
        QTRY_VERIFY_WITH_TIMEOUT(otherColours() == 0, Patience);
        QVERIFY(!viewable(overlay));
        shoot(QStringLiteral("fullscreen-%1-aside").arg(composited ? "xcompmgr" : "none"));

        // On another desktop no full-screen window is active: the companion comes back, on the
        // desktop it was on, which is not the one shown; on its own desktop it steps aside again.
        QCOMPARE(QProcess::execute("wmctrl", {"-s", "1"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(managed(overlay), Patience);
        QCOMPARE(m_x.items(overlay, "_NET_WM_DESKTOP"), std::vector<std::uint32_t>{0});
        QVERIFY(!viewable(overlay));
        QCOMPARE(QProcess::execute("wmctrl", {"-s", "0"}), 0);
        QCOMPARE(QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(term)}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!managed(overlay), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(otherColours() == 0, Patience);

        QCOMPARE(QProcess::execute("wmctrl", {"-i", "-r", hex(term), "-b", "remove,fullscreen"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(viewable(overlay), Patience);
        std::optional<QRect> pet;
        QTRY_VERIFY_WITH_TIMEOUT((pet = findPet(term)).has_value(), Patience);
        shoot(QStringLiteral("fullscreen-%1-back").arg(composited ? "xcompmgr" : "none"));

        // Back as it was: the keyboard stayed with the xterm, the overlay covers the screen from
        // its corner and is kept above other windows, and a point over the xterm beside the pet
        // belongs to the xterm, not to the overlay or its frame.
        QCOMPARE(activeWindow(), term);
        const X11Probe::Geometry back = m_x.geometry(overlay);
        QCOMPARE(QRect(back.x, back.y, back.width, back.height), screen);
        QVERIFY(hasState(overlay, "_NET_WM_STATE_ABOVE"));
        const QRect client = clientArea(term);
        QPoint beside = client.center();
        if (pet->adjusted(-40, -40, 40, 40).contains(beside))
            beside = client.topLeft() + QPoint(20, 20);
        QCOMPARE(topLevelAt(beside), topLevelOf(term));
    }

    // A quick menu opened while another application's window has the keyboard, closed with Escape:
    // the keys typed next reach that window.
    void keyboardGoesBackWhenTheMenuCloses_data()
    {
        QTest::addColumn<bool>("byClick");
        QTest::addRow("opened by a click on the pet") << true;
        QTest::addRow("opened by a second start") << false;
    }

    void keyboardGoesBackWhenTheMenuCloses()
    {
        QFETCH(bool, byClick);
        const xcb_window_t overlay = startApp();
        QVERIFY(overlay);
        QTRY_VERIFY_WITH_TIMEOUT(findPet().has_value(), FallTime);
        // With no menu open a click in the corner passes through the overlay.
        QTRY_VERIFY_WITH_TIMEOUT(!m_x.inputShapeContains(overlay, 5, 5), Patience);
        m_keys = createKeyCounter();
        QTRY_VERIFY_WITH_TIMEOUT(managed(m_keys), Patience);
        QCOMPARE(QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(m_keys)}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), m_keys, Patience);

        if (byClick)
            QVERIFY2(clickPetUntilTheMenuOpens(overlay, m_keys), "the pet's menu never opened");
        else
            QVERIFY(activateOverTheBus());
        // The menu is open (the whole overlay takes the pointer) and the overlay has the keyboard.
        QTRY_VERIFY_WITH_TIMEOUT(m_x.inputShapeContains(overlay, 5, 5), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), overlay, Patience);

        QCOMPARE(QProcess::execute("xdotool", {"key", "Escape"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!m_x.inputShapeContains(overlay, 5, 5), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), m_keys, Patience);
        takeKeyPresses(m_keys);
        // A presenter's next slides, typed to whatever has the keyboard.
        QCOMPARE(QProcess::execute("xdotool", {"key", "Right", "Right", "Right"}), 0);
        int presses = 0;
        QDeadlineTimer deadline(Patience);
        while (presses < 3 && !deadline.hasExpired()) {
            presses += takeKeyPresses(m_keys);
            QTest::qWait(50);
        }
        QCOMPARE(presses, 3);
    }

private:
    static QString hex(xcb_window_t window) { return QStringLiteral("0x%1").arg(window, 0, 16); }

    QRect screenRect()
    {
        const X11Probe::Geometry root = m_x.geometry(m_x.root());
        return QRect(0, 0, root.width, root.height);
    }

    // Starts the program in the test's home and returns its overlay once it is managed.
    xcb_window_t startApp()
    {
        QProcessEnvironment environment = m_home.environment();
        environment.remove("QT_QPA_PLATFORM");
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test that aborts must not leave the program running on the display.
        m_app.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_app.start(QStringLiteral(BK_APP_BINARY), {});
        if (!m_app.waitForStarted(Patience))
            return 0;
        QDeadlineTimer deadline(Patience);
        while (!deadline.hasExpired() && m_app.state() == QProcess::Running &&
               (m_x.clientsOf(m_app.processId()).isEmpty() ||
                !managed(m_x.clientsOf(m_app.processId()).front())))
            QTest::qWait(20);
        const auto clients = m_x.clientsOf(m_app.processId());
        return clients.isEmpty() ? 0 : clients.front();
    }

    bool startCompositor()
    {
        m_compositor.start("/usr/bin/xcompmgr", {});
        if (!m_compositor.waitForStarted(Patience))
            return false;
        QDeadlineTimer deadline(Patience);
        while (!m_x.compositorRuns()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(50);
        }
        return true;
    }

    // An xterm titled "fs" in one colour, its text and cursor included, so that anything else on
    // a screen it fills is not its own; it runs nothing that writes.
    xcb_window_t openTerm()
    {
        m_term.start("xterm", {"-T", "fs", "-bg", TermColourName, "-fg", TermColourName, "-cr",
                               TermColourName, "+sb", "-e", "sleep", "3600"});
        if (!m_term.waitForStarted(Patience))
            return 0;
        QDeadlineTimer deadline(Patience);
        while (!deadline.hasExpired()) {
            for (const std::uint32_t window : m_x.items(m_x.root(), "_NET_CLIENT_LIST")) {
                if (m_x.text(window, "WM_NAME") == "fs" && managed(window))
                    return window;
            }
            QTest::qWait(50);
        }
        return 0;
    }

    // A window of the test's own that counts the key presses it gets.
    xcb_window_t createKeyCounter()
    {
        xcb_connection_t *c = m_x.connection();
        const xcb_window_t window = xcb_generate_id(c);
        const std::uint32_t values[] = {0x808080, XCB_EVENT_MASK_KEY_PRESS};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, m_x.root(), 300, 200, 500, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        const char name[] = "burrowkin-slides";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof name - 1, name);
        xcb_map_window(c, window);
        xcb_flush(c);
        return window;
    }

    // The key presses `window` got since the last look.
    int takeKeyPresses(xcb_window_t window)
    {
        m_x.sync();
        int presses = 0;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_x.connection())) {
            presses += (event->response_type & 0x7F) == XCB_KEY_PRESS &&
                       reinterpret_cast<xcb_key_press_event_t *>(event)->event == window;
            std::free(event);
        }
        return presses;
    }

    // What the second start does: the running program's quick menu comes up.
    bool activateOverTheBus()
    {
        const QString name = QStringLiteral(BK_BUNDLE_ID);
        QDBusMessage call = QDBusMessage::createMethodCall(name, app_lib::SingleInstance::objectPath(name),
                                                           "org.freedesktop.Application", "Activate");
        call << QVariantMap();
        const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, Patience);
        return answer.type() == QDBusMessage::ReplyMessage;
    }

    // Clicks the pet once it keeps still, until its menu is open (a walking pet may leave the
    // point between the look and the click). `decorated` is a window whose frame is on the screen.
    bool clickPetUntilTheMenuOpens(xcb_window_t overlay, xcb_window_t decorated)
    {
        QDeadlineTimer deadline(Patience * 2);
        while (!deadline.hasExpired()) {
            const std::optional<QRect> before = findPet(decorated);
            QTest::qWait(250);
            const std::optional<QRect> still = findPet(decorated);
            if (!still || still != before)
                continue;
            const QPoint at = still->center();
            if (QProcess::execute("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()),
                                              "click", "1"}) != 0)
                return false;
            QDeadlineTimer opening(2000);
            while (!opening.hasExpired()) {
                if (m_x.inputShapeContains(overlay, 5, 5))
                    return true;
                QTest::qWait(50);
            }
        }
        return false;
    }

    xcb_window_t activeWindow()
    {
        const auto active = m_x.items(m_x.root(), "_NET_ACTIVE_WINDOW");
        return active.empty() ? 0 : active.front();
    }

    bool managed(xcb_window_t window)
    {
        const auto list = m_x.items(m_x.root(), "_NET_CLIENT_LIST");
        return std::find(list.begin(), list.end(), window) != list.end() &&
               m_x.items(window, "_NET_FRAME_EXTENTS").size() == 4;
    }

    bool viewable(xcb_window_t window)
    {
        auto *attributes = xcb_get_window_attributes_reply(
            m_x.connection(), xcb_get_window_attributes(m_x.connection(), window), nullptr);
        const bool result = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return result;
    }

    bool hasState(xcb_window_t window, const char *state)
    {
        const auto states = m_x.items(window, "_NET_WM_STATE");
        return std::find(states.begin(), states.end(), m_x.atom(state)) != states.end();
    }

    QRect clientArea(xcb_window_t window)
    {
        const X11Probe::Geometry g = m_x.geometry(window);
        return QRect(g.x, g.y, g.width, g.height);
    }

    // The child of the root that holds `window`: its frame.
    xcb_window_t topLevelOf(xcb_window_t window)
    {
        for (;;) {
            auto *tree =
                xcb_query_tree_reply(m_x.connection(), xcb_query_tree(m_x.connection(), window), nullptr);
            const xcb_window_t parent = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
            std::free(tree);
            if (parent == m_x.root() || parent == XCB_WINDOW_NONE)
                return window;
            window = parent;
        }
    }

    // The top-level window that takes the pointer at `point`, as the server finds it for a click
    // there (input shapes included).
    xcb_window_t topLevelAt(const QPoint &point)
    {
        QProcess::execute("xdotool", {"mousemove", QString::number(point.x()), QString::number(point.y())});
        auto *pointer = xcb_query_pointer_reply(m_x.connection(),
                                                xcb_query_pointer(m_x.connection(), m_x.root()), nullptr);
        const xcb_window_t child = pointer ? pointer->child : xcb_window_t(XCB_WINDOW_NONE);
        std::free(pointer);
        return child;
    }

    // The pixels of the screen that are not the xterm's colour.
    int otherColours()
    {
        const QImage image = m_x.screen();
        if (image.isNull())
            return -1;
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                count += (line[x] & 0xFFFFFF) != TermColour;
        }
        return count;
    }

    // The bounding box of the pet's colours, leaving out the decorations of `decorated`'s frame,
    // whose theme may share a grey with the wool.
    std::optional<QRect> findPet(xcb_window_t decorated = 0)
    {
        const QImage image = m_x.screen();
        if (image.isNull())
            return std::nullopt;
        QRect frame, client;
        if (decorated) {
            const xcb_window_t top = topLevelOf(decorated);
            const X11Probe::Geometry g = m_x.geometry(top);
            frame = QRect(g.x, g.y, g.width, g.height);
            client = clientArea(decorated);
        }
        QRect box;
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QPoint p(x, y);
                if (!isPetColour(line[x] & 0xFFFFFF) || (frame.contains(p) && !client.contains(p)))
                    continue;
                box |= QRect(p, QSize(1, 1));
                ++count;
            }
        }
        if (count < 20 || box.width() > 200 || box.height() > 200)
            return std::nullopt;
        return box;
    }

    // A screenshot for people to look at, kept beside the test's build.
    void shoot(const QString &name)
    {
        QDir().mkpath(QStringLiteral("screenshots"));
        m_x.screen().save(QStringLiteral("screenshots/%1.png").arg(name));
    }

    X11Probe m_x;
    bk::test::OnboardedHome m_home;
    QProcess m_app;
    QProcess m_term;
    QProcess m_compositor;
    xcb_window_t m_keys = 0;
};

QTEST_GUILESS_MAIN(TestFullScreen)
#include "tst_fullscreen.moc"
