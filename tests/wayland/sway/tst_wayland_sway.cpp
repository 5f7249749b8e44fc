// The program on sway, seen from outside: a headless sway with two outputs of different sizes, a
// native Wayland client (wev) that prints every click it gets, pointer and keys through wayvnc, and
// the real program started several times. It checks what a sway user sees: clicks beside the pet
// reach the window below from the first click on, the pet is drawn above the user's windows while
// sway neither tiles nor moves anything for it, a click on the pet opens the menu and typed text
// reaches the chat provider, and the pet can be on the second output too.
//
// Run it through in-namespace.sh (as root): sway refuses root, so the session runs as `nobody`
// with a runtime folder and home of its own; the program runs as that same user, as it would in
// a real session.

#include "LoopbackHttpServer.h"
#include "RfbPointer.h"
#include "SwayTree.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

#ifndef BK_BUNDLE_ID
#define BK_BUNDLE_ID "io.burrowkin.companion"
#endif

using bk::test::RfbPointer;
using bk::test::SwayWindow;

namespace {

constexpr int SessionUid = 65534; // nobody: sway will not run as root
constexpr int ClicksPerRun = 10;
constexpr int Starts = 3;
constexpr int Patience = 20000; // ms for the session and the program to come up
constexpr quint32 KeyReturn = 0xff0d;
constexpr quint32 KeyEscape = 0xff1b;
const QByteArray Word = "marmalade";

struct Output {
    const char *name;
    QRect rect; // in layout pixels (scale 1)
    quint16 vncPort;
};
// Different sizes and a strip above the smaller one that belongs to no output, as on a real desk.
const Output Outputs[2] = {{"HEADLESS-1", QRect(0, 0, 1920, 1080), 5931},
                           {"HEADLESS-2", QRect(1920, 56, 1280, 1024), 5932}};
// The box around both: what a screenshot of the whole layout covers.
const QRect Layout = Outputs[0].rect | Outputs[1].rect;

// The default pet (the sheep): its wool, shade and face. Only pixels of these colours that differ
// from the desktop before the program started count as the pet.
bool isPetColour(QRgb rgb)
{
    rgb &= 0xFFFFFF;
    return rgb == 0xF5F5F5 || rgb == 0xE0E0E0 || rgb == 0xFFD4B8;
}

// Where the pet is drawn within `area` of `shot`: the box of the densest cluster of pet-coloured
// pixels that were not there before the program started. A pet is 64 points square; a cluster
// much larger than that is not a pet.
std::optional<QRect> findPet(const QImage &shot, const QImage &before, const QRect &area)
{
    constexpr int Cell = 16;
    const QRect bounds = area.intersected(shot.rect());
    QHash<QPoint, int> cells;
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        const QRgb *old =
            y < before.height() ? reinterpret_cast<const QRgb *>(before.constScanLine(y)) : nullptr;
        for (int x = bounds.left(); x <= bounds.right(); ++x) {
            if (isPetColour(line[x]) &&
                !(old && x < before.width() && (old[x] & 0xFFFFFF) == (line[x] & 0xFFFFFF)))
                ++cells[QPoint(x / Cell, y / Cell)];
        }
    }
    if (cells.isEmpty())
        return std::nullopt;
    QPoint densest;
    int most = 0;
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            densest = it.key();
        }
    }
    QRect box;
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        if (qAbs(it.key().x() - densest.x()) <= 6 && qAbs(it.key().y() - densest.y()) <= 6)
            box |= QRect(it.key() * Cell, QSize(Cell, Cell));
    }
    // Tighten the cell box to the pixels themselves.
    QRect tight;
    int pixels = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (bounds.contains(x, y) && isPetColour(shot.pixel(x, y)) &&
                before.pixel(x, y) != shot.pixel(x, y)) {
                tight |= QRect(x, y, 1, 1);
                ++pixels;
            }
        }
    }
    // The sheep shows several hundred pixels of wool; the software cursor, which the headless
    // outputs draw into every screenshot, a few grey ones at most.
    if (pixels < 150 || tight.width() > 160 || tight.height() > 160)
        return std::nullopt;
    return tight;
}

int countChanged(const QImage &shot, const QImage &before, const QRect &area, auto &&wanted)
{
    int count = 0;
    const QRect bounds = area.intersected(shot.rect());
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        for (int x = bounds.left(); x <= bounds.right(); ++x) {
            const QRgb now = shot.pixel(x, y);
            count += wanted(now) && now != before.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestWaylandSway : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void baselineClicks();
    void clicksBesideThePetFromTheFirstClick_data();
    void clicksBesideThePetFromTheFirstClick();
    void petAboveWindowsAndNothingTiled();
    void menuTakesTypingAndGivesTheKeyboardBack();
    void petCarriedToTheOtherOutput();

private:
    // Processes ---------------------------------------------------------------------------------
    QProcess *spawn(const QString &program, const QStringList &arguments,
                    const QProcessEnvironment &environment, bool asSessionUser, const QString &logName);
    void stop(QProcess *process);
    QByteArray run(const QString &program, const QStringList &arguments, int timeoutMs = 10000);
    QProcessEnvironment sessionEnvironment() const;
    QProcessEnvironment rootEnvironment() const;
    bool startApp();
    void stopApp();
    bool appOnBus() const;

    // The desktop -------------------------------------------------------------------------------
    QList<SwayWindow> windows();
    // The user's window on `output` (wev, one per output) as sway has it now.
    std::optional<SwayWindow> wev(int output);
    QImage shoot(const QString &saveAs = {});
    std::optional<QRect> petOn(const QImage &shot, int output)
    {
        std::optional<QRect> pet = findPet(shot, m_before, Outputs[output].rect);
        m_petSeenOn[output] = m_petSeenOn[output] || pet.has_value();
        return pet;
    }
    struct PetAt {
        int output;
        QRect box;
    };
    // The pet on whichever output it is.
    std::optional<PetAt> petAnywhere(const QImage &shot)
    {
        for (int output = 0; output < 2; ++output) {
            if (const std::optional<QRect> pet = petOn(shot, output))
                return PetAt{output, *pet};
        }
        return std::nullopt;
    }
    std::optional<PetAt> restingPet(QImage *shotOut = nullptr);

    // Input -------------------------------------------------------------------------------------
    void readWev();
    int wevPresses();
    int wevKeys();
    // One click at `at` (layout pixels on output 0); true if wev saw the press.
    bool clickCounted(QPoint at);
    void click(QPoint at);
    void type(const QByteArray &text);
    void key(quint32 keysym);
    void giveKeyboardBack(const QRect &pet);
    // One line to the layout-wide pointer tool; true once sway has taken it.
    bool layoutPointer(const QString &command);

    QTemporaryDir m_tmp;
    QString m_runtime; // sway's XDG_RUNTIME_DIR, owned by the session user
    QString m_home;
    QString m_rootRuntime; // ours, for grim
    QString m_waylandName;
    QString m_swaySocket;
    QString m_x11Display;
    QString m_busAddress;
    QString m_shotDir;
    QString m_app;
    std::vector<QProcess *> m_processes;
    QProcess *m_sway = nullptr;
    QProcess *m_wev = nullptr; // on the first output: the clicks are counted there
    QProcess *m_wevOther = nullptr;
    QProcess *m_layoutPointer = nullptr;
    QProcess *m_appProcess = nullptr;
    int m_starts = 0;
    std::unique_ptr<QDBusConnection> m_bus;
    std::unique_ptr<RfbPointer> m_vnc[2];
    int m_pointerOutput = -1; // where the wayvnc pointers last put the seat's pointer
    QPoint m_pointerAt;
    QByteArray m_wevOutput;
    int m_wevPressesSeen = 0;
    int m_wevKeysSeen = 0;
    bk::LoopbackHttpServer m_ollama;
    QImage m_before;          // the desktop with wev and without the program
    SwayWindow m_wevAlone[2]; // the wevs as sway placed them before the program ran
    bool m_petSeenOn[2] = {false, false};
    bool m_carried = false;

    // What the summary line reports.
    int m_baseline = -1;
    QList<int> m_beside;
    QList<bool> m_firstReached;
    QString m_above = QStringLiteral("untested");
    QString m_untiled = QStringLiteral("untested");
    QString m_menu = QStringLiteral("untested");
    QString m_keyboardBack = QStringLiteral("untested");
    QString m_clickAfterMenu = QStringLiteral("untested");
};

// --------------------------------------------------------------------------------------------------
// Processes

QProcess *TestWaylandSway::spawn(const QString &program, const QStringList &arguments,
                                 const QProcessEnvironment &environment, bool asSessionUser,
                                 const QString &logName)
{
    auto *process = new QProcess(this);
    process->setProcessEnvironment(environment);
    const QString log = m_shotDir + QLatin1Char('/') + logName + QStringLiteral(".log");
    process->setStandardErrorFile(log, QIODevice::Append);
    // wev's and the pointer tool's output is what we read; everything else only logs (an unread
    // pipe would block it).
    if (logName != QLatin1String("wev") && logName != QLatin1String("layout-pointer"))
        process->setStandardOutputFile(log, QIODevice::Append);
    // Whatever becomes of this test (a crash, a watchdog abort), nothing it started outlives it.
    if (asSessionUser) {
        // setpriv sets the parent-death signal after changing the user, which would clear one set
        // before.
        QStringList wrapped{QStringLiteral("--reuid=%1").arg(SessionUid),
                            QStringLiteral("--regid=%1").arg(SessionUid),
                            QStringLiteral("--clear-groups"),
                            QStringLiteral("--pdeathsig"),
                            QStringLiteral("TERM"),
                            program};
        process->start(QStringLiteral("setpriv"), wrapped + arguments);
    } else {
        process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process->start(program, arguments);
    }
    m_processes.push_back(process);
    return process;
}

void TestWaylandSway::stop(QProcess *process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process->processId()), SIGTERM);
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(2000);
    }
}

// Our own tools reach the session's sockets as root, from wherever the build tree is.
QProcessEnvironment TestWaylandSway::rootEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_rootRuntime);
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_runtime + QLatin1Char('/') + m_waylandName);
    environment.insert(QStringLiteral("SWAYSOCK"), m_swaySocket);
    return environment;
}

QByteArray TestWaylandSway::run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(rootEnvironment());
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    return process.readAllStandardOutput();
}

// What a program of the session user sees in a sway session.
QProcessEnvironment TestWaylandSway::sessionEnvironment() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    environment.insert(QStringLiteral("HOME"), m_home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    if (!m_waylandName.isEmpty()) {
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandName);
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
        environment.insert(QStringLiteral("SWAYSOCK"), m_swaySocket);
    }
    if (!m_x11Display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), m_x11Display);
    if (!m_busAddress.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    return environment;
}

bool TestWaylandSway::appOnBus() const
{
    return m_bus && m_bus->interface()->isServiceRegistered(QStringLiteral(BK_BUNDLE_ID)).value();
}

// Starts the program with a fresh data folder whose settings skip the wizard and point the Ollama
// provider at the loopback server; true once its name is on the bus.
bool TestWaylandSway::startApp()
{
    ++m_starts;
    const QString data = m_tmp.filePath(QStringLiteral("data-%1").arg(m_starts));
    QDir().mkpath(data + QStringLiteral("/" BK_BUNDLE_ID));
    QFile settings(data + QStringLiteral("/" BK_BUNDLE_ID "/settings.json"));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    settings.write(R"({"settings": {"onboardingComplete": true, "provider": "ollama", "model": "tinyllama", )"
                   R"("ollamaUrl": ")" +
                   m_ollama.url().toUtf8() + R"("}})");
    settings.close();
    run(QStringLiteral("chown"), {QStringLiteral("-R"), QString::number(SessionUid), data});

    QProcessEnvironment environment = sessionEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    m_appProcess = spawn(m_app, {}, environment, true, QStringLiteral("app-%1").arg(m_starts));
    QDeadlineTimer deadline(Patience);
    while (!appOnBus()) {
        if (deadline.hasExpired() || m_appProcess->state() == QProcess::NotRunning)
            return false;
        QTest::qWait(20);
    }
    return true;
}

void TestWaylandSway::stopApp()
{
    stop(m_appProcess);
    m_appProcess = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(!appOnBus(), 5000);
}

// --------------------------------------------------------------------------------------------------
// The desktop

QList<SwayWindow> TestWaylandSway::windows()
{
    return bk::test::parseSwayTree(
        run(QStringLiteral("swaymsg"), {QStringLiteral("-s"), m_swaySocket, QStringLiteral("-t"),
                                        QStringLiteral("get_tree"), QStringLiteral("-r")}));
}

std::optional<SwayWindow> TestWaylandSway::wev(int output)
{
    const QProcess *process = output == 0 ? m_wev : m_wevOther;
    for (const SwayWindow &window : windows()) {
        if (process && window.pid == process->processId())
            return window;
    }
    return std::nullopt;
}

QImage TestWaylandSway::shoot(const QString &saveAs)
{
    // PPM: PNG encoding of the whole layout would cost grim far more than the capture.
    QImage shot = QImage::fromData(run(QStringLiteral("grim"),
                                       {QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-")}),
                                   "PPM")
                      .convertToFormat(QImage::Format_RGB32);
    if (!saveAs.isEmpty() && !shot.isNull()) {
        const QString path = m_shotDir + QLatin1Char('/') + saveAs + QStringLiteral(".png");
        shot.save(path);
        qInfo("screenshot: %s", qPrintable(path));
    }
    return shot;
}

// The pet at rest on a floor over three looks: walking slowly at most, not falling or being
// thrown, so a click aimed at where it was lands on it.
std::optional<TestWaylandSway::PetAt> TestWaylandSway::restingPet(QImage *shotOut)
{
    std::optional<PetAt> last;
    int resting = 0;
    QDeadlineTimer deadline(Patience);
    while (!deadline.hasExpired()) {
        const QImage shot = shoot();
        const std::optional<PetAt> pet = petAnywhere(shot);
        const bool rests = pet && last && pet->output == last->output &&
                           qAbs(pet->box.bottom() - last->box.bottom()) <= 2 &&
                           qAbs(pet->box.center().x() - last->box.center().x()) <= 10;
        resting = rests ? resting + 1 : 0;
        if (resting == 2) {
            if (shotOut)
                *shotOut = shot;
            return pet;
        }
        last = pet;
        QTest::qWait(150);
    }
    return std::nullopt;
}

// --------------------------------------------------------------------------------------------------
// Input

void TestWaylandSway::readWev()
{
    const QByteArray output = m_wev->readAllStandardOutput();
    QFile log(m_shotDir + QStringLiteral("/wev-events.log"));
    if (!output.isEmpty() && log.open(QIODevice::Append))
        log.write(output);
    m_wevOutput += output;
    qsizetype end;
    while ((end = m_wevOutput.indexOf('\n')) >= 0) {
        const QByteArray line = m_wevOutput.left(end);
        m_wevOutput.remove(0, end + 1);
        if (!line.contains("state: 1 (pressed)"))
            continue;
        if (line.contains("wl_pointer] button:"))
            ++m_wevPressesSeen;
        else if (line.contains("wl_keyboard] key:"))
            ++m_wevKeysSeen;
    }
}

int TestWaylandSway::wevPresses()
{
    readWev();
    return m_wevPressesSeen;
}

int TestWaylandSway::wevKeys()
{
    readWev();
    return m_wevKeysSeen;
}

// wayvnc loses about one quick click in five on this headless seat; a pause after the motion and
// between press and release makes the path itself reliable, so what is lost is lost to the program.
// The pointer glides there in a few steps as a mouse does: sway finds the surface under the pointer
// anew on each motion, and a single jump is a motion a real mouse never makes.
void TestWaylandSway::click(QPoint at)
{
    const int output = Outputs[1].rect.contains(at) ? 1 : 0;
    const QPoint local = at - Outputs[output].rect.topLeft();
    RfbPointer &vnc = *m_vnc[output];
    const QPoint from = m_pointerOutput == output ? m_pointerAt : local;
    constexpr int Steps = 4;
    for (int step = 1; step <= Steps; ++step) {
        const QPoint on = from + (local - from) * step / Steps;
        vnc.pointer(on.x(), on.y(), 0);
        QTest::qWait(15);
    }
    m_pointerOutput = output;
    m_pointerAt = local;
    QTest::qWait(100);
    vnc.pointer(local.x(), local.y(), 1);
    QTest::qWait(60);
    vnc.pointer(local.x(), local.y(), 0);
    QTest::qWait(120);
}

bool TestWaylandSway::clickCounted(QPoint at)
{
    const int before = wevPresses();
    click(at);
    QDeadlineTimer deadline(600);
    while (wevPresses() == before && !deadline.hasExpired())
        QTest::qWait(20);
    return wevPresses() > before;
}

void TestWaylandSway::key(quint32 keysym)
{
    m_vnc[0]->key(keysym, true);
    QTest::qWait(30);
    m_vnc[0]->key(keysym, false);
    QTest::qWait(30);
}

void TestWaylandSway::type(const QByteArray &text)
{
    for (char c : text)
        key(quint32(quint8(c))); // Latin-1 keysyms are the characters themselves
}

bool TestWaylandSway::layoutPointer(const QString &command)
{
    m_layoutPointer->write(command.toUtf8() + '\n');
    QDeadlineTimer deadline(3000);
    while (!m_layoutPointer->canReadLine()) {
        if (deadline.hasExpired() || !m_layoutPointer->waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return m_layoutPointer->readLine().trimmed() == "ok";
}

// --------------------------------------------------------------------------------------------------
// The session

void TestWaylandSway::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("runs as root (sway's session user is made with setpriv): use in-namespace.sh");
    if (qEnvironmentVariable("BK_SWAY_NAMESPACE") != QLatin1String("1"))
        QSKIP("needs its own mount and network namespace: run it through in-namespace.sh");
    for (const char *tool :
         {"sway", "swaymsg", "wayvnc", "grim", "wev", "setpriv", "stdbuf", "dbus-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("needs %1 (packages: sway xwayland grim wev wayvnc dbus)")
                                 .arg(QLatin1String(tool))));
    }
    m_app = qEnvironmentVariable("BK_APP_BINARY");
    QVERIFY2(QFileInfo(m_app).isExecutable(), qPrintable("BK_APP_BINARY is not a program: " + m_app));
    // The program runs as the session user, so every folder on its way must let others through.
    QProcess probe;
    probe.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=%1").arg(SessionUid), QStringLiteral("--regid=%1").arg(SessionUid),
                 QStringLiteral("--clear-groups"), QStringLiteral("test"), QStringLiteral("-x"), m_app});
    QVERIFY2(probe.waitForFinished(5000) && probe.exitCode() == 0,
             qPrintable(QStringLiteral("user %1 cannot run %2 (a folder on its way closed to others?)")
                            .arg(SessionUid)
                            .arg(m_app)));
    QVERIFY(m_tmp.isValid());
    QVERIFY(m_ollama.isListening());
    m_ollama.setResponder([](const bk::LoopbackHttpServer::Request &request) {
        if (request.target == "/api/tags")
            return bk::LoopbackHttpServer::Response::json(R"({"models": [{"name": "tinyllama:latest"}]})");
        return bk::LoopbackHttpServer::Response::json(
            R"({"message": {"role": "assistant", "content": "Sheep like marmalade."}, "done": true})");
    });
    m_shotDir = qEnvironmentVariable("BK_SCREENSHOT_DIR");
    if (m_shotDir.isEmpty()) {
        QTemporaryDir shots(QDir::tempPath() + QStringLiteral("/bk-sway-shots-XXXXXX"));
        shots.setAutoRemove(false);
        m_shotDir = shots.path();
    }
    QDir().mkpath(m_shotDir);

    // The session user's folders; ours stays traversable so it can reach them.
    QFile::setPermissions(m_tmp.path(), QFile::permissions(m_tmp.path()) | QFileDevice::ExeOther);
    m_runtime = m_tmp.filePath(QStringLiteral("runtime"));
    m_home = m_tmp.filePath(QStringLiteral("home"));
    m_rootRuntime = m_tmp.filePath(QStringLiteral("root-runtime"));
    for (const QString &dir : {m_runtime, m_home, m_rootRuntime})
        QVERIFY(QDir().mkpath(dir));
    QFile::setPermissions(m_runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(m_rootRuntime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(::chown(qPrintable(m_runtime), SessionUid, SessionUid) == 0);
    QVERIFY(::chown(qPrintable(m_home), SessionUid, SessionUid) == 0);

    const QString config = m_tmp.filePath(QStringLiteral("sway.config"));
    QFile configFile(config);
    QVERIFY(configFile.open(QIODevice::WriteOnly));
    configFile.write(QStringLiteral("output %1 mode --custom 1920x1080 position 0 0\n"
                                    "output %2 mode --custom 1280x1024 position 1920 56\n"
                                    "xwayland force\n"
                                    "exec sh -c 'echo \"$DISPLAY\" > \"$XDG_RUNTIME_DIR/x11-display\"'\n")
                         .arg(QLatin1String(Outputs[0].name), QLatin1String(Outputs[1].name))
                         .toUtf8());
    configFile.close();

    QProcessEnvironment swayEnvironment = sessionEnvironment();
    swayEnvironment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    swayEnvironment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    swayEnvironment.insert(QStringLiteral("WLR_HEADLESS_OUTPUTS"), QStringLiteral("2"));
    swayEnvironment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    m_sway = spawn(QStringLiteral("sway"), {QStringLiteral("-c"), config}, swayEnvironment, true,
                   QStringLiteral("sway"));

    // Its Wayland socket, its IPC socket and XWayland's display (written by the config's exec).
    QDeadlineTimer deadline(Patience);
    while (m_waylandName.isEmpty() || m_swaySocket.isEmpty() || m_x11Display.isEmpty()) {
        QVERIFY2(!deadline.hasExpired() && m_sway->state() != QProcess::NotRunning,
                 qPrintable("sway did not come up; see " + m_shotDir + QStringLiteral("/sway.log")));
        const QDir runtime(m_runtime);
        for (const QString &entry : runtime.entryList(QDir::System | QDir::Files)) {
            if (entry.startsWith(QLatin1String("wayland-")) && !entry.endsWith(QLatin1String(".lock")))
                m_waylandName = entry;
            else if (entry.startsWith(QLatin1String("sway-ipc.")))
                m_swaySocket = runtime.filePath(entry);
        }
        QFile display(runtime.filePath(QStringLiteral("x11-display")));
        if (display.open(QIODevice::ReadOnly))
            m_x11Display = QString::fromUtf8(display.readAll().trimmed());
        QTest::qWait(50);
    }

    // A session bus the program and we can both use.
    const QString busConfig = m_tmp.filePath(QStringLiteral("bus.conf"));
    QFile busFile(busConfig);
    QVERIFY(busFile.open(QIODevice::WriteOnly));
    const QString busSocket = m_tmp.filePath(QStringLiteral("bus"));
    busFile.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                       "<policy context=\"default\"><allow user=\"*\"/>"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy></busconfig>\n")
            .arg(busSocket)
            .toUtf8());
    busFile.close();
    spawn(QStringLiteral("dbus-daemon"),
          {QStringLiteral("--config-file=") + busConfig, QStringLiteral("--nofork")},
          QProcessEnvironment::systemEnvironment(), false, QStringLiteral("dbus"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(busSocket), 5000);
    m_busAddress = QStringLiteral("unix:path=") + busSocket;
    m_bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(m_busAddress, QStringLiteral("bk-sway-test")));
    QVERIFY(m_bus->isConnected());

    // One wayvnc per output: wayvnc serves one, and its pointer is confined to it.
    for (int i = 0; i < 2; ++i) {
        spawn(QStringLiteral("wayvnc"),
              {QStringLiteral("-o"), QLatin1String(Outputs[i].name), QStringLiteral("127.0.0.1"),
               QString::number(Outputs[i].vncPort)},
              sessionEnvironment(), true, QStringLiteral("wayvnc-%1").arg(i + 1));
    }
    for (int i = 0; i < 2; ++i) {
        QDeadlineTimer vncDeadline(Patience);
        for (m_vnc[i] = std::make_unique<RfbPointer>(); !m_vnc[i]->open(Outputs[i].vncPort);
             m_vnc[i] = std::make_unique<RfbPointer>()) {
            QVERIFY2(!vncDeadline.hasExpired(), qPrintable(m_vnc[i]->error()));
            QTest::qWait(200);
        }
        QCOMPARE(QSize(m_vnc[i]->width(), m_vnc[i]->height()), Outputs[i].rect.size());
    }

    m_layoutPointer = spawn(QStringLiteral(BK_SWAY_LAYOUT_POINTER),
                            {QString::number(Layout.width()), QString::number(Layout.height())},
                            rootEnvironment(), false, QStringLiteral("layout-pointer"));
    QTRY_VERIFY_WITH_TIMEOUT(m_layoutPointer->canReadLine(), 5000);
    QCOMPARE(m_layoutPointer->readLine().trimmed(), QByteArray("ready"));

    // The user's windows: a wev tiled alone on each output's workspace (the pet may walk onto
    // either). The first one's clicks are counted: its stdout is a pipe, so it must flush per line
    // or its counts arrive late. A new window opens on the focused output.
    for (int output : {1, 0}) {
        run(QStringLiteral("swaymsg"), {QStringLiteral("-s"), m_swaySocket, QStringLiteral("focus"),
                                        QStringLiteral("output"), QLatin1String(Outputs[output].name)});
        QProcess *process =
            output == 0
                ? (m_wev = spawn(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("wev")},
                                 sessionEnvironment(), true, QStringLiteral("wev")))
                : (m_wevOther = spawn(QStringLiteral("wev"), {}, sessionEnvironment(), true,
                                      QStringLiteral("wev-other")));
        QVERIFY(process);
        std::optional<SwayWindow> alone;
        QTRY_VERIFY_WITH_TIMEOUT((alone = wev(output)).has_value(), Patience);
        m_wevAlone[output] = *alone;
        QCOMPARE(m_wevAlone[output].output, QLatin1String(Outputs[output].name));
    }
    // Let them draw and sway finish their decorations (a new window's first rect has none), then
    // remember the desktop without the program.
    for (QDeadlineTimer settled(Patience);;) {
        QTest::qWait(300);
        const std::optional<SwayWindow> first = wev(0), other = wev(1);
        QVERIFY(first && other && !settled.hasExpired());
        if (first->rect == m_wevAlone[0].rect && other->rect == m_wevAlone[1].rect)
            break;
        m_wevAlone[0] = *first;
        m_wevAlone[1] = *other;
    }
    m_before = shoot(QStringLiteral("desktop-before"));
    QVERIFY(!m_before.isNull());
    QCOMPARE(m_before.size(), Layout.size());
    QVERIFY2(!findPet(m_before, QImage(m_before.size(), QImage::Format_RGB32), m_before.rect()),
             "the desktop already shows something of the pet's colours");
    qInfo("sway up: %s, X11 %s; %s; %s", qPrintable(m_waylandName), qPrintable(m_x11Display),
          qPrintable(m_wevAlone[0].describe()), qPrintable(m_wevAlone[1].describe()));
}

void TestWaylandSway::cleanupTestCase()
{
    stop(m_appProcess);
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it)
        stop(*it);
    if (m_baseline < 0)
        return;
    int beside = 0;
    int firsts = 0;
    for (int i = 0; i < m_beside.size(); ++i) {
        beside += m_beside[i];
        firsts += m_firstReached[i] ? 1 : 0;
    }
    QStringList perStart;
    for (int b : m_beside)
        perStart << QString::number(b);
    // The pet drawn on both outputs during the run, and carried from one to the other.
    qInfo("RESULT sway overlay-every-output=%s above-windows=%s nothing-tiled=%s "
          "clickthrough-first-click=%d/%d "
          "(per start %s; first click reached %d/%d) (baseline %d/%d) over %d starts menu-typing=%s "
          "keyboard-back-after-menu=%s click-after-menu=%s",
          m_petSeenOn[0] && m_petSeenOn[1] && m_carried ? "yes" : "no", qPrintable(m_above),
          qPrintable(m_untiled), beside, int(m_beside.size()) * ClicksPerRun,
          qPrintable(perStart.join(QLatin1Char(','))), firsts, int(m_firstReached.size()), m_baseline,
          ClicksPerRun, int(m_beside.size()), qPrintable(m_menu), qPrintable(m_keyboardBack),
          qPrintable(m_clickAfterMenu));
}

// --------------------------------------------------------------------------------------------------
// The checks

// Points spread over the upper two thirds of the first output, where wev is and the pet is not.
static QList<QPoint> clickPoints()
{
    QList<QPoint> points;
    for (int y : {200, 450, 700})
        for (int x : {150, 450, 750, 1050, 1350, 1650})
            points << QPoint(x, y);
    return points;
}

// What the injection path alone loses: the same clicks on wev with the program not running.
void TestWaylandSway::baselineClicks()
{
    int reached = 0;
    const QList<QPoint> points = clickPoints();
    for (int i = 0; i < ClicksPerRun; ++i)
        reached += clickCounted(points[(i * 7) % points.size()]) ? 1 : 0;
    m_baseline = reached;
    qInfo("baseline: %d of %d clicks reached wev without the program", reached, ClicksPerRun);
    QVERIFY2(reached >= ClicksPerRun / 2, "the VNC path itself loses most clicks; nothing to compare with");
}

void TestWaylandSway::clicksBesideThePetFromTheFirstClick_data()
{
    QTest::addColumn<int>("start");
    for (int start = 1; start <= Starts; ++start)
        QTest::addRow("start %d", start) << start;
}

// From the first click after the program is up (its name is on the bus), clicks away from the pet
// go to the window below. Each start counts on its own: a program that takes the first clicks of
// a start and lets the later ones through fails here. A start passes when it loses no more clicks
// than the injection path lost with the program not running.
void TestWaylandSway::clicksBesideThePetFromTheFirstClick()
{
    QFETCH(int, start);
    QVERIFY(m_baseline >= 0);
    QVERIFY2(startApp(), "the program's name never appeared on the session bus");
    const QList<QPoint> points = clickPoints();
    QStringList missed;
    int reached = 0;
    bool first = false;
    for (int i = 0, next = start; i < ClicksPerRun; ++i) {
        // Away from the pet wherever it is just now, and from where it may fall to before the
        // click lands (it can still be dropping in).
        const std::optional<QRect> pet = petOn(shoot(), 0);
        QPoint at = points[next++ % points.size()];
        while (pet && pet->adjusted(-200, -200, 200, 500).contains(at))
            at = points[next++ % points.size()];
        const bool got = clickCounted(at);
        reached += got ? 1 : 0;
        if (i == 0)
            first = got;
        if (!got)
            missed << QStringLiteral("#%1 at %2,%3").arg(i + 1).arg(at.x()).arg(at.y());
    }
    shoot(QStringLiteral("start-%1-after-clicks").arg(start));
    const QList<SwayWindow> all = windows();
    stopApp();
    m_beside << reached;
    m_firstReached << first;
    QStringList where;
    for (const SwayWindow &window : all)
        where << window.describe();
    qInfo("start %d: %d of %d clicks beside the pet reached wev (baseline %d); missed: %s; windows: %s",
          start, reached, ClicksPerRun, m_baseline, qPrintable(missed.join(QStringLiteral(", "))),
          qPrintable(where.join(QStringLiteral("; "))));
    // The path's own loss, measured by the baseline, is the only slack.
    QVERIFY2(reached >= m_baseline - (ClicksPerRun - m_baseline),
             qPrintable(
                 QStringLiteral("%1 of %2 clicks reached wev with the program running, %3 without; missed %4")
                     .arg(reached)
                     .arg(ClicksPerRun)
                     .arg(m_baseline)
                     .arg(missed.join(QStringLiteral(", ")))));
}

// The pet is drawn over the user's window on its output, and sway has made no window of the
// program: each wev keeps the whole workspace it had alone.
void TestWaylandSway::petAboveWindowsAndNothingTiled()
{
    QVERIFY2(startApp(), "the program's name never appeared on the session bus");
    QImage shot;
    const std::optional<PetAt> pet = restingPet(&shot);
    shot.save(m_shotDir + QStringLiteral("/above-windows.png"));
    qInfo("screenshot: %s", qPrintable(m_shotDir + QStringLiteral("/above-windows.png")));
    QStringList others, moved;
    qint64 userPids[2] = {0, 0};
    for (int output = 0; output < 2; ++output) {
        const std::optional<SwayWindow> user = wev(output);
        QVERIFY2(user, "a wev window is gone");
        userPids[output] = user->pid;
        if (user->rect != m_wevAlone[output].rect || user->output != m_wevAlone[output].output)
            moved
                << QStringLiteral("%1 (alone: %2)").arg(user->describe(), rectText(m_wevAlone[output].rect));
    }
    for (const SwayWindow &window : windows()) {
        if (window.pid != userPids[0] && window.pid != userPids[1])
            others << window.describe();
    }
    const std::optional<SwayWindow> under = pet ? wev(pet->output) : std::nullopt;
    const bool overWev = pet && under && under->rect.contains(pet->box);
    m_above = overWev ? QStringLiteral("yes") : QStringLiteral("no");
    m_untiled = others.isEmpty() && moved.isEmpty() ? QStringLiteral("yes") : QStringLiteral("no");
    qInfo("pet %s; other windows: %s; wev moved or resized: %s",
          pet ? qPrintable(QStringLiteral("on %1 at %2")
                               .arg(QLatin1String(Outputs[pet->output].name), rectText(pet->box)))
              : "nowhere still",
          others.isEmpty() ? "none" : qPrintable(others.join(QStringLiteral("; "))),
          moved.isEmpty() ? "no" : qPrintable(moved.join(QStringLiteral("; "))));
    QVERIFY2(others.isEmpty(),
             qPrintable("sway made windows of the program: " + others.join(QStringLiteral("; "))));
    QVERIFY2(moved.isEmpty(),
             qPrintable("the user's windows were moved or resized: " + moved.join(QStringLiteral("; "))));
    QVERIFY2(pet, "no pet drawn (or never at rest for three looks)");
    QVERIFY2(
        overWev,
        qPrintable(
            QStringLiteral("the pet (%1) is not drawn over the wev of its output").arg(rectText(pet->box))));
}

// A click on the pet opens the quick menu above it; a word typed and Return reach the chat
// provider. If the field has no keyboard focus on its own, a click on the field (found in a
// screenshot: the first light-grey border line inside the white card) must give it. Escape then
// closes the menu, and the desktop is the user's again: a click on wev and a key reach wev. (sway 1.7
// treats a layer surface with on_demand keyboard interactivity like an exclusive one: it takes the keyboard
// back from every window the user clicks, until the surface asks for none again.)
void TestWaylandSway::menuTakesTypingAndGivesTheKeyboardBack()
{
    m_menu = QStringLiteral("no");
    if (!appOnBus())
        QVERIFY2(startApp(), "the program's name never appeared on the session bus");
    auto whiteAbove = [](const QRect &pet) {
        return QRect(pet.center().x() - 200, pet.top() - 420, 400, 420);
    };
    auto isWhite = [](QRgb rgb) { return (rgb & 0xFFFFFF) == 0xFFFFFF; };
    std::optional<QRect> pet;
    QImage menuShot;
    for (int attempt = 0; attempt < 3 && menuShot.isNull(); ++attempt) {
        const std::optional<PetAt> still = restingPet();
        QVERIFY2(still, "no pet at rest (three looks)");
        pet = still->box;
        click(pet->center());
        QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired()) {
            const QImage shot = shoot();
            if (countChanged(shot, m_before, whiteAbove(*pet), isWhite) > 4000) {
                menuShot = shot;
                break;
            }
            QTest::qWait(100);
        }
    }
    if (menuShot.isNull())
        shoot(QStringLiteral("menu-not-open"));
    QVERIFY2(!menuShot.isNull(), "three clicks on the pet opened no menu above it");
    QTest::qWait(600); // the card springs open; look at it once it stands
    menuShot = shoot(QStringLiteral("menu-open"));

    auto chatArrived = [this](int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            for (const auto &request : m_ollama.requests()) {
                if (request.target == "/api/chat" && request.body.contains(Word))
                    return true;
            }
            QTest::qWait(50);
        }
        return false;
    };
    type(Word);
    key(KeyReturn);
    if (chatArrived(4000)) {
        m_menu = QStringLiteral("yes(focused-on-open)");
        shoot(QStringLiteral("menu-sent"));
        giveKeyboardBack(*pet);
        return;
    }
    qInfo("typing right after the menu opened reached no chat request; clicking the field");

    // The card: the changed white pixels above the pet.
    QRect card;
    const QRect search = whiteAbove(*pet);
    for (int y = search.top(); y <= search.bottom(); ++y)
        for (int x = search.left(); x <= search.right(); ++x)
            if (isWhite(menuShot.pixel(x, y)) && menuShot.pixel(x, y) != m_before.pixel(x, y))
                card |= QRect(x, y, 1, 1);
    QVERIFY2(card.width() > 150, qPrintable("no card found: " + rectText(card)));
    // The field's border: a long run of light grey, below the card's own top border.
    int borderTop = -1, borderBottom = -1;
    for (int y = card.top() + 3; y < card.top() + 120 && borderBottom < 0; ++y) {
        int run = 0, longest = 0;
        for (int x = card.left(); x <= card.right(); ++x) {
            const int grey = qGray(menuShot.pixel(x, y));
            run = grey >= 200 && grey <= 240 ? run + 1 : 0;
            longest = qMax(longest, run);
        }
        if (longest > 120) {
            if (borderTop < 0)
                borderTop = y;
            else if (y - borderTop > 8)
                borderBottom = y;
        }
    }
    const QPoint field(card.left() + 90, borderBottom > 0 ? (borderTop + borderBottom) / 2 : card.top() + 18);
    qInfo("card at %s, field borders at y %d and %d; clicking %d,%d", qPrintable(rectText(card)), borderTop,
          borderBottom, field.x(), field.y());
    click(field);
    type(Word);
    key(KeyReturn);
    const bool arrived = chatArrived(5000);
    shoot(QStringLiteral("menu-after-field-click"));
    if (arrived)
        m_menu = QStringLiteral("yes(after-field-click)");
    QVERIFY2(arrived, "no chat request with the typed word reached the loopback Ollama server");
    giveKeyboardBack(*pet);
}

// The second half of the menu check: Escape closes the menu over `pet`; then wev takes a click
// and the keys.
void TestWaylandSway::giveKeyboardBack(const QRect &pet)
{
    m_keyboardBack = QStringLiteral("no");
    key(KeyEscape);
    const QRect card(pet.center().x() - 200, pet.top() - 420, 400, 420);
    auto isWhite = [](QRgb rgb) { return (rgb & 0xFFFFFF) == 0xFFFFFF; };
    bool closed = false;
    for (QDeadlineTimer deadline(3000); !closed && !deadline.hasExpired(); QTest::qWait(100))
        closed = countChanged(shoot(), m_before, card, isWhite) < 1000;
    QVERIFY2(closed, "Escape did not close the menu");
    // The user clicks a window and types: both reach it. (Where the keyboard goes by itself when
    // the menu lets go depends on sway: the window last focused on the output with the pointer.)
    const QList<QPoint> points = clickPoints();
    QPoint away = points.first();
    for (const QPoint &point : points) {
        if ((point - pet.center()).manhattanLength() > (away - pet.center()).manhattanLength())
            away = point;
    }
    const bool clickReached = clickCounted(away);
    m_clickAfterMenu = clickReached ? QStringLiteral("yes") : QStringLiteral("no");
    const int keysBefore = wevKeys();
    key('q');
    QDeadlineTimer deadline(2000);
    while (wevKeys() == keysBefore && !deadline.hasExpired())
        QTest::qWait(20);
    const bool keyReached = wevKeys() > keysBefore;
    m_keyboardBack = keyReached ? QStringLiteral("yes") : QStringLiteral("no");
    qInfo("after the menu closed: a click on wev at %d,%d reached it: %s; then a key: %s", away.x(), away.y(),
          clickReached ? "yes" : "no", keyReached ? "yes" : "no");
    QVERIFY2(clickReached, "after the menu closed, the first click on wev did not reach it");
    QVERIFY2(keyReached, "after the menu closed, a key typed into the clicked wev did not reach it");
}

// The pet can be on either output: pressed, carried in small steps onto the other output and let
// go there, it is drawn there.
void TestWaylandSway::petCarriedToTheOtherOutput()
{
    // A fresh start: the pet alone, with no menu open from the checks before.
    if (m_appProcess)
        stopApp();
    QVERIFY2(startApp(), "the program's name never appeared on the session bus");
    std::optional<PetAt> pet;
    std::optional<QRect> there;
    int target = 0;
    // A press now and then misses a pet that took a step after its picture was taken (seen about
    // once in six carries); the user would pick it up again, and so does the test, once.
    int attempts = 0;
    for (; attempts < 2 && !there; ++attempts) {
        pet = restingPet();
        QVERIFY2(pet, "no pet at rest (three looks)");
        target = 1 - pet->output;
        const QPoint from = pet->box.center();
        const QPoint to = Outputs[target].rect.topLeft() + QPoint(400, 500);
        QVERIFY(layoutPointer(QStringLiteral("move %1 %2").arg(from.x()).arg(from.y())));
        QTest::qWait(120);
        QVERIFY(layoutPointer(QStringLiteral("press")));
        constexpr int Steps = 40;
        for (int step = 1; step <= Steps; ++step) {
            const QPoint at = from + (to - from) * step / Steps;
            QVERIFY(layoutPointer(QStringLiteral("move %1 %2").arg(at.x()).arg(at.y())));
            QTest::qWait(16);
        }
        QTest::qWait(120);
        QVERIFY(layoutPointer(QStringLiteral("release")));

        QDeadlineTimer deadline(10000);
        while (!there && !deadline.hasExpired()) {
            there = petOn(shoot(), target);
            if (!there)
                QTest::qWait(200);
        }
    }
    qInfo("carries: %d", attempts);
    QTest::qWait(there ? 1500 : 0); // let it land
    const QImage shot = shoot(QStringLiteral("carried-to-%1").arg(QLatin1String(Outputs[target].name)));
    there = petOn(shot, target);
    const std::optional<QRect> left = petOn(shot, pet->output);
    qInfo("carried from %s (%s) towards %s: now on %s at %s, on %s at %s", Outputs[pet->output].name,
          qPrintable(rectText(pet->box)), Outputs[target].name, Outputs[target].name,
          there ? qPrintable(rectText(*there)) : "-", Outputs[pet->output].name,
          left ? qPrintable(rectText(*left)) : "-");
    m_carried = there.has_value();
    QVERIFY2(there, qPrintable(QStringLiteral("the pet was not drawn on %1 after being carried there")
                                   .arg(QLatin1String(Outputs[target].name))));
}

QTEST_GUILESS_MAIN(TestWaylandSway)
#include "tst_wayland_sway.moc"
