// The real program on an X server with real RandR monitors (Xorg's dummy driver, which Xvfb
// cannot stand in for): a 1920x1080 primary at the origin and a 1280x1024 beside it, 56 px lower,
// so that the strip above the second belongs to no monitor. The pet is found by its colours in the
// screen's pixels and carried with xdotool, as in the desktop test.
#include "OnboardedHome.h"
#include "X11Probe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <optional>
#include <sys/prctl.h>

namespace {

constexpr int Patience = 30000;
constexpr int FallTime = 15000;
constexpr std::uint32_t WindowColour = 0x208040;

bool isPetColour(std::uint32_t rgb)
{
    return rgb == 0xF5F5F5 || rgb == 0xE0E0E0 || rgb == 0xFFD4B8;
}

const char *const XorgConfig = R"(Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Monitor"
    Identifier "mon"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
    Modeline "3200x1080" 300.00 3200 3248 3280 3360 1080 1083 1093 1100
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "mon"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "3200x1080"
        Virtual 3200 1080
    EndSubSection
EndSection
)";

void childDiesWithTest(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

} // namespace

class TestMonitorsE2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QFileInfo::exists("/usr/bin/Xorg") ||
            !QFileInfo::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so"))
            QSKIP("needs Xorg with the dummy video driver (xserver-xorg-video-dummy)");
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).mkdir("empty");
        QFile config(m_dir.filePath("xorg.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(XorgConfig);
        config.close();
        int display = 150;
        while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) ||
               QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
            ++display;
        m_display = QStringLiteral(":%1").arg(display);
        childDiesWithTest(m_xorg);
        m_xorg.setProcessChannelMode(QProcess::MergedChannels);
        m_xorg.setStandardOutputFile(m_dir.filePath("xorg.out"));
        m_xorg.start("Xorg", {m_display, "-config", m_dir.filePath("xorg.conf"), "-configdir",
                              m_dir.filePath("empty"), "-noreset", "-nolisten", "tcp", "-novtswitch",
                              "-sharevts", "-logfile", m_dir.filePath("X.log")});
        QVERIFY(m_xorg.waitForStarted(Patience));
        qputenv("DISPLAY", m_display.toUtf8());
        const auto answers = [this] {
            QProcess probe;
            probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            probe.setStandardOutputFile(QProcess::nullDevice());
            probe.start("xdpyinfo", {"-display", m_display});
            return probe.waitForFinished(Patience) && probe.exitCode() == 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(answers() || m_xorg.state() != QProcess::Running, Patience);
        QVERIFY2(m_xorg.state() == QProcess::Running, "Xorg with the dummy driver did not start");
        m_x = std::make_unique<X11Probe>();
        QVERIFY(m_x->ok());
        sideBySide();

        childDiesWithTest(m_wm);
        m_wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_wm.start("openbox", {});
        QVERIFY(m_wm.waitForStarted(Patience));
        QTRY_VERIFY_WITH_TIMEOUT(!m_x->items(m_x->root(), "_NET_SUPPORTING_WM_CHECK").empty(), Patience);

        QProcessEnvironment environment = m_home.environment();
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("DISPLAY", m_display);
        // A bus of the test session could hold another companion's name; this one runs alone.
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        childDiesWithTest(m_app);
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app.start(QStringLiteral(BK_APP_BINARY), {});
        QVERIFY(m_app.waitForStarted(Patience));
    }

    // A test that failed part way leaves no window behind for the next to land on.
    void cleanup()
    {
        if (m_window != XCB_WINDOW_NONE) {
            xcb_destroy_window(m_x->connection(), m_window);
            xcb_flush(m_x->connection());
            m_window = XCB_WINDOW_NONE;
        }
        m_frame = QRect();
    }

    void cleanupTestCase()
    {
        for (QProcess *process : {&m_app, &m_wm, &m_xorg}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
        }
    }

    // The pet falls in on the primary monitor, onto its floor, and the overlay covers that monitor.
    void fallsInOnThePrimary()
    {
        QVERIFY2(waitForPetOn(QRect(0, 0, 1920, 1080), 1070), qPrintable(describe()));
        shoot("primary");
    }

    // Carried onto the second monitor, it is let go there and lands on that monitor's floor; on
    // the way, and after, it never shows in the strip above the second monitor.
    void carriedOntoTheSecondMonitor()
    {
        QVERIFY2(carryPetTo(QPoint(2500, 500)), qPrintable(describe()));
        QVERIFY2(waitForPetOn(QRect(1920, 56, 1280, 1024), 1070), qPrintable(describe()));
        QVERIFY2(m_strayInStrip == 0, "the pet was drawn where no monitor shows");
        shoot("second-monitor");
    }

    // A window on the second monitor: the pet carried above it and let go stands on its frame top.
    void standsOnAWindowOnTheSecondMonitor()
    {
        const QRect place(2200, 600, 700, 300);
        m_window = m_x->createClientWindow(place, WindowColour);
        QTRY_VERIFY_WITH_TIMEOUT(frameOf().isValid() && frameOf().left() >= 1920, Patience);
        const QRect frame = frameOf();
        m_frame = frame;
        QVERIFY2(carryPetTo(QPoint(frame.center().x(), frame.top() - 200)), qPrintable(describe()));
        QVERIFY2(waitForPetOn(QRect(1920, 56, 1280, 1024), frame.top()), qPrintable(describe()));
        shoot("window-on-second");
        xcb_destroy_window(m_x->connection(), m_window);
        xcb_flush(m_x->connection());
        m_window = XCB_WINDOW_NONE;
        m_frame = QRect();
        QVERIFY2(waitForPetOn(QRect(1920, 56, 1280, 1024), 1070), qPrintable(describe()));
    }

    // The monitor the pet is on is switched off: within a second the pet is on the one that
    // remains, and it lands on that one's floor.
    void itsMonitorSwitchedOff()
    {
        QVERIFY(waitForPetOn(QRect(1920, 56, 1280, 1024), 1070));
        m_watchStrip = false;
        QElapsedTimer clock;
        clock.start();
        xrandr({"--output", "DUMMY1", "--off"});
        bool moved = false;
        while (clock.elapsed() < 1500 && !moved) {
            const std::optional<QRect> pet = findPet();
            moved = pet && pet->right() < 1920;
            if (!moved)
                QTest::qWait(25);
        }
        qInfo("pet on the remaining monitor after %lld ms", clock.elapsed());
        QVERIFY2(moved && clock.elapsed() <= 1000, qPrintable(describe()));
        QVERIFY2(waitForPetOn(QRect(0, 0, 1920, 1080), 1070), qPrintable(describe()));
        shoot("monitor-off");
    }

    // The primary monitor to the right of a shorter one: the floor of each is its own bottom row.
    void primaryNotAtTheOrigin()
    {
        // A pet whose middle stays on a monitor is kept where it is when the monitors change; one
        // standing where the shorter monitor will come stays there only when caught mid-hop, so it
        // is carried first to where the primary will be.
        QVERIFY2(carryPetTo(QPoint(1600, 400)), qPrintable(describe()));
        QVERIFY2(waitForPetOn(QRect(0, 0, 1920, 1080), 1070), qPrintable(describe()));
        xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--pos", "0x0"});
        xrandr({"--output", "DUMMY0", "--pos", "1280x0", "--primary"});
        QVERIFY2(waitForPetOn(QRect(1280, 0, 1920, 1080), 1070), qPrintable(describe()));
        shoot("primary-right");
        QVERIFY2(carryPetTo(QPoint(600, 400)), qPrintable(describe()));
        QVERIFY2(waitForPetOn(QRect(0, 0, 1280, 1024), 1014), qPrintable(describe()));
        shoot("shorter-left");
        sideBySide();
    }

    // A dock along the bottom of the primary monitor lifts that monitor's floor only.
    void aDockLiftsItsOwnMonitorsFloor()
    {
        xcb_connection_t *c = m_x->connection();
        m_dock = xcb_generate_id(c);
        const std::uint32_t values[] = {0x303030};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_dock, m_x->root(), 0, 1040, 1920, 40, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
        const xcb_atom_t dockType = m_x->atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_dock, m_x->atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM,
                            32, 1, &dockType);
        // Bottom 40 px, from x 0 to 1919: the first monitor's width alone.
        const std::uint32_t strut[12] = {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1919};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_dock, m_x->atom("_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_map_window(c, m_dock);
        xcb_flush(c);
        // The work area changed: a new pet falls in on the primary, above the dock.
        QVERIFY2(waitForPetOn(QRect(0, 0, 1920, 1040), 1030), qPrintable(describe()));
        shoot("dock-primary");
        QVERIFY2(carryPetTo(QPoint(2500, 500)), qPrintable(describe()));
        QVERIFY2(waitForPetOn(QRect(1920, 56, 1280, 1024), 1070), qPrintable(describe()));
    }

private:
    void sideBySide()
    {
        xrandr(
            {"--fb", "3200x1080", "--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary"});
        QProcess::execute("xrandr", {"-display", m_display, "--addmode", "DUMMY1", "1280x1024"});
        xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--pos", "1920x56"});
    }

    void xrandr(const QStringList &arguments)
    {
        QCOMPARE(QProcess::execute("xrandr", QStringList{"-display", m_display} + arguments), 0);
    }

    static void xdotool(const QStringList &arguments)
    {
        QCOMPARE(QProcess::execute("xdotool", arguments), 0);
    }

    std::optional<QRect> findPet()
    {
        const QImage image = m_x->screen();
        if (image.isNull())
            return std::nullopt;
        QRect box;
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // The window manager's title bars share the sheep's greys.
                if (!isPetColour(line[x] & 0xFFFFFF) || m_frame.contains(x, y))
                    continue;
                box |= QRect(x, y, 1, 1);
                ++count;
                // The strip above the second monitor, when it is beside the first.
                if (x >= 1920 && y < 56 && m_watchStrip)
                    ++m_strayInStrip;
            }
        }
        if (count < 20 || box.width() > 200 || box.height() > 200)
            return std::nullopt;
        m_lastPet = box;
        return box;
    }

    QString describe() const
    {
        if (!m_lastPet)
            return QStringLiteral("no pet seen");
        return QStringLiteral("pet last seen at %1,%2 %3x%4")
            .arg(m_lastPet->x())
            .arg(m_lastPet->y())
            .arg(m_lastPet->width())
            .arg(m_lastPet->height());
    }

    // The pet stands inside `monitor` with its feet a few pixels above `edge` at most (a walking
    // pet's feet lift a little), in two looks in a row.
    bool waitForPetOn(const QRect &monitor, int edge)
    {
        const auto standing = [&](const std::optional<QRect> &pet) {
            return pet && monitor.contains(*pet) && pet->bottom() < edge && pet->bottom() >= edge - 8;
        };
        QDeadlineTimer deadline(FallTime);
        bool before = false;
        while (!deadline.hasExpired()) {
            const bool now = standing(findPet());
            if (now && before)
                return true;
            before = now;
            QTest::qWait(100);
        }
        return false;
    }

    QPoint pointer()
    {
        auto *reply = xcb_query_pointer_reply(m_x->connection(),
                                              xcb_query_pointer(m_x->connection(), m_x->root()), nullptr);
        const QPoint at = reply ? QPoint(reply->root_x, reply->root_y) : QPoint();
        std::free(reply);
        return at;
    }

    // Presses on the pet, moves the pointer to `to` in small steps and lets go once the pet hangs
    // still under it, so that it is dropped rather than thrown.
    bool carryPetTo(const QPoint &to)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const std::optional<QRect> pet = findPet();
            if (!pet) {
                QTest::qWait(200);
                continue;
            }
            const QPoint at = pet->center();
            xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
            QTest::qWait(300);
            const std::optional<QRect> still = findPet();
            if (!still || !still->contains(pointer()))
                continue;
            xdotool({"mousedown", "1"});
            const QPoint from = pointer();
            for (int step = 1; step <= 16; ++step) {
                const QPoint p = from + (to - from) * step / 16;
                xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
                QTest::qWait(30);
            }
            QDeadlineTimer deadline(4000);
            std::optional<QRect> before;
            while (!deadline.hasExpired()) {
                const std::optional<QRect> now = findPet();
                if (now && before && (now->center() - to).manhattanLength() < 60 &&
                    (now->center() - before->center()).manhattanLength() <= 2)
                    break;
                before = now;
                QTest::qWait(50);
            }
            xdotool({"mouseup", "1"});
            const std::optional<QRect> let = findPet();
            if (let && (let->center() - to).manhattanLength() < 80)
                return true;
        }
        return false;
    }

    // The window with the window manager's decorations around it; invalid until it is managed.
    QRect frameOf()
    {
        const auto extents = m_x->items(m_window, "_NET_FRAME_EXTENTS");
        if (extents.size() != 4)
            return {};
        auto *reply = xcb_translate_coordinates_reply(
            m_x->connection(), xcb_translate_coordinates(m_x->connection(), m_window, m_x->root(), 0, 0),
            nullptr);
        auto *size =
            xcb_get_geometry_reply(m_x->connection(), xcb_get_geometry(m_x->connection(), m_window), nullptr);
        QRect frame;
        if (reply && size)
            frame = QRect(reply->dst_x - int(extents[0]), reply->dst_y - int(extents[2]),
                          size->width + int(extents[0] + extents[1]),
                          size->height + int(extents[2] + extents[3]));
        std::free(reply);
        std::free(size);
        return frame;
    }

    void shoot(const QString &name)
    {
        QDir().mkpath(QStringLiteral("screenshots"));
        m_x->screen().save(QStringLiteral("screenshots/monitors-%1.png").arg(name));
    }

    QTemporaryDir m_dir;
    QString m_display;
    QProcess m_xorg;
    QProcess m_wm;
    QProcess m_app;
    bk::test::OnboardedHome m_home;
    std::unique_ptr<X11Probe> m_x;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_window_t m_dock = XCB_WINDOW_NONE;
    // Where that window's frame is, left out when looking for the pet.
    QRect m_frame;
    std::optional<QRect> m_lastPet;
    bool m_watchStrip = true;
    int m_strayInStrip = 0;
};

QTEST_GUILESS_MAIN(TestMonitorsE2e)
#include "tst_monitors_e2e.moc"
