// The real executable on the session's X display: the overlay window as other clients see it, and
// the ways the process ends.
#include "OnboardedHome.h"
#include "X11Probe.h"
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <csignal>
#include <sys/types.h>

class TestOverlayProcess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (run inside scripts/test-session.sh)");
        QVERIFY(m_x.ok());
    }

    void cleanup()
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(30000);
        }
    }

    void overlayCoversTheScreenOnTop()
    {
        const xcb_window_t window = start();
        QVERIFY(window);
        QCOMPARE(m_x.clientsOf(m_app.processId()).size(), 1);

        // Placement is asynchronous on the window manager's side.
        QTRY_COMPARE_WITH_TIMEOUT(m_x.geometry(window).x, 0, 30000);
        const X11Probe::Geometry rootGeometry = m_x.geometry(m_x.root());
        const X11Probe::Geometry geometry = m_x.geometry(window);
        QCOMPARE(geometry.y, 0);
        QCOMPARE(geometry.width, rootGeometry.width);
        QCOMPARE(geometry.height, rootGeometry.height);
        QCOMPARE(geometry.width, 1920);
        QCOMPARE(geometry.height, 1080);
        QCOMPARE(geometry.depth, 32);

        QCOMPARE(m_x.text(window, "WM_NAME"), QByteArray("burrowkin"));
        // The class names the desktop entry, io.burrowkin.companion.desktop. The window manager
        // has to have read it as it took the window: one set only after the window was mapped
        // does not count. Openbox shows what it read in _OB_APP_CLASS.
        QCOMPARE(m_x.text(window, "WM_CLASS"), QByteArray("burrowkin\0io.burrowkin.companion\0", 33));
        if (windowManagerName() == "Openbox")
            QCOMPARE(m_x.text(window, "_OB_APP_CLASS"), QByteArray("io.burrowkin.companion"));
        const auto state = m_x.items(window, "_NET_WM_STATE");
        QVERIFY(std::find(state.begin(), state.end(), m_x.atom("_NET_WM_STATE_ABOVE")) != state.end());
        // Motif hints: flags, functions, decorations; decorations off.
        const auto motif = m_x.items(window, "_MOTIF_WM_HINTS");
        QVERIFY(motif.size() >= 3);
        QVERIFY(motif[0] & 0x2);
        QCOMPARE(motif[2], 0u);
        QTRY_COMPARE_WITH_TIMEOUT(m_x.items(window, "_NET_FRAME_EXTENTS"),
                                  (std::vector<std::uint32_t>{0, 0, 0, 0}), 30000);
        // Stays on the desktop it was created on rather than on all of them.
        const auto desktop = m_x.items(window, "_NET_WM_DESKTOP");
        QVERIFY(desktop.empty() || desktop.front() != 0xFFFFFFFFu);
        // Takes the keyboard focus at start.
        QTRY_COMPARE_WITH_TIMEOUT(m_x.items(m_x.root(), "_NET_ACTIVE_WINDOW"),
                                  std::vector<std::uint32_t>{window}, 30000);
    }

    void quitShortcutEndsTheProcess()
    {
        const xcb_window_t window = start();
        QVERIFY(window);
        QTRY_COMPARE_WITH_TIMEOUT(m_x.items(m_x.root(), "_NET_ACTIVE_WINDOW"),
                                  std::vector<std::uint32_t>{window}, 30000);
        // The window manager may announce the window active a moment before X gives it the input
        // focus; focus it as a user's click would before pressing the key.
        QCOMPARE(QProcess::execute("xdotool", {"windowfocus", "--sync", QString::number(window)}), 0);
        // Give the overlay time to start its click-through (which once cost it the focus).
        QCOMPARE(QProcess::execute("xdotool", {"mousemove", "5", "5"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!m_x.inputShapeContains(window, 5, 5), 30000);
        QCOMPARE(QProcess::execute("xdotool", {"key", "ctrl+q"}), 0);
        expectCleanExit();
    }

    void closingTheWindowEndsTheProcess()
    {
        const xcb_window_t window = start();
        QVERIFY(window);
        m_x.requestClose(window);
        expectCleanExit();
    }

    void terminationSignalsEndTheProcessCleanly_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addRow("SIGTERM") << SIGTERM;
        QTest::addRow("SIGINT") << SIGINT;
    }
    void terminationSignalsEndTheProcessCleanly()
    {
        QFETCH(int, signal);
        QVERIFY(start());
        const qint64 pid = m_app.processId();
        QCOMPARE(::kill(pid_t(pid), signal), 0);
        expectCleanExit();
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
        QTRY_VERIFY_WITH_TIMEOUT(m_x.clientsOf(pid).isEmpty(), 30000);
    }

    // With no session bus named in the environment (and none at $XDG_RUNTIME_DIR/bus), libdbus and
    // GIO would start one through X11 that outlives the overlay. The overlay has to come up and end
    // as usual, having started no process at all. Whatever it starts inherits its environment,
    // marker included, even after the process has left its parent.
    void startsNoSessionBusWhenNoneIsSet()
    {
        QTemporaryDir runtimeDir;
        QVERIFY(runtimeDir.isValid());
        const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.insert("XDG_RUNTIME_DIR", runtimeDir.path());
        environment.insert("BK_TEST_MARKER", marker);

        const xcb_window_t window = start(environment);
        QVERIFY(window);
        const qint64 pid = m_app.processId();
        QTRY_COMPARE_WITH_TIMEOUT(m_x.items(m_x.root(), "_NET_ACTIVE_WINDOW"),
                                  std::vector<std::uint32_t>{window}, 30000);
        m_x.requestClose(window);
        expectCleanExit();

        QStringList started;
        for (const qint64 other : processesMarked(marker)) {
            if (other == pid)
                continue;
            started << QStringLiteral("%1 %2").arg(other).arg(programName(other));
            // Not left running for the tests after this one.
            ::kill(pid_t(other), SIGTERM);
        }
        QVERIFY2(started.isEmpty(), qPrintable(started.join(QStringLiteral("; "))));
    }

private:
    static QList<qint64> processesMarked(const QString &marker)
    {
        const QByteArray entry = "BK_TEST_MARKER=" + marker.toLatin1();
        QList<qint64> result;
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &name : pids) {
            bool isPid = false;
            const qint64 pid = name.toLongLong(&isPid);
            if (!isPid)
                continue;
            QFile variables(QStringLiteral("/proc/%1/environ").arg(pid));
            if (variables.open(QIODevice::ReadOnly) && variables.readAll().split('\0').contains(entry))
                result << pid;
        }
        return result;
    }

    static QString programName(qint64 pid)
    {
        QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll().trimmed());
    }

    QByteArray windowManagerName()
    {
        const auto check = m_x.items(m_x.root(), "_NET_SUPPORTING_WM_CHECK");
        return check.empty() ? QByteArray() : m_x.text(check.front(), "_NET_WM_NAME");
    }

    // Starts the application and returns its one top-level window once the window manager lists it.
    xcb_window_t start(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
    {
        environment = m_home.environment(environment);
        environment.remove("QT_QPA_PLATFORM");
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app.start(QStringLiteral(BK_APP_BINARY), {});
        if (!m_app.waitForStarted(30000))
            return 0;
        const qint64 pid = m_app.processId();
        for (int i = 0; i < 600 && m_x.clientsOf(pid).isEmpty() && m_app.state() == QProcess::Running; ++i)
            QTest::qWait(50);
        const auto clients = m_x.clientsOf(pid);
        return clients.isEmpty() ? 0 : clients.front();
    }

    void expectCleanExit()
    {
        if (m_app.state() != QProcess::NotRunning)
            QVERIFY(m_app.waitForFinished(30000));
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app.exitCode(), 0);
    }

    X11Probe m_x;
    bk::test::OnboardedHome m_home;
    QProcess m_app;
};

QTEST_GUILESS_MAIN(TestOverlayProcess)
#include "tst_overlay_process.moc"
