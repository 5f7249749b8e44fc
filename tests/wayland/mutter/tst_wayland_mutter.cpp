// The program on GNOME's compositor (mutter 43, headless, two virtual monitors), where the overlay
// stays an XWayland window: clicks beside the pet reach a native Wayland window from the first
// click after each start, the pet is drawn above that window without moving it, a click on the pet
// opens the menu and typed text reaches the chat, and the pet can be carried to the second monitor.
//
// Runs inside its own mount and network namespace (see CMakeLists.txt): it starts a session bus,
// PipeWire with wireplumber, mutter, and wev as the native window. The pointer and keyboard go
// through mutter's remote-desktop API, screenshots through a screen-cast stream of each monitor
// read by gst-launch. wev prints every pointer event it gets, so its presses are what reached it.

#include "LoopbackHttpServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// The click grid in desktop() has five columns and steps down one row per five clicks, at thirds
// of wev's height. Ten clicks fill two rows; an eleventh would land on wev's bottom edge.
constexpr int ClicksPerRound = 10;
// Used when BK_MUTTER_STARTS is unset, not a number, or not above zero.
constexpr int DefaultStarts = 3;
// The bus name that startApp waits for and stopApp waits to see gone. The same macro names the
// settings folder below XDG_DATA_HOME.
const QString AppName = QStringLiteral(BK_BUNDLE_ID);

// The connector is what RecordMonitor is asked for. The origin is in desktop coordinates, whereas
// move() and the screenshots count from the monitor's own top left corner, so the origin has to be
// subtracted when going from one to the other.
struct Monitor {
    QString connector;
    QSize size;
    QPoint origin;
};
// The second monitor is smaller and sits to the right of the first, as mutter lays them out.
const Monitor Monitors[] = {{QStringLiteral("Meta-0"), {1920, 1080}, {0, 0}},
                            {QStringLiteral("Meta-1"), {1280, 1024}, {1920, 0}}};

// The pause between injected events. processEvents returns early when nothing is pending, hence
// the loop on the clock; a plain sleep would leave this thread's events unserved for that time.
void pump(std::chrono::milliseconds time)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < time.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The condition is tried before the clock is looked at, so it runs at least once even with a tiny
// deadline. A slow condition can overrun the deadline, because time is checked between tries.
// Events are served in between, which lets conditions depend on slots such as streamAdded.
template <typename F> bool waitFor(F condition, std::chrono::milliseconds deadline)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > deadline.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

// A child process that is ended when the test lets go of it, pass or fail.
class Child {
public:
    explicit Child(QString name) : m_name(std::move(name))
    {
        // Standard output stays apart from errors and readable through process(), which wevPresses
        // relies on. Giving start() a log file replaces this setting.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
    }
    ~Child() { stop(); }

    // The given environment replaces the inherited one completely. Nothing is returned: whether
    // the program came up is learnt afterwards, for example from a socket file, a bus name or
    // running().
    void start(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
               const QString &logFile = {})
    {
        m_process.setProcessEnvironment(env);
        if (!logFile.isEmpty()) {
            // Merged, so that errors land in the log too. With the output going to a file there is
            // nothing left to read through process().
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.setStandardOutputFile(logFile);
        }
        m_process.start(program, arguments);
        m_process.waitForStarted(5000);
    }
    // Asks politely, waits up to five seconds, then kills. It returns at once for a process that
    // has ended or was not started, so a stop() followed by the destructor does no harm.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    QProcess &process() { return m_process; }

private:
    QString m_name;
    QProcess m_process;
};

// Connected components of pixels where `changed` holds, as bounding boxes, largest first.
QList<QRect> blobs(const QImage &a, const QImage &b, int threshold = 40)
{
    // The common area is compared. A null image, as a failed screenshot gives, has width and
    // height 0, so the result is then an empty list.
    const int w = std::min(a.width(), b.width());
    const int h = std::min(a.height(), b.height());
    // One cell per pixel: 0 for unchanged, 1 for changed and not yet taken, 2 for already part of
    // a component.
    std::vector<std::uint8_t> mask(std::size_t(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        // Reading a line as QRgb needs four bytes per pixel, which screenshot() ensures by
        // converting to RGB32.
        const auto *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // The sum of the three channel differences, from 0 to 765. With the default threshold,
            // differences of 20, 15 and 10 add up to 45 and count as a change; 15, 15 and 10 make
            // exactly 40 and do not.
            const int d = std::abs(qRed(la[x]) - qRed(lb[x])) + std::abs(qGreen(la[x]) - qGreen(lb[x])) +
                          std::abs(qBlue(la[x]) - qBlue(lb[x]));
            mask[std::size_t(y) * w + x] = d > threshold ? 1 : 0;
        }
    }
    QList<std::pair<int, QRect>> found;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (mask[start] != 1)
            continue;
        int count = 0;
        QRect box;
        stack.push_back(start);
        // Marked when pushed rather than when popped, so a pixel goes on the stack once and is
        // counted once.
        mask[start] = 2;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int x = i % w, y = i / w;
            ++count;
            // Uniting with the null rectangle gives the other one, so the first pixel makes a box
            // of 1x1.
            box |= QRect(x, y, 1, 1);
            // Pixel art has gaps between its cells: neighbours within 3 pixels belong together.
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) {
                    // A changed pixel at x = 10 joins one at x = 13 across two unchanged ones, but
                    // reaches x = 14 only through another pixel between them.
                    const int nx = x + dx, ny = y + dy;
                    // Without this test, a neighbour past the right edge would turn into an index
                    // on the next row and join things at opposite sides of the picture.
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    const int j = ny * w + nx;
                    if (mask[j] == 1) {
                        mask[j] = 2;
                        stack.push_back(j);
                    }
                }
        }
        found.append({count, box});
    }
    // The order goes by the number of changed pixels, not by the area of the box, so a sparse wide
    // shape can come after a small solid one.
    std::sort(found.begin(), found.end(), [](const auto &l, const auto &r) { return l.first > r.first; });
    QList<QRect> boxes;
    for (const auto &f : found)
        boxes.append(f.second);
    return boxes;
}

} // namespace

// Qt Test runs the private slots: initTestCase brings the session up, desktop does the checks,
// cleanupTestCase takes it down. streamAdded is a public slot so that it is not run as a test.
// Input goes out through move, button and key; results come back as screenshots compared by blobs,
// and as wev's output counted by wevPresses.
class tst_WaylandMutter : public QObject {
    Q_OBJECT

public slots:
    // A stream's PipeWire node, once mutter made it.
    void streamAdded(quint32 node, const QDBusMessage &message)
    {
        // One slot serves both streams, so the sender's object path decides which monitor the node
        // belongs to. startRemoteDesktop stores the path before it connects the signal.
        for (int i = 0; i < 2; ++i)
            if (message.path() == m_streams[i])
                m_nodes[i] = node;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void desktop();

private:
    QProcessEnvironment baseEnvironment() const;
    bool startSession();
    bool startRemoteDesktop();
    QImage screenshot(int monitor, const QString &name);
    void move(int monitor, QPointF point);
    void button(bool pressed);
    void key(quint32 keysym);
    void type(const QString &text);
    int wevPresses();
    // Clicks at each point in turn; how many of them reached wev, and whether the first did.
    std::pair<int, bool> clickRound(const QList<QPoint> &points);
    bool startApp(const QString &dataHome);
    std::optional<QRect> findPet(int monitor, const QImage &empty, bool standing);
    void click(int monitor, QPointF point);
    void stopApp();
    QString savePath(const QString &name) const;

    // Holds the bus socket, the runtime folder, the logs and HOME. Declared first, it is destroyed
    // last, after the processes that use it have been stopped.
    QTemporaryDir m_dir;
    QString m_runtime;
    QString m_busAddress;
    QString m_display;
    QString m_xauthority;
    // Listed in the order they are started. Members are destroyed in reverse, so clients would end
    // before the services they depend on even without cleanupTestCase.
    std::unique_ptr<Child> m_bus, m_pipewire, m_wireplumber, m_mutter, m_wev, m_app;
    std::optional<QDBusConnection> m_connection;
    QString m_rdSession;
    // Object paths by monitor index. They also tell mutter which monitor a pointer position refers
    // to.
    QString m_streams[2];
    // Zero means that the stream's signal has not arrived yet.
    quint32 m_nodes[2] = {0, 0};
    // Everything wev has printed so far, kept whole because a read can end in the middle of a
    // line.
    QByteArray m_wevOutput;
    // In pixels of the first monitor, as found in its screenshots.
    QRect m_wevRect;
    // Each monitor without the program but with wev already showing, so a difference from these
    // pictures is due to the program and not to wev.
    QImage m_empty[2];
    QString m_appBinary;
};

// Starts from the caller's environment and takes out what would lead a child to the caller's own
// display. It reads m_runtime and m_busAddress as they are now, so both must be set before the
// first call.
QProcessEnvironment tst_WaylandMutter::baseEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert("XDG_RUNTIME_DIR", m_runtime);
    env.insert("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
    // Nothing of this session may reach the user's settings through dconf.
    env.insert("GSETTINGS_BACKEND", "memory");
    env.insert("HOME", m_dir.path());
    return env;
}

QString tst_WaylandMutter::savePath(const QString &name) const
{
    // The same name gives the same file, so a later screenshot replaces an earlier one; names have
    // to differ for pictures that are to be kept.
    const QString dir = qEnvironmentVariable("BK_SCREENSHOT_DIR", m_dir.path());
    QDir().mkpath(dir);
    return dir + "/mutter-" + name + ".png";
}

void tst_WaylandMutter::initTestCase()
{
    m_appBinary = qEnvironmentVariable("BK_APP_BINARY");
    // A missing program fails the test, while a missing tool below skips it.
    QVERIFY2(QFileInfo(m_appBinary).isExecutable(), "BK_APP_BINARY must name the program");
    for (const char *tool :
         {"mutter", "pipewire", "wireplumber", "gst-launch-1.0", "wev", "dbus-daemon", "stdbuf"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs %1").arg(QString::fromLatin1(tool))));
    // The session must be ours alone: a /tmp/.X11-unix of its own (see CMakeLists.txt).
    const QDir xsockets("/tmp/.X11-unix");
    // startSession takes the lowest numbered socket found in this folder as mutter's XWayland, so
    // a foreign one would send the program to the wrong display.
    QVERIFY2(xsockets.entryList(QDir::System | QDir::NoDotAndDotDot).isEmpty(),
             "run inside the namespace of the wayland_mutter_e2e test: /tmp/.X11-unix has sockets");
    QVERIFY(m_dir.isValid());
    m_dir.setAutoRemove(!qEnvironmentVariableIsSet("BK_KEEP_TEMP"));
    QVERIFY(startSession());
    QVERIFY(startRemoteDesktop());
}

bool tst_WaylandMutter::startSession()
{
    // The runtime folder has to be accessible to its owner alone, hence mode 0700, set before a
    // service starts in it.
    m_runtime = m_dir.path() + "/run";
    QDir().mkpath(m_runtime);
    ::chmod(QFile::encodeName(m_runtime).constData(), 0700);

    // A bus of our own that activates nothing: everything on it was started here.
    const QString busConfig = m_dir.path() + "/bus.conf";
    QFile config(busConfig);
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
        "<listen>unix:path=" +
        QFile::encodeName(m_dir.path()) +
        "/bus</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // Closing writes out QFile's buffer; the daemon started below must find the complete text.
    config.close();
    m_busAddress = "unix:path=" + m_dir.path() + "/bus";
    m_bus = std::make_unique<Child>("dbus-daemon");
    // With --nofork the daemon stays the process that was started, so Child can end it.
    m_bus->start("dbus-daemon", {"--config-file=" + busConfig, "--nofork", "--nopidfile"}, baseEnvironment());
    if (!waitFor([&] { return QFileInfo::exists(m_dir.path() + "/bus"); }, 5s))
        return false;
    m_connection = QDBusConnection::connectToBus(m_busAddress, "mutter-session");
    if (!m_connection->isConnected())
        return false;

    const QProcessEnvironment env = baseEnvironment();
    m_pipewire = std::make_unique<Child>("pipewire");
    m_pipewire->start("pipewire", {}, env, m_dir.path() + "/pipewire.log");
    // wireplumber is a client of PipeWire, so the socket must exist before it starts.
    if (!waitFor([&] { return QFileInfo::exists(m_runtime + "/pipewire-0"); }, 5s))
        return false;
    m_wireplumber = std::make_unique<Child>("wireplumber");
    m_wireplumber->start("wireplumber", {}, env, m_dir.path() + "/wireplumber.log");

    // The monitors are passed in the order of the table, because they are later asked for by the
    // connector names there.
    QStringList arguments{"--wayland", "--headless", "--wayland-display=bk-mutter"};
    for (const Monitor &monitor : Monitors)
        arguments << "--virtual-monitor"
                  << QStringLiteral("%1x%2").arg(monitor.size.width()).arg(monitor.size.height());
    m_mutter = std::make_unique<Child>("mutter");
    QProcessEnvironment mutterEnv = env;
    // For looking into a failure: e.g. BK_MUTTER_ENV=WAYLAND_DEBUG=server logs every request.
    for (const QString &setting : qEnvironmentVariable("BK_MUTTER_ENV").split(' ', Qt::SkipEmptyParts))
        mutterEnv.insert(setting.section('=', 0, 0), setting.section('=', 1));
    // Line-buffered, so that what it prints keeps its order with what it logs.
    m_mutter->start("stdbuf", QStringList{"-oL", "mutter"} + arguments, mutterEnv,
                    m_dir.path() + "/mutter.log");
    qInfo() << "mutter log:" << m_dir.path() + "/mutter.log";
    // XWayland comes up with mutter; its authority file lands in the runtime folder.
    const bool up = waitFor(
        [&] {
            const QStringList sockets = QDir("/tmp/.X11-unix").entryList({"X*"}, QDir::System);
            const QStringList auth =
                QDir(m_runtime).entryList({".mutter-Xwaylandauth.*"}, QDir::Hidden | QDir::Files);
            // Until the X socket, its authority file and the Wayland socket are all there, the
            // poll goes on. Only then is the bus asked whether the remote-desktop service is
            // registered.
            if (sockets.isEmpty() || auth.isEmpty() || !QFileInfo::exists(m_runtime + "/bk-mutter"))
                return false;
            QStringList numbers = sockets;
            // By number, since as text X10 would sort before X9. The lowest one is used: X0
            // becomes the display ":0".
            std::sort(numbers.begin(), numbers.end(),
                      [](const QString &l, const QString &r) { return l.mid(1).toInt() < r.mid(1).toInt(); });
            m_display = ":" + numbers.first().mid(1);
            m_xauthority = m_runtime + "/" + auth.first();
            return m_connection->interface()->isServiceRegistered("org.gnome.Mutter.RemoteDesktop").value();
        },
        20s);
    // The files could be left by a mutter that has ended since, so it must also still be running.
    return up && m_mutter->running();
}

// The order matters: the remote-desktop session first, then a screen-cast session tied to it by
// its id, then one stream per monitor, and Start last. The tie is what lets a stream's path serve
// as the reference for pointer positions. Starting the remote-desktop session starts the tied
// streams too, which is why the cast session gets no Start of its own.
bool tst_WaylandMutter::startRemoteDesktop()
{
    QDBusInterface remote("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                          "org.gnome.Mutter.RemoteDesktop", *m_connection);
    const QDBusReply<QDBusObjectPath> rd = remote.call("CreateSession");
    if (!rd.isValid()) {
        qWarning() << "RemoteDesktop.CreateSession:" << rd.error().message();
        return false;
    }
    m_rdSession = rd.value().path();
    QDBusInterface rdSession("org.gnome.Mutter.RemoteDesktop", m_rdSession,
                             "org.gnome.Mutter.RemoteDesktop.Session", *m_connection);
    const QString sessionId = rdSession.property("SessionId").toString();

    QDBusInterface cast("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast",
                        "org.gnome.Mutter.ScreenCast", *m_connection);
    const QDBusReply<QDBusObjectPath> sc =
        cast.call("CreateSession", QVariantMap{{"remote-desktop-session-id", sessionId}});
    if (!sc.isValid()) {
        qWarning() << "ScreenCast.CreateSession:" << sc.error().message();
        return false;
    }
    QDBusInterface scSession("org.gnome.Mutter.ScreenCast", sc.value().path(),
                             "org.gnome.Mutter.ScreenCast.Session", *m_connection);
    for (int i = 0; i < 2; ++i) {
        // No cursor in the pictures: only the program's and wev's pixels tell things apart.
        const QDBusReply<QDBusObjectPath> stream = scSession.call(
            "RecordMonitor", Monitors[i].connector, QVariantMap{{"cursor-mode", QVariant::fromValue(0u)}});
        if (!stream.isValid()) {
            qWarning() << "RecordMonitor" << Monitors[i].connector << stream.error().message();
            return false;
        }
        m_streams[i] = stream.value().path();
        // Connected before Start, because the signal with the node number is sent once the streams
        // start and would otherwise be missed.
        m_connection->connect("org.gnome.Mutter.ScreenCast", m_streams[i],
                              "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded", this,
                              SLOT(streamAdded(quint32, QDBusMessage)));
    }
    const QDBusMessage started = rdSession.call("Start");
    if (started.type() == QDBusMessage::ErrorMessage) {
        qWarning() << "RemoteDesktop.Start:" << started.errorMessage();
        return false;
    }
    // The slot fills in the nodes while waitFor serves events.
    return waitFor([&] { return m_nodes[0] != 0 && m_nodes[1] != 0; }, 10s);
}

// Runs after a failed set-up or an aborted desktop() as well, hence the tests for what may not
// exist. Clients go first, then the compositor, then PipeWire, and the bus last because stopApp
// and the Stop call still need it.
void tst_WaylandMutter::cleanupTestCase()
{
    stopApp();
    if (m_wev)
        m_wev->stop();
    if (m_connection && !m_rdSession.isEmpty())
        QDBusInterface("org.gnome.Mutter.RemoteDesktop", m_rdSession,
                       "org.gnome.Mutter.RemoteDesktop.Session", *m_connection)
            .call("Stop");
    m_mutter.reset();
    m_wireplumber.reset();
    m_pipewire.reset();
    if (m_connection)
        QDBusConnection::disconnectFromBus("mutter-session");
    m_bus.reset();
}

// Lets gst-launch write one frame of the monitor's stream to a PNG and loads that. A failure gives
// a null image, which callers either test for or pass to blobs, where it counts as no difference.
// The call blocks for up to 15 seconds before it kills gst-launch, and this thread's events wait
// meanwhile.
QImage tst_WaylandMutter::screenshot(int monitor, const QString &name)
{
    const QString path = savePath(name);
    // Names such as "find-pet" are used again and again; without the removal, a failed run would
    // return the previous picture as if it were new.
    QFile::remove(path);
    QProcess gst;
    gst.setProcessEnvironment(baseEnvironment());
    gst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gst.setStandardOutputFile(QProcess::nullDevice());
    gst.start("gst-launch-1.0", {"-q", "pipewiresrc", "path=" + QString::number(m_nodes[monitor]),
                                 "always-copy=true", "num-buffers=2", "!", "videoconvert", "!", "pngenc",
                                 "snapshot=true", "!", "filesink", "location=" + path});
    if (!gst.waitForFinished(15000)) {
        gst.kill();
        gst.waitForFinished();
    }
    QImage image(path);
    if (!image.isNull())
        qInfo().noquote() << "screenshot" << path;
    return image.convertToFormat(QImage::Format_RGB32);
}

// The point counts from the top left corner of the given monitor, not of the whole desktop.
void tst_WaylandMutter::move(int monitor, QPointF point)
{
    QDBusInterface session("org.gnome.Mutter.RemoteDesktop", m_rdSession,
                           "org.gnome.Mutter.RemoteDesktop.Session", *m_connection);
    session.call("NotifyPointerMotionAbsolute", m_streams[monitor], point.x(), point.y());
}

// A press stays in force until the matching release, through moves and screenshots alike; carrying
// the pet depends on that.
void tst_WaylandMutter::button(bool pressed)
{
    QDBusInterface session("org.gnome.Mutter.RemoteDesktop", m_rdSession,
                           "org.gnome.Mutter.RemoteDesktop.Session", *m_connection);
    session.call("NotifyPointerButton", 0x110 /* BTN_LEFT */, pressed);
}

// A full press and release with a pause after both, so a key takes at least 30 ms and a word of
// ten letters at least 300 ms.
void tst_WaylandMutter::key(quint32 keysym)
{
    QDBusInterface session("org.gnome.Mutter.RemoteDesktop", m_rdSession,
                           "org.gnome.Mutter.RemoteDesktop.Session", *m_connection);
    session.call("NotifyKeyboardKeysym", keysym, true);
    pump(15ms);
    session.call("NotifyKeyboardKeysym", keysym, false);
    pump(15ms);
}

void tst_WaylandMutter::type(const QString &text)
{
    for (const QChar c : text)
        key(c.unicode()); // Latin-1 keysyms are the characters themselves
}

// The count covers the whole output since wev started, so callers compare it before and after a
// click. Counting afresh from the kept text means that a line split over two reads is counted
// once.
int tst_WaylandMutter::wevPresses()
{
    m_wevOutput += m_wev->process().readAllStandardOutput();
    int presses = 0;
    for (const QByteArray &line : m_wevOutput.split('\n'))
        if (line.contains("wl_pointer") && line.contains("button:") && line.contains("(pressed)"))
            ++presses;
    return presses;
}

// The points are pixels of the first monitor. A click counts as soon as wev reports one more press
// than before it, and as lost after 700 ms. An empty list gives 0 and false.
std::pair<int, bool> tst_WaylandMutter::clickRound(const QList<QPoint> &points)
{
    int reached = 0;
    bool first = false;
    for (int i = 0; i < points.size(); ++i) {
        const int before = wevPresses();
        move(0, points[i]);
        pump(60ms);
        button(true);
        pump(40ms);
        button(false);
        const bool got = waitFor([&] { return wevPresses() > before; }, 700ms);
        reached += got ? 1 : 0;
        if (i == 0)
            first = got;
    }
    return {reached, first};
}

// The data folder is the caller's, so that several starts share one settings file. The wait ends
// when the program owns its bus name or has exited; the final running() tells the two apart, and
// an early crash does not cost the full 20 seconds.
bool tst_WaylandMutter::startApp(const QString &dataHome)
{
    QProcessEnvironment env = baseEnvironment();
    env.insert("DISPLAY", m_display);
    env.insert("XAUTHORITY", m_xauthority);
    env.insert("WAYLAND_DISPLAY", "bk-mutter");
    env.insert("XDG_DATA_HOME", dataHome);
    m_app = std::make_unique<Child>("burrowkin");
    m_app->start(m_appBinary, {}, env, m_dir.path() + "/app.log");
    return waitFor(
               [&] {
                   return !m_app->running() ||
                          m_connection->interface()->isServiceRegistered(AppName).value();
               },
               20s) &&
           m_app->running();
}

// Waits for the bus name to go as well. If it were still registered, the next startApp would take
// the old owner for the new program and return too early.
void tst_WaylandMutter::stopApp()
{
    if (!m_app)
        return;
    m_app->stop();
    m_app.reset();
    waitFor([&] { return !m_connection->interface()->isServiceRegistered(AppName).value(); }, 5s);
}

std::optional<QRect> tst_WaylandMutter::findPet(int monitor, const QImage &empty, bool standing)
{
    // The pet is the one small thing that differs from the picture without the program. It drops
    // in from above and walks: standing means on the floor, seen twice; the place returned is
    // where it should be now, going on at the pace seen between the two pictures.
    const auto small = [](const QRect &r) {
        // The upper limit leaves out larger changes such as the menu card, the lower one specks.
        // As blobs puts the largest first, the first match is the small shape with the most
        // changed pixels.
        return r.width() >= 12 && r.height() >= 12 && r.width() <= 160 && r.height() <= 160;
    };
    QElapsedTimer clock;
    clock.start();
    std::optional<std::pair<QRect, qint64>> last;
    std::optional<QRect> found;
    waitFor(
        [&] {
            const QImage shot = screenshot(monitor, "find-pet");
            const qint64 taken = clock.elapsed() - 150; // the picture is from before gst-launch ended
            const QList<QRect> changed = blobs(empty, shot);
            const auto pet = std::find_if(changed.begin(), changed.end(), small);
            if (pet == changed.end())
                return false;
            if (!standing) {
                found = *pet;
                return true;
            }
            // On the first monitor the lower edge must be at 1080 - 160 = 920 or below.
            const bool onFloor = pet->bottom() >= Monitors[monitor].size.height() - 160;
            // A falling pet changes its lower edge between two pictures, so it fails here until it
            // has landed.
            const bool level = last && std::abs(last->first.bottom() - pet->bottom()) <= 4;
            if (onFloor && level) {
                // Pixels per millisecond, negative when walking left. Moving 30 pixels in 600 ms
                // gives 0.05. A pace of 0.5 or more is taken as a mismatch, and another picture
                // follows.
                const double pace =
                    double(pet->center().x() - last->first.center().x()) / double(taken - last->second);
                if (std::abs(pace) < 0.5) {
                    // The 100 ms allow for the time until the caller acts. At a pace of 0.05 and a
                    // picture 150 ms old, the box moves by 0.05 * 250 = 12.5, cut to 12 pixels.
                    found = pet->translated(int(pace * double(clock.elapsed() + 100 - taken)), 0);
                    return true;
                }
            }
            last = {*pet, taken};
            return false;
        },
        20s);
    return found;
}

// Returns right after the release, so the caller has to leave time for the effect to show.
void tst_WaylandMutter::click(int monitor, QPointF point)
{
    move(monitor, point);
    pump(80ms);
    button(true);
    pump(60ms);
    button(false);
}

// The steps build on each other: wev's place and the empty pictures come first, then a click count
// without the program, then the starts, the menu and the carrying. Trouble in the set-up ends the
// test at once, but the four verdicts are gathered in variables and checked after the summary is
// printed, so one failing check still leaves the other results in the log.
void tst_WaylandMutter::desktop()
{
    // wev, the native window beside the pet, found as what changed on the empty first monitor.
    const QImage bare = screenshot(0, "bare");
    QVERIFY2(!bare.isNull(), "no screenshot through the screen-cast stream");
    QProcessEnvironment wevEnv = baseEnvironment();
    wevEnv.insert("WAYLAND_DISPLAY", "bk-mutter");
    m_wev = std::make_unique<Child>("wev");
    // Without line buffering, output to a pipe is held back in blocks, and a press would not show
    // within clickRound's 700 ms. No log file is given, as that would take the output away from
    // wevPresses.
    m_wev->start("stdbuf", {"-oL", "wev"}, wevEnv);
    // Found once it stays the same in two pictures (it shows small first).
    QRect seen;
    QVERIFY(waitFor(
        [&] {
            const QList<QRect> found = blobs(bare, screenshot(0, "wev"));
            // The largest change is taken for the window. The rectangle to compare with starts out
            // null, so at least two pictures are needed.
            const QRect now = found.isEmpty() ? QRect() : found.first();
            const bool same = now.width() > 100 && now == seen;
            seen = now;
            return same;
        },
        15s));
    m_wevRect = seen;
    qInfo() << "wev at" << m_wevRect;
    m_empty[0] = screenshot(0, "desktop");
    m_empty[1] = screenshot(1, "desktop-second");

    // Points spread over wev, each away from the pet's floor.
    QList<QPoint> points;
    // Columns lie at sixths of the width and rows at thirds of the height, multiplied before
    // dividing to keep whole numbers exact. For a window of 600x300, i = 7 gives column 3/6 and
    // row 2/3, which is 300 right and 200 down.
    for (int i = 0; i < ClicksPerRound; ++i)
        points.append(m_wevRect.topLeft() +
                      QPoint(m_wevRect.width() * (1 + i % 5) / 6, m_wevRect.height() * (1 + i / 5) / 3));

    const int baseline = clickRound(points).first;
    qInfo() << "baseline:" << baseline << "of" << ClicksPerRound << "clicks reached wev without the program";
    // At least 5 of 10 must arrive; below that, losses with the program running would say nothing
    // about it.
    QVERIFY2(baseline >= ClicksPerRound / 2, "the injected clicks do not reach wev even without the program");

    // Stands in for the chat service. Every request gets the same reply, and the recorded requests
    // later show whether the typed word arrived.
    bk::LoopbackHttpServer ollama;
    ollama.setResponder([](const bk::LoopbackHttpServer::Request &) {
        return bk::LoopbackHttpServer::Response::json(
            R"({"message": {"role": "assistant", "content": "Moles dig tunnels."}, "done": true})");
    });
    QTemporaryDir dataHome;
    QDir().mkpath(dataHome.path() + "/" BK_BUNDLE_ID);
    {
        // The enclosing block closes the file, and so writes it out, before the program is
        // started.
        QFile settings(dataHome.path() + "/" BK_BUNDLE_ID "/settings.json");
        QVERIFY(settings.open(QIODevice::WriteOnly));
        const QString url = ollama.url().chopped(ollama.url().endsWith('/') ? 1 : 0);
        settings.write(
            QStringLiteral(
                R"({"settings": {"onboardingComplete": true, "provider": "ollama", "ollamaUrl": "%1"}})")
                .arg(url)
                .toUtf8());
    }

    // Clicks beside the pet, from the first one after the pet shows, over several starts.
    const int starts = qEnvironmentVariableIntValue("BK_MUTTER_STARTS") > 0
                           ? qEnvironmentVariableIntValue("BK_MUTTER_STARTS")
                           : DefaultStarts;
    // goodStarts compares the share of clicks that arrived with the baseline by multiplying
    // crosswise, which avoids rounding. With a baseline of 9 and 8 clicks, 7 arrivals pass, as 70
    // >= 64, and 6 fail, as 60 < 64.
    int reachedTotal = 0, clicksTotal = 0, firstClicks = 0, goodStarts = 0;
    QStringList perStart;
    for (int start = 0; start < starts; ++start) {
        QVERIFY2(startApp(dataHome.path()), "the program did not come up on the session bus");
        // The first sighting is enough here, even while the pet is still falling, because the
        // clicks have to follow its appearance closely.
        const std::optional<QRect> pet = findPet(0, m_empty[0], false);
        QVERIFY2(pet, "the pet did not show on the first monitor");
        QList<QPoint> away;
        // A margin of 80 pixels on every side keeps the clicks off a pet that moves during the
        // round. The list can therefore be shorter than ClicksPerRound, and the shares are taken
        // from its actual size.
        for (const QPoint &p : points)
            if (!pet->adjusted(-80, -80, 80, 80).contains(p))
                away.append(p);
        const auto [reached, first] = clickRound(away);
        perStart.append(QStringLiteral("%1/%2").arg(reached).arg(away.size()));
        qInfo().noquote() << "start" << start + 1 << ": pet at" << pet->topLeft()
                          << "- clicks beside it reaching wev:" << reached << "of" << away.size()
                          << (first ? "(first passed)" : "(FIRST BLOCKED)");
        reachedTotal += reached;
        clicksTotal += away.size();
        firstClicks += first ? 1 : 0;
        // As good as without the program, less one for the losses of the injection seen there.
        if (first && reached * ClicksPerRound >= (baseline - 1) * away.size())
            ++goodStarts;
        // The program of the last start is left running for the menu check.
        if (start + 1 < starts)
            stopApp();
    }

    // The menu: a click on the standing pet opens it, typed text goes to the chat server.
    bool typed = false;
    const QString word = QStringLiteral("burrowtest");
    const auto askedFor = [&] {
        return std::any_of(ollama.requests().begin(), ollama.requests().end(),
                           [&](const auto &r) { return r.body.contains(word.toUtf8()); });
    };
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
        const std::optional<QRect> pet = findPet(0, m_empty[0], true);
        if (!pet)
            break;
        // Taken anew rather than using m_empty, so that the menu stands out from what was on
        // screen just before the click.
        const QImage beforeMenu = screenshot(0, "before-menu");
        click(0, pet->center());
        pump(700ms);
        const QImage menu = screenshot(0, "menu");
        const QList<QRect> opened = blobs(beforeMenu, menu);
        // Wider than the 160 pixels allowed for the pet, so the pet's own movement between the
        // pictures is not taken for the menu.
        const auto card = std::find_if(opened.begin(), opened.end(),
                                       [](const QRect &r) { return r.width() > 180 && r.height() > 40; });
        if (card == opened.end()) {
            qInfo() << "no menu after a click on the pet at" << *pet << "- trying again";
            continue;
        }
        qInfo() << "menu at" << *card;
        type(word);
        key(0xff0d); // Return
        typed = waitFor(askedFor, 3s);
        if (!typed) {
            // The field may not have the keyboard yet: click it, near the top of the card, and type again.
            qInfo() << "typing went nowhere; clicking the field";
            click(0, QPointF(card->left() + 60, card->top() + 22));
            pump(300ms);
            type(word);
            key(0xff0d);
            typed = waitFor(askedFor, 3s);
        }
        screenshot(0, "after-typing");
    }
    // The carrying starts with a fresh program, without an open menu or chat from the previous
    // check.
    stopApp();

    // Above wev and onto the second monitor: the pet carried with the button held is drawn over
    // wev on the way, wev keeps its place and size, and the pet is let go on the second monitor.
    QVERIFY(startApp(dataHome.path()));
    bool overWev = false, onSecond = false;
    // In desktop coordinates: 1920 + 500 = 2420 across and 300 down.
    const QPointF to = Monitors[1].origin + QPoint(500, 300);
    // Moves in 25 equal steps over at least 625 ms. Step 0 is left out since the pointer is
    // already there. A position from x = 1920 on goes to the second stream with the origin taken
    // off, so 2420 becomes 500.
    const auto glide = [&](QPointF a, QPointF b) {
        for (int step = 1; step <= 25; ++step) {
            const QPointF p = a + (b - a) * step / 25.0;
            if (p.x() < Monitors[1].origin.x())
                move(0, p);
            else
                move(1, p - QPointF(Monitors[1].origin));
            pump(25ms);
        }
    };
    for (int attempt = 0; attempt < 3 && !overWev; ++attempt) {
        const std::optional<QRect> pet = findPet(0, m_empty[0], true);
        if (!pet)
            break;
        const QPointF from = pet->center();
        const QPointF mid = m_wevRect.center();
        move(0, from);
        pump(80ms);
        button(true);
        pump(150ms);
        glide(from, mid);
        pump(300ms);
        // Taken with the button still down, so the pet hangs over wev while the picture is made.
        const QImage held = screenshot(0, "over-wev");
        const QList<QRect> drawn = blobs(m_empty[0], held);
        // wev is in both pictures and cancels out, so a small change centred inside its rectangle
        // is the pet drawn above it.
        overWev = std::any_of(drawn.begin(), drawn.end(), [&](const QRect &r) {
            return r.width() <= 160 && r.height() <= 160 && m_wevRect.contains(r.center());
        });
        // Compared with the bare monitor, wev is again the largest change. Containment is tested
        // both ways with two pixels to spare per edge, which catches growing, shrinking and
        // moving.
        const QList<QRect> all = blobs(bare, held);
        const bool wevKept = !all.isEmpty() && all.first().contains(m_wevRect.adjusted(2, 2, -2, -2)) &&
                             m_wevRect.contains(all.first().adjusted(2, 2, -2, -2));
        qInfo() << "held over wev:" << overWev << "- wev kept its place and size:" << wevKept;
        if (!overWev) {
            button(false); // missed the walking pet; try again
            pump(300ms);
            continue;
        }
        // The pet was caught, so a window that moved counts as a failure and is not retried; the
        // break below ends the loop either way.
        overWev = wevKept;
        glide(mid, to);
        button(false);
        // Let go there, it falls from where it was let go: found below that point, on that monitor.
        const std::optional<QRect> landed = findPet(1, m_empty[1], false);
        // The expected centre is at x = 500 on that monitor, so anything from 381 to 619 passes.
        onSecond = landed && std::abs(landed->center().x() - (to.x() - Monitors[1].origin.x())) < 120;
        qInfo() << "on the second monitor at" << (landed ? landed->topLeft() : QPoint(-1, -1));
        screenshot(1, "second");
        break;
    }
    stopApp();

    // Each arg() fills the lowest numbered marker left, in every place it occurs, so the number of
    // starts appears twice from one argument. The order of the calls must match the numbers.
    const QString summary =
        QStringLiteral("RESULT mutter overlay-above-native=%1 clickthrough-first-click=%2/%3 "
                       "clicks-beside-pet=%4/%5 [per start %6] (baseline %7/%8) over %3 starts "
                       "menu-typing=%9 second-output=%10")
            .arg(overWev ? "yes" : "no")
            .arg(firstClicks)
            .arg(starts)
            .arg(reachedTotal)
            .arg(clicksTotal)
            .arg(perStart.join(", "))
            .arg(baseline)
            .arg(ClicksPerRound)
            .arg(typed ? "yes" : "no")
            .arg(onSecond ? "yes" : "no");
    qInfo().noquote() << summary;
    QVERIFY2(goodStarts == starts, "clicks beside the pet did not reach the native window in every start");
    QVERIFY2(overWev, "the pet was not drawn over the native window, or the window moved");
    QVERIFY2(typed, "typed text did not reach the chat server");
    QVERIFY2(onSecond, "the pet could not be carried to the second monitor");
}

// Needs no display of its own: a core application is enough for the event loop, D-Bus and
// processes, and images are handled without a window.
QTEST_GUILESS_MAIN(tst_WaylandMutter)
#include "tst_wayland_mutter.moc"
