// The real executable started while it runs already, seen from outside on the session's X display
// and bus: a second start brings the running one's quick menu up and ends; the Quit option ends the
// running one; a holder of the program's bus name that does not answer keeps no start from showing
// its pet.
#include "OnboardedHome.h"
#include "X11Probe.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace {

constexpr int Patience = 30000;
// The pet may need a few seconds to fall from wherever it appeared.
constexpr int FallTime = 15000;
const QString BusName = QStringLiteral(BK_BUNDLE_ID);

// The cat's fur and its green eyes; the default sheep has none of them.
bool isCatColour(std::uint32_t rgb)
{
    return rgb == 0x4A4A4A || rgb == 0x6B6B6B || rgb == 0x4ADE80;
}

enum class Holder { StoppedFirstStart, NeverAnswering };

// How a start that should end by itself went.
struct Ended {
    bool finished = false;
    int exitCode = -1;
    qint64 ms = 0;
    bool showedWindow = false;
};

} // namespace

Q_DECLARE_METATYPE(Holder)

class TestSecondStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !QDBusConnection::sessionBus().isConnected())
            QSKIP("needs an X display and a session bus (run inside scripts/test-session.sh)");
        QVERIFY(m_x.ok());
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool");
    }

    void init()
    {
        // Nothing of an earlier test may still answer for the program.
        QTRY_VERIFY_WITH_TIMEOUT(!bus()->isServiceRegistered(BusName).value(), Patience);
    }

    void cleanup()
    {
        for (QProcess *process : {&m_first, &m_second, &m_holder}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            ::kill(pid_t(process->processId()), SIGCONT);
            process->kill();
            process->waitForFinished(Patience);
        }
        if (m_other) {
            m_x.destroy(m_other);
            m_other = 0;
        }
    }

    void secondStartOpensTheQuickMenu()
    {
        const xcb_window_t overlay = startFirst();
        QVERIFY(overlay);
        // With no menu open a click in the corner passes through the overlay.
        QTRY_VERIFY_WITH_TIMEOUT(!m_x.inputShapeContains(overlay, 5, 5), Patience);
        // Another application has the keyboard, as when the user starts the program from a launcher.
        m_other = createWindow();
        QTRY_VERIFY_WITH_TIMEOUT(managed(m_other), Patience);
        QCOMPARE(QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(m_other)}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), m_other, Patience);

        const Ended second = runToEnd(m_home, {});
        QVERIFY(second.finished);
        QCOMPARE(second.exitCode, 0);
        QVERIFY2(second.ms < 2000, qPrintable(QString::number(second.ms)));
        QVERIFY(!second.showedWindow);

        // The menu is open: the whole overlay takes the pointer, and the overlay has the keyboard.
        QTRY_VERIFY_WITH_TIMEOUT(m_x.inputShapeContains(overlay, 5, 5), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), overlay, Patience);
        QCOMPARE(m_first.state(), QProcess::Running);
    }

    void quitOptionEndsTheRunningOne()
    {
        QVERIFY(startFirst());
        const QByteArray settings = readFile(m_home.settingsPath());
        QVERIFY(!settings.isEmpty());

        const Ended quitter = runToEnd(m_home, {QStringLiteral("--quit")});
        QVERIFY(quitter.finished);
        QCOMPARE(quitter.exitCode, 0);
        QVERIFY(!quitter.showedWindow);

        QVERIFY(m_first.waitForFinished(Patience));
        QCOMPARE(m_first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_first.exitCode(), 0);
        QCOMPARE(readFile(m_home.settingsPath()), settings);
    }

    void quitOptionWithNothingRunning_data()
    {
        QTest::addColumn<bool>("withBus");
        QTest::addRow("nothing on the bus") << true;
        QTest::addRow("no session bus") << false;
    }
    void quitOptionWithNothingRunning()
    {
        QFETCH(bool, withBus);
        QTemporaryDir runtimeDir;
        QProcessEnvironment environment = m_home.environment();
        if (!withBus) {
            environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
        }
        const QByteArray settings = readFile(m_home.settingsPath());
        const Ended quitter = runToEnd(environment, {QStringLiteral("--quit")});
        QVERIFY(quitter.finished);
        QCOMPARE(quitter.exitCode, 0);
        // The bus says at once that nobody holds the name; there is no answer to wait for.
        QVERIFY2(quitter.ms < 2000, qPrintable(QString::number(quitter.ms)));
        QVERIFY(!quitter.showedWindow);
        QCOMPARE(readFile(m_home.settingsPath()), settings);
    }

    void unansweredHolderKeepsNoStartBack_data()
    {
        QTest::addColumn<Holder>("holder");
        QTest::addRow("a stopped first start") << Holder::StoppedFirstStart;
        QTest::addRow("a program that never answers") << Holder::NeverAnswering;
    }
    void unansweredHolderKeepsNoStartBack()
    {
        QFETCH(Holder, holder);
        if (holder == Holder::StoppedFirstStart) {
            QVERIFY(startFirst());
            QCOMPARE(::kill(pid_t(m_first.processId()), SIGSTOP), 0);
        } else {
            if (QStandardPaths::findExecutable(QStringLiteral("dbus-test-tool")).isEmpty())
                QSKIP("needs dbus-test-tool");
            // It holds the name allowing no replacement and reads nothing sent to it.
            m_holder.start(QStringLiteral("dbus-test-tool"),
                           {QStringLiteral("black-hole"), QStringLiteral("--session"),
                            QStringLiteral("--name=") + BusName, QStringLiteral("--no-read")});
            QTRY_VERIFY_WITH_TIMEOUT(bus()->isServiceRegistered(BusName).value(), Patience);
        }

        // This start has the cat, so its pet is told apart from a stopped first start's sheep.
        const bk::test::OnboardedHome catHome("cat");
        QElapsedTimer sinceStart;
        sinceStart.start();
        start(m_second, catHome.environment(), {});
        QVERIFY(m_second.waitForStarted(Patience));
        while (m_x.clientsOf(m_second.processId()).isEmpty() && m_second.state() == QProcess::Running &&
               sinceStart.elapsed() < Patience)
            QTest::qWait(20);
        const qint64 toWindow = sinceStart.elapsed();
        QCOMPARE(m_second.state(), QProcess::Running);
        QVERIFY(!m_x.clientsOf(m_second.processId()).isEmpty());
        // It waits 2 s for an answer and a start takes well under a second more; one that waited
        // out the bus's own timeout of 25 s, or for ever, fails here.
        QVERIFY2(toWindow < 8000, qPrintable(QString::number(toWindow)));
        QTRY_VERIFY_WITH_TIMEOUT(findPet(isCatColour).has_value(), FallTime);

        if (holder == Holder::StoppedFirstStart) {
            // Back again, the first start finds the name gone and ends: one program is left.
            QCOMPARE(::kill(pid_t(m_first.processId()), SIGCONT), 0);
            QVERIFY(m_first.waitForFinished(Patience));
            QCOMPARE(m_first.exitStatus(), QProcess::NormalExit);
            QCOMPARE(m_first.exitCode(), 0);
        } else {
            // The start waited in the bus's queue for the name and has it once the holder is gone.
            m_holder.kill();
            QVERIFY(m_holder.waitForFinished(Patience));
        }
        QTRY_COMPARE_WITH_TIMEOUT(ownerPid(), quint32(m_second.processId()), Patience);
        const Ended third = runToEnd(m_home, {});
        QVERIFY(third.finished);
        QCOMPARE(third.exitCode, 0);
        QCOMPARE(m_second.state(), QProcess::Running);
    }

private:
    static QDBusConnectionInterface *bus() { return QDBusConnection::sessionBus().interface(); }

    static quint32 ownerPid() { return bus()->servicePid(BusName).value(); }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void start(QProcess &process, QProcessEnvironment environment, const QStringList &arguments)
    {
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(BK_APP_BINARY), arguments);
    }

    // Starts the program in the test's home and returns its overlay once it is the running
    // program: its window is managed and it holds the bus name.
    xcb_window_t startFirst()
    {
        start(m_first, m_home.environment(), {});
        if (!m_first.waitForStarted(Patience))
            return 0;
        QDeadlineTimer deadline(Patience);
        while (!deadline.hasExpired() && m_first.state() == QProcess::Running &&
               (m_x.clientsOf(m_first.processId()).isEmpty() || ownerPid() != quint32(m_first.processId())))
            QTest::qWait(20);
        const auto clients = m_x.clientsOf(m_first.processId());
        return clients.isEmpty() || ownerPid() != quint32(m_first.processId()) ? 0 : clients.front();
    }

    Ended runToEnd(const bk::test::OnboardedHome &home, const QStringList &arguments)
    {
        return runToEnd(home.environment(), arguments);
    }
    Ended runToEnd(const QProcessEnvironment &environment, const QStringList &arguments)
    {
        QProcess process;
        Ended ended;
        QElapsedTimer timer;
        timer.start();
        start(process, environment, arguments);
        if (!process.waitForStarted(Patience))
            return ended;
        const qint64 pid = process.processId();
        while (process.state() == QProcess::Running && timer.elapsed() < Patience) {
            ended.showedWindow = ended.showedWindow || !m_x.clientsOf(pid).isEmpty();
            QTest::qWait(10);
        }
        ended.ms = timer.elapsed();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(Patience);
            return ended;
        }
        ended.finished = process.exitStatus() == QProcess::NormalExit;
        ended.exitCode = process.exitCode();
        return ended;
    }

    xcb_window_t activeWindow()
    {
        const auto active = m_x.items(m_x.root(), "_NET_ACTIVE_WINDOW");
        return active.empty() ? 0 : active.front();
    }

    bool managed(xcb_window_t window)
    {
        const auto list = m_x.items(m_x.root(), "_NET_CLIENT_LIST");
        return std::find(list.begin(), list.end(), window) != list.end();
    }

    // An ordinary application window of another client.
    xcb_window_t createWindow()
    {
        xcb_connection_t *c = m_x.connection();
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, m_x.root(), 600, 300, 400, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char name[] = "burrowkin-other-window";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof name - 1, name);
        xcb_map_window(c, window);
        xcb_flush(c);
        return window;
    }

    // The bounding box of the pet's colours on the screen.
    std::optional<QRect> findPet(bool (*isColour)(std::uint32_t))
    {
        const QImage image = m_x.screen();
        QRect box;
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (isColour(line[x] & 0xFFFFFF)) {
                    box |= QRect(x, y, 1, 1);
                    ++count;
                }
            }
        }
        if (count < 20 || box.width() > 200 || box.height() > 200)
            return std::nullopt;
        return box;
    }

    X11Probe m_x;
    bk::test::OnboardedHome m_home;
    QProcess m_first;
    QProcess m_second;
    QProcess m_holder;
    xcb_window_t m_other = 0;
};

QTEST_GUILESS_MAIN(TestSecondStart)
#include "tst_second_start.moc"
