// The real program when the Wayland desktop under it misbehaves, seen only from outside: the
// compositor dying under it (sway, KWin), an output appearing while its menu is open (sway), and a
// compositor with no layer shell that is not GNOME (weston), where it must go through XWayland.
// Each case starts its own headless compositor and a fresh program, sharing one session bus.
#ifndef BK_BUNDLE_ID
#define BK_BUNDLE_ID "io.burrowkin.companion"
#endif

#include "KwinScreenshot.h"
#include "OnboardedHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int Patience = 30000;
// How long a program may take to notice that its compositor is gone and end.
constexpr int EndPatience = 5000;
constexpr const char *CompanionService = BK_BUNDLE_ID;
constexpr const char *CompanionPath = "/io/burrowkin/companion";
// sway will not run as root; it runs as nobody.
constexpr uid_t Nobody = 65534;
// KWin's virtual outputs, side by side.
constexpr int KwinOutputWidth = 1280, KwinOutputHeight = 720;
// sway's two outputs, of different sizes, side by side.
constexpr QRect SwayOutputs[] = {QRect(0, 0, 1280, 720), QRect(1280, 0, 1024, 768)};

enum class Compositor { Sway, Kwin, Weston };

const char *nameOf(Compositor compositor)
{
    switch (compositor) {
    case Compositor::Sway:
        return "sway";
    case Compositor::Kwin:
        return "kwin";
    case Compositor::Weston:
        return "weston";
    }
    return "?";
}

QString appBinary()
{
    const QString fromEnvironment = qEnvironmentVariable("BK_APP_BINARY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
#ifdef BK_APP_BINARY_DEFAULT
    return QStringLiteral(BK_APP_BINARY_DEFAULT);
#else
    return {};
#endif
}

// Every process the test starts dies with it, even when the test itself is killed.
void dieWithParent(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// The processor time (user and system, in clock ticks) a process has used so far; -1 once it is gone.
long long cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name, in parentheses, may hold spaces: the fields are counted after it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return fields[11].toLongLong() + fields[12].toLongLong(); // utime, stime
}

// A connected group of pixels that differ between two screenshots.
struct Blob {
    QRect box;
    int pixels = 0;
};

// The groups of pixels (8-connected) where `after` differs from `before`, inside `area`.
QList<Blob> changes(const QImage &before, const QImage &after, const QRect &area)
{
    QList<Blob> blobs;
    const QRect inside = area.intersected(after.rect()).intersected(before.rect());
    const int width = after.width();
    auto differs = [&](int x, int y) {
        const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) >
               30;
    };
    std::vector<char> seen(size_t(width) * after.height(), 0);
    std::vector<QPoint> stack;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (seen[size_t(y) * width + x] || !differs(x, y))
                continue;
            Blob blob;
            QRect box(x, y, 1, 1);
            stack.push_back({x, y});
            seen[size_t(y) * width + x] = 1;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++blob.pixels;
                box |= QRect(p, QSize(1, 1));
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = p.x() + dx, ny = p.y() + dy;
                        if (!inside.contains(nx, ny) || seen[size_t(ny) * width + nx])
                            continue;
                        seen[size_t(ny) * width + nx] = 1;
                        if (differs(nx, ny))
                            stack.push_back({nx, ny});
                    }
                }
            }
            blob.box = box;
            blobs.append(blob);
        }
    }
    return blobs;
}

// The pet among the changes: a small blob (its sprite is 64x64 points, some cells transparent),
// the fullest of them. A menu's card is far wider than that.
std::optional<QRect> petAmong(const QList<Blob> &blobs)
{
    std::optional<Blob> best;
    for (const Blob &blob : blobs) {
        const QSize size = blob.box.size();
        if (size.width() < 16 || size.height() < 16 || size.width() > 100 || size.height() > 100 ||
            blob.pixels < 150)
            continue;
        if (!best || blob.pixels > best->pixels)
            best = blob;
    }
    return best ? std::optional<QRect>(best->box) : std::nullopt;
}

// Anything the size of a menu's card among the changes.
bool cardAmong(const QList<Blob> &blobs)
{
    return std::any_of(blobs.begin(), blobs.end(), [](const Blob &blob) {
        return blob.box.width() >= 120 && blob.box.height() >= 30 && blob.pixels >= 2000;
    });
}

QString describe(const std::optional<QRect> &rect)
{
    if (!rect)
        return QStringLiteral("none");
    return QStringLiteral("%1x%2+%3+%4").arg(rect->width()).arg(rect->height()).arg(rect->x()).arg(rect->y());
}

} // namespace

class TestWaylandFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!appBinary().isEmpty() && QFileInfo(appBinary()).isExecutable(),
                 "set BK_APP_BINARY to the program to test");
        for (const char *tool : {"sway", "swaymsg", "grim", "setpriv", "kwin_wayland", "weston", "Xwayland",
                                 "xwininfo", "weston-screenshooter", "kscreen-doctor", "dbus-daemon"})
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        QVERIFY(m_dir.isValid());
        if (qEnvironmentVariableIsSet("BK_KEEP_SESSION")) {
            m_dir.setAutoRemove(false);
            qInfo("session files in %s", qPrintable(m_dir.path()));
        }
        // sway, running as nobody, reads its configuration from here.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther);
        m_shots = qEnvironmentVariable("BK_SCREENSHOT_DIR", m_dir.path() + "/shots");
        QDir().mkpath(m_shots);
        startBus();
        QVERIFY(m_bus.isConnected());
    }

    void cleanup()
    {
        stop(m_app);
        stop(m_compositor);
        m_socket.clear();
        m_display.clear();
        m_swaySocket.clear();
    }

    void cleanupTestCase()
    {
        cleanup();
        QDBusConnection::disconnectFromBus(m_bus.name());
        stop(m_busDaemon);
        std::printf("RESULT wayland-faults compositor-gone=[%s] outputs-changed-with-menu-open=[%s] "
                    "no-layer-shell-weston=%s\n",
                    qPrintable(m_gone.join("; ")), qPrintable(m_outputs.join("; ")), qPrintable(m_weston));
        std::fflush(stdout);
    }

    void compositorGoesAway_data()
    {
        QTest::addColumn<Compositor>("compositor");
        QTest::addColumn<int>("signal");
        QTest::newRow("sway terminated") << Compositor::Sway << SIGTERM;
        QTest::newRow("sway killed") << Compositor::Sway << SIGKILL;
        QTest::newRow("kwin terminated") << Compositor::Kwin << SIGTERM;
        QTest::newRow("kwin killed") << Compositor::Kwin << SIGKILL;
    }

    // The compositor ends while the program draws on it: the program ends within a few seconds,
    // without crashing, rather than staying behind with nothing to draw on, let alone spinning.
    void compositorGoesAway()
    {
        QFETCH(Compositor, compositor);
        QFETCH(int, signal);
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        m_gone.append(row + ": untried");
        startCompositor(compositor);
        const QImage empty = emptyDesktop();
        QVERIFY2(!empty.isNull(), "no screenshot of the desktop");
        startApp();
        QTRY_VERIFY_WITH_TIMEOUT(companionUp() || m_app.state() != QProcess::Running, Patience);
        QVERIFY2(m_app.state() == QProcess::Running,
                 qPrintable("the program ended on its own: " + m_appOutput));
        QVERIFY2(petShows(empty), "no pet on screen");
        const long long ticksBefore = cpuTicks(m_app.processId());

        QElapsedTimer since;
        since.start();
        QVERIFY(::kill(pid_t(m_compositor.processId()), signal) == 0);
        QDeadlineTimer deadline(EndPatience);
        while (m_app.state() == QProcess::Running && !deadline.hasExpired())
            QTest::qWait(20);
        const bool ended = m_app.state() != QProcess::Running;
        const qint64 after = since.elapsed();
        QString outcome;
        if (ended) {
            outcome = QStringLiteral("ended after %1 ms, %2 %3")
                          .arg(after)
                          .arg(m_app.exitStatus() == QProcess::NormalExit ? "exit code" : "crashed, signal")
                          .arg(m_app.exitCode());
        } else {
            // Still there: whether it idles or spins tells how bad that is.
            const qint64 pid = m_app.processId();
            const long long start = cpuTicks(pid);
            QTest::qWait(2000);
            const long long spent = cpuTicks(pid) - start;
            outcome = QStringLiteral("still running %1 ms later, %2 ticks of CPU over the last 2 s (%3 ticks "
                                     "before the compositor went)")
                          .arg(since.elapsed())
                          .arg(spent)
                          .arg(ticksBefore);
        }
        stop(m_compositor);
        m_gone.last() = row + ": " + outcome;
        qInfo("%s: the program %s; it printed:\n%s", qPrintable(row), qPrintable(outcome),
              qPrintable(m_appOutput.trimmed()));
        QVERIFY2(ended, qPrintable("the program outlived its compositor: " + outcome));
        QVERIFY2(m_app.exitStatus() == QProcess::NormalExit,
                 qPrintable("the program crashed as its compositor went: " + outcome));
    }

    void outputChangesWhileMenuOpen_data()
    {
        QTest::addColumn<Compositor>("compositor");
        QTest::addColumn<bool>("removed");
        QTest::newRow("sway output added") << Compositor::Sway << false;
        QTest::newRow("kwin output of the pet removed") << Compositor::Kwin << true;
    }

    // The outputs change while the quick menu is open: sway makes a new one, or KWin turns off the
    // one the overlay is on (headless sway cannot take one away). The program goes on, the pet
    // shows on what remains, and it still answers on the bus.
    void outputChangesWhileMenuOpen()
    {
        QFETCH(Compositor, compositor);
        QFETCH(bool, removed);
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        m_outputs.append(row + ": no");
        startCompositor(compositor);
        const QImage empty = emptyDesktop();
        QVERIFY2(!empty.isNull(), "no screenshot of the desktop");
        startApp();
        QTRY_VERIFY_WITH_TIMEOUT(companionUp() || m_app.state() != QProcess::Running, Patience);
        QVERIFY2(m_app.state() == QProcess::Running,
                 qPrintable("the program ended on its own: " + m_appOutput));
        const std::optional<QRect> first = petShows(empty);
        QVERIFY2(first, "no pet on screen");

        QVERIFY2(activate(), "the program did not answer Activate");
        QDeadlineTimer deadline(Patience);
        QImage menu;
        while (!cardAmong(changes(empty, menu = shoot({}), empty.rect())) && !deadline.hasExpired())
            QTest::qWait(200);
        QVERIFY2(cardAmong(changes(empty, menu, empty.rect())), "Activate opened no menu");
        const QString prefix = QString::fromLatin1(nameOf(compositor));
        save(menu, prefix + "-menu-open");

        // Where the pet is to be looked for afterwards (in the desktop's coordinates before the
        // change), and how large the whole desktop is then.
        QRect remaining = empty.rect();
        QSize desktop;
        if (removed) {
            const bool onFirst = first->center().x() < KwinOutputWidth;
            const QString gone = onFirst ? "Virtual-0" : "Virtual-1";
            remaining = QRect(onFirst ? KwinOutputWidth : 0, 0, KwinOutputWidth, KwinOutputHeight);
            desktop = remaining.size();
            bool ok = false;
            QProcessEnvironment environment = sessionEnvironment();
            // kscreen-doctor (Qt 5) speaks KWin's output management from a Wayland client of its own.
            environment.insert("QT_QPA_PLATFORM", "wayland");
            environment.insert("KSCREEN_BACKEND_INPROCESS", "1");
            const QByteArray out = run("kscreen-doctor", {"output." + gone + ".disable"}, &ok, environment);
            qInfo("the pet was on %s, turned off: %s", qPrintable(gone),
                  out.simplified().right(300).constData());
            QVERIFY2(ok, "kscreen-doctor failed");
        } else {
            QVERIFY(!swaymsg({"create_output"}).isEmpty());
            deadline.setRemainingTime(Patience);
            while (outputCount() < 3 && !deadline.hasExpired())
                QTest::qWait(200);
            QCOMPARE(outputCount(), 3);
            // sway places the new output right of the others.
            desktop = QSize(0, 0);
        }

        // The pet is to stand on the floor of the output it is on once it has settled (it may be
        // seen falling or hopping on its way there): an overlay given back its output whole.
        const QRect area = remaining;
        auto floorUnder = [&](const QRect &pet) {
            const QPoint foot = pet.center() + area.topLeft();
            if (compositor == Compositor::Kwin)
                return KwinOutputHeight;
            return foot.x() <= SwayOutputs[0].right() ? SwayOutputs[0].bottom() + 1
                                                      : SwayOutputs[1].bottom() + 1;
        };
        const QImage reference = empty.copy(remaining);
        std::optional<QRect> pet;
        QImage now;
        bool standing = false;
        deadline.setRemainingTime(Patience);
        while (m_app.state() == QProcess::Running && !deadline.hasExpired()) {
            now = shoot({});
            const bool changed = desktop.isEmpty() ? now.width() > empty.width() : now.size() == desktop;
            if (changed && (pet = petAmong(changes(reference, now, reference.rect())))) {
                const int floor = floorUnder(*pet);
                standing = pet->bottom() + 1 <= floor && pet->bottom() + 1 >= floor - 8;
                if (standing)
                    break;
            }
            QTest::qWait(200);
        }
        save(now, prefix + (removed ? "-output-removed" : "-output-added"));
        qInfo("%s: the pet afterwards: %s on a desktop of %dx%d", qPrintable(row), qPrintable(describe(pet)),
              now.width(), now.height());
        QVERIFY2(m_app.state() == QProcess::Running, qPrintable("the program ended: " + m_appOutput));
        QVERIFY2(pet, "no pet on the remaining outputs");
        QVERIFY2(standing,
                 qPrintable("the pet never stood on the floor of its output; last seen at " + describe(pet)));
        QVERIFY2(activate(), "the program no longer answers Activate");
        QVERIFY2(m_app.state() == QProcess::Running, qPrintable("the program ended: " + m_appOutput));
        m_outputs.last() = row + ": yes";
    }

    // weston offers no layer shell and is not GNOME: the program takes XWayland, its overlay an X11
    // window there, and keeps running with its menu opened.
    void westonWithoutLayerShellGoesThroughXWayland()
    {
        m_weston = "no";
        startCompositor(Compositor::Weston);
        startApp();
        QTRY_VERIFY_WITH_TIMEOUT(companionUp() || m_app.state() != QProcess::Running, Patience);
        QVERIFY2(m_app.state() == QProcess::Running,
                 qPrintable("the program ended on its own: " + m_appOutput));
        QByteArray window;
        QDeadlineTimer deadline(Patience);
        while ((window = companionXWindow()).isEmpty() && !deadline.hasExpired() &&
               m_app.state() == QProcess::Running)
            QTest::qWait(200);
        qInfo("the program's X11 window on weston's XWayland %s: %s", qPrintable(m_display),
              window.constData());
        QVERIFY2(!window.isEmpty(), qPrintable("no X11 window of the program's on XWayland: " + m_appOutput));
        QVERIFY2(activate(), "the program did not answer Activate");
        // A round trip more: the menu has been handled by then.
        QVERIFY2(activate(), "the program did not answer Activate a second time");
        QVERIFY2(m_app.state() == QProcess::Running, qPrintable("the program ended: " + m_appOutput));
        QVERIFY(!companionXWindow().isEmpty());
        // Where weston put the overlay, for the record: weston's window manager places it like any
        // window (below its panel), which the picture shows.
        static const QRegularExpression geometry(R"((\d+x\d+[+-]\d+[+-]\d+))");
        m_weston = "xwayland window=" + geometry.match(QString::fromUtf8(window)).captured(1);
        shootWeston("weston-xwayland");
    }

private:
    void startBus()
    {
        dieWithParent(m_busDaemon);
        m_busDaemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        QVERIFY(m_busDaemon.waitForStarted(Patience));
        QDeadlineTimer deadline(Patience);
        while (!m_busDaemon.canReadLine() && !deadline.hasExpired())
            m_busDaemon.waitForReadyRead(500);
        m_busAddress = QString::fromUtf8(m_busDaemon.readLine()).trimmed();
        m_bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("faults-test"));
    }

    QProcessEnvironment sessionEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "WAYLAND_SOCKET", "SWAYSOCK",
              "XDG_CURRENT_DESKTOP", "QT_WAYLAND_SHELL_INTEGRATION"})
            environment.remove(name);
        environment.insert("XDG_RUNTIME_DIR", m_runtime);
        environment.insert("XDG_CONFIG_HOME", m_dir.path() + "/config");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
        environment.insert("XDG_SESSION_TYPE", "wayland");
        if (!m_socket.isEmpty())
            environment.insert("WAYLAND_DISPLAY", m_socket);
        if (!m_display.isEmpty())
            environment.insert("DISPLAY", m_display);
        if (!m_swaySocket.isEmpty())
            environment.insert("SWAYSOCK", m_swaySocket);
        // What the desktop's session sets; weston's sessions set nothing.
        if (m_kind == Compositor::Sway)
            environment.insert("XDG_CURRENT_DESKTOP", "sway");
        else if (m_kind == Compositor::Kwin)
            environment.insert("XDG_CURRENT_DESKTOP", "KDE");
        return environment;
    }

    // A fresh folder for one compositor's run: its runtime folder, home and log.
    QString freshFolder(Compositor compositor)
    {
        const QString folder = QStringLiteral("%1/%2-%3").arg(m_dir.path(), nameOf(compositor)).arg(++m_runs);
        QDir().mkpath(folder + "/runtime");
        QFile::setPermissions(folder + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_runtime = folder + "/runtime";
        m_log = folder + "/log";
        return folder;
    }

    void startCompositor(Compositor compositor)
    {
        m_kind = compositor;
        const QString folder = freshFolder(compositor);
        m_compositor.setStandardOutputFile(m_log);
        m_compositor.setStandardErrorFile(m_log, QIODevice::Append);
        dieWithParent(m_compositor);
        QProcessEnvironment environment = sessionEnvironment();
        switch (compositor) {
        case Compositor::Sway: {
            // Two outputs of different sizes side by side; no XWayland, the program needs none here.
            QFile config(folder + "/config");
            QVERIFY(config.open(QIODevice::WriteOnly));
            for (int i = 0; i < 2; ++i) {
                const QRect &output = SwayOutputs[i];
                config.write(QStringLiteral("output HEADLESS-%1 mode --custom %2x%3 position %4 %5\n")
                                 .arg(i + 1)
                                 .arg(output.width())
                                 .arg(output.height())
                                 .arg(output.x())
                                 .arg(output.y())
                                 .toUtf8());
            }
            config.write("xwayland disable\n");
            config.close();
            QDir().mkpath(folder + "/home");
            for (const QString &path : {folder + "/runtime", folder + "/home", folder})
                QVERIFY(::chown(QFile::encodeName(path).constData(), Nobody, Nobody) == 0);
            environment.insert("HOME", folder + "/home");
            environment.insert("WLR_BACKENDS", "headless");
            environment.insert("WLR_LIBINPUT_NO_DEVICES", "1");
            environment.insert("WLR_HEADLESS_OUTPUTS", "2");
            environment.insert("WLR_RENDERER", "pixman");
            m_compositor.setProcessEnvironment(environment);
            m_compositor.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "sway", "-c",
                                           folder + "/config"});
            break;
        }
        case Compositor::Kwin: {
            // As installed, kwin_wayland carries a file capability that a container may refuse to
            // run; a plain copy runs the same.
            const QString kwin = folder + "/kwin_wayland";
            QVERIFY(QFile::copy(QStandardPaths::findExecutable("kwin_wayland"), kwin));
            QFile::setPermissions(kwin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS", "1");
            environment.insert("KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1");
            // No GPU here: llvmpipe gives the OpenGL compositing that screenshots need.
            environment.insert("LIBGL_ALWAYS_SOFTWARE", "1");
            m_compositor.setProcessEnvironment(environment);
            m_compositor.start(kwin, {"--virtual", "--socket", "bk-faults-kwin", "--width",
                                      QString::number(KwinOutputWidth), "--height",
                                      QString::number(KwinOutputHeight), "--output-count", "2"});
            break;
        }
        case Compositor::Weston:
            m_compositor.setProcessEnvironment(environment);
            m_compositor.start("weston",
                               {"--backend=headless-backend.so", "--xwayland", "--socket=bk-faults-weston",
                                "--width=1280", "--height=720", "--use-pixman", "--no-config", "--debug"});
            break;
        }
        QVERIFY2(m_compositor.waitForStarted(Patience), qPrintable(m_compositor.errorString()));

        // Up once its socket (and what else the test talks to it through) is there.
        QDeadlineTimer deadline(Patience);
        auto ready = [&] {
            const QDir runtime(m_runtime);
            const QStringList sockets =
                runtime.entryList({"wayland-*", "bk-faults-*"}, QDir::Files | QDir::System);
            for (const QString &socket : sockets) {
                if (!socket.endsWith(".lock"))
                    m_socket = socket;
            }
            if (m_socket.isEmpty())
                return false;
            switch (compositor) {
            case Compositor::Sway:
                if (const QStringList ipc =
                        runtime.entryList({"sway-ipc.*.sock"}, QDir::Files | QDir::System);
                    !ipc.isEmpty())
                    m_swaySocket = runtime.filePath(ipc.first());
                return !m_swaySocket.isEmpty();
            case Compositor::Kwin:
                return m_bus.interface()->isServiceRegistered("org.kde.KWin").value();
            case Compositor::Weston: {
                // weston starts XWayland when the first X11 client comes, on the display it names.
                QFile log(m_log);
                static const QRegularExpression listening(R"(xserver listening on display (:\d+))");
                const QRegularExpressionMatch match = listening.match(
                    log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString());
                if (match.hasMatch())
                    m_display = match.captured(1);
                return !m_display.isEmpty();
            }
            }
            return false;
        };
        while (!ready() && m_compositor.state() == QProcess::Running && !deadline.hasExpired())
            QTest::qWait(100);
        QVERIFY2(m_compositor.state() == QProcess::Running,
                 qPrintable(nameOf(compositor) + QString(" ended: ") + logTail()));
        QVERIFY2(ready(), qPrintable(nameOf(compositor) + QString(" did not come up: ") + logTail()));
        qInfo("%s up on %s%s", nameOf(compositor), qPrintable(m_socket),
              m_display.isEmpty() ? "" : qPrintable(", XWayland on " + m_display));
    }

    QString logTail() const
    {
        QFile log(m_log);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(2000)) : QString();
    }

    void startApp()
    {
        m_home.emplace();
        m_appOutput.clear();
        m_app.setProcessEnvironment(m_home->environment(sessionEnvironment()));
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        dieWithParent(m_app);
        disconnect(&m_app, &QProcess::readyRead, this, nullptr);
        connect(&m_app, &QProcess::readyRead, this,
                [this] { m_appOutput += QString::fromLocal8Bit(m_app.readAll()); });
        m_app.start(appBinary(), {});
        QVERIFY(m_app.waitForStarted(Patience));
    }

    bool companionUp() const { return m_bus.interface()->isServiceRegistered(CompanionService); }

    // org.freedesktop.Application.Activate, which opens the quick menu; true once answered.
    bool activate()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(CompanionService, CompanionPath,
                                                           "org.freedesktop.Application", "Activate");
        call << QVariantMap();
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            qWarning("Activate: %s", qPrintable(reply.errorMessage()));
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    QByteArray run(const QString &program, const QStringList &arguments, bool *ok = nullptr,
                   std::optional<QProcessEnvironment> environment = std::nullopt)
    {
        QProcess process;
        process.setProcessEnvironment(environment ? *environment : sessionEnvironment());
        process.start(program, arguments);
        const bool finished = process.waitForFinished(Patience);
        if (ok)
            *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!finished)
            process.kill();
        return process.readAllStandardOutput();
    }

    QByteArray swaymsg(const QStringList &arguments)
    {
        bool ok = false;
        const QByteArray out = run("swaymsg", QStringList{"-s", m_swaySocket} + arguments, &ok);
        return ok ? (out.isEmpty() ? QByteArray("ok") : out) : QByteArray();
    }

    qsizetype outputCount()
    {
        return QJsonDocument::fromJson(swaymsg({"-t", "get_outputs", "-r"})).array().size();
    }

    // The program's X11 window on the compositor's XWayland, as xwininfo lists it.
    QByteArray companionXWindow()
    {
        const QByteArray tree = run("xwininfo", {"-root", "-tree"});
        for (const QByteArray &line : tree.split('\n')) {
            if (line.contains("\"" BK_BUNDLE_ID "\""))
                return line.trimmed();
        }
        return {};
    }

    QImage shoot(const QString &name)
    {
        QImage image = m_kind == Compositor::Kwin ? shootKwin() : shootGrim();
        if (!name.isEmpty())
            save(image, name);
        return image;
    }

    // weston-screenshooter writes wayland-screenshot-<time>.png into its working folder; weston lets
    // it when started with --debug.
    void shootWeston(const QString &name)
    {
        const QString folder = m_dir.path() + "/weston-shot";
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QProcess process;
        process.setProcessEnvironment(sessionEnvironment());
        process.setWorkingDirectory(folder);
        process.start("weston-screenshooter", {});
        process.waitForFinished(Patience);
        const QStringList files = QDir(folder).entryList({"*.png"});
        if (files.isEmpty()) {
            qWarning("weston-screenshooter made no picture: %s", process.readAllStandardError().constData());
            return;
        }
        save(QImage(folder + "/" + files.first()), name);
    }

    void save(const QImage &image, const QString &name)
    {
        const QString file = QStringLiteral("%1/%2.png").arg(m_shots, name);
        image.save(file);
        qInfo("screenshot: %s", qPrintable(file));
    }

    QImage shootGrim()
    {
        const QString file = m_dir.path() + "/grim.png";
        QFile::remove(file);
        bool ok = false;
        run("grim", {file}, &ok);
        return ok ? QImage(file).convertToFormat(QImage::Format_RGB32) : QImage();
    }

    QImage shootKwin() { return bk::test::captureKwinWorkspace(m_bus, Patience); }

    // The desktop before the program starts. KWin may answer for screenshots only a moment after it
    // is on the bus.
    QImage emptyDesktop()
    {
        QDeadlineTimer deadline(Patience);
        QImage image;
        while ((image = shoot({})).isNull() && !deadline.hasExpired())
            QTest::qWait(200);
        return image;
    }

    // Polls until the pet shows anywhere on the desktop; where it is.
    std::optional<QRect> petShows(const QImage &empty)
    {
        QDeadlineTimer deadline(Patience);
        std::optional<QRect> pet;
        while (!(pet = petAmong(changes(empty, shoot({}), empty.rect())))) {
            if (deadline.hasExpired() || m_app.state() != QProcess::Running)
                return std::nullopt;
            QTest::qWait(100);
        }
        return pet;
    }

    QTemporaryDir m_dir;
    QString m_shots;
    QString m_busAddress;
    QProcess m_busDaemon;
    QDBusConnection m_bus{QStringLiteral("none")};
    Compositor m_kind = Compositor::Sway;
    QProcess m_compositor;
    int m_runs = 0;
    QString m_runtime;
    QString m_log;
    QString m_socket;
    QString m_display;
    QString m_swaySocket;
    QProcess m_app;
    QString m_appOutput;
    std::optional<bk::test::OnboardedHome> m_home;
    QStringList m_gone;
    QStringList m_outputs;
    QString m_weston = "untried";
};

QTEST_GUILESS_MAIN(TestWaylandFaults)
#include "tst_wayland_faults.moc"
