// SingleInstance on the session bus, under names of this test's own: what a start decides with
// the name free, held by a running program that answers, by one that hangs and by one that never
// answers; what the running one does with the freedesktop Application calls; the Quit option's ask.
#include "SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QElapsedTimer>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>

using app_lib::SingleInstance;
using namespace std::chrono_literals;

namespace {

constexpr auto Patience = 500ms;

// A running program: a SingleInstance with a bus connection and a thread of its own, so that the
// test's thread can block in a call on it. hang() keeps that thread busy, as a stopped process is,
// until resume().
class Running {
public:
    explicit Running(const QString &name)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QUuid::createUuid().toString()))
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        inThread([this, name] {
            m_instance = std::make_unique<SingleInstance>(m_bus, name);
            m_role = m_instance->claim(2s);
            m_instance->setActivationHandler([this] { ++activations; });
            QObject::connect(m_instance.get(), &SingleInstance::quitRequested, [this] { ++quits; });
            QObject::connect(m_instance.get(), &SingleInstance::replaced, [this] { ++replaced; });
        });
    }
    ~Running()
    {
        resume();
        inThread([this] { m_instance.reset(); });
        m_thread.quit();
        m_thread.wait();
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    SingleInstance::Role role() const { return m_role; }
    QString uniqueName() const { return m_bus.baseService(); }

    void hang()
    {
        QMetaObject::invokeMethod(&m_context, [this] { m_release.acquire(); });
        m_hung = true;
    }
    void resume()
    {
        if (std::exchange(m_hung, false))
            m_release.release();
    }

    std::atomic<int> activations = 0;
    std::atomic<int> quits = 0;
    std::atomic<int> replaced = 0;

private:
    template <typename F> void inThread(F work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }

    QDBusConnection m_bus;
    QThread m_thread;
    QObject m_context;
    QSemaphore m_release;
    bool m_hung = false;
    std::unique_ptr<SingleInstance> m_instance;
    SingleInstance::Role m_role = SingleInstance::Role::Alone;
};

// A program that holds the name, allows no replacement and never reads what is sent to it.
class BlackHole {
public:
    explicit BlackHole(const QString &name)
    {
        m_process.start(QStringLiteral("dbus-test-tool"),
                        {QStringLiteral("black-hole"), QStringLiteral("--session"),
                         QStringLiteral("--name=") + name, QStringLiteral("--no-read")});
    }
    ~BlackHole() { stop(); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
};

enum class Holder { Nobody, Answering, Hung, NeverAnswering };

} // namespace

Q_DECLARE_METATYPE(SingleInstance::Role)
Q_DECLARE_METATYPE(Holder)

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a session bus (run inside scripts/test-session.sh)");
    }

    void claimDecides_data()
    {
        QTest::addColumn<Holder>("holder");
        QTest::addColumn<SingleInstance::Role>("role");
        QTest::addColumn<bool>("oursAfter");
        QTest::addRow("free name") << Holder::Nobody << SingleInstance::Role::Primary << true;
        QTest::addRow("a running one answers")
            << Holder::Answering << SingleInstance::Role::Forwarded << false;
        QTest::addRow("a hung one is replaced") << Holder::Hung << SingleInstance::Role::TakingOver << true;
        // It allowed no replacement: the name stays with it, the start runs all the same.
        QTest::addRow("one that never answers keeps the name")
            << Holder::NeverAnswering << SingleInstance::Role::TakingOver << false;
    }
    void claimDecides()
    {
        QFETCH(Holder, holder);
        QFETCH(SingleInstance::Role, role);
        QFETCH(bool, oursAfter);
        const QString name = uniqueName();
        std::unique_ptr<Running> running;
        std::unique_ptr<BlackHole> blackHole;
        if (holder == Holder::Answering || holder == Holder::Hung) {
            running = std::make_unique<Running>(name);
            QCOMPARE(running->role(), SingleInstance::Role::Primary);
            if (holder == Holder::Hung)
                running->hang();
        } else if (holder == Holder::NeverAnswering) {
            if (QStandardPaths::findExecutable(QStringLiteral("dbus-test-tool")).isEmpty())
                QSKIP("needs dbus-test-tool");
            blackHole = std::make_unique<BlackHole>(name);
        }
        if (holder != Holder::Nobody)
            QTRY_VERIFY(bus().interface()->isServiceRegistered(name).value());
        const QString holderOwner = ownerOf(name);

        SingleInstance instance(bus(), name);
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(instance.claim(Patience), role);
        // A holder that is not answering is waited for as long as patience lasts, and no longer.
        if (holder == Holder::Hung || holder == Holder::NeverAnswering) {
            QVERIFY2(waited.elapsed() >= 400, qPrintable(QString::number(waited.elapsed())));
            QVERIFY2(waited.elapsed() < 1500, qPrintable(QString::number(waited.elapsed())));
        }
        if (oursAfter)
            QTRY_COMPARE(ownerOf(name), bus().baseService());
        else
            QCOMPARE(ownerOf(name), holderOwner);
        if (holder == Holder::Answering)
            QTRY_COMPARE(running->activations.load(), 1);
        if (role == SingleInstance::Role::Primary) {
            // Reachable at the path desktops derive from the name, '-' as '_'.
            const QString path = QStringLiteral("/io/burrowkin/companion/test_%1_%2")
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(m_names);
            QDBusMessage introspect = QDBusMessage::createMethodCall(
                name, path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                QStringLiteral("Introspect"));
            const QDBusPendingReply<QString> xml = otherBus().asyncCall(introspect);
            QTRY_VERIFY(xml.isFinished());
            QVERIFY2(xml.value().contains(QStringLiteral("<interface name=\"org.freedesktop.Application\">")),
                     qPrintable(xml.error().message()));
        }
        if (holder == Holder::Hung) {
            // Back from its hang, the old one learns the name has gone.
            running->resume();
            QTRY_COMPARE(running->replaced.load(), 1);
        }
        if (holder == Holder::NeverAnswering) {
            // The start waited in the queue and has the name once the holder is gone.
            blackHole->stop();
            QTRY_COMPARE(ownerOf(name), bus().baseService());
        }
    }

    void noBusMeansAlone()
    {
        SingleInstance instance(QDBusConnection(QStringLiteral("never connected")), uniqueName());
        QCOMPARE(instance.claim(Patience), SingleInstance::Role::Alone);
        QVERIFY(!SingleInstance::askToQuit(QDBusConnection(QStringLiteral("never connected")), uniqueName(),
                                           Patience));
    }

    // Calls that arrive before the program can run an activation (its window is not made yet)
    // are kept for it rather than lost.
    void activationsWaitForTheirHandler()
    {
        const QString name = uniqueName();
        SingleInstance instance(bus(), name);
        QCOMPARE(instance.claim(Patience), SingleInstance::Role::Primary);
        QVERIFY(answered(call(name, QStringLiteral("Activate"), {QVariantMap()})).isEmpty());
        QVERIFY(answered(call(name, QStringLiteral("Open"), {QStringList{"file:///x"}, QVariantMap()}))
                    .isEmpty());
        int activations = 0;
        instance.setActivationHandler([&] { ++activations; });
        QCOMPARE(activations, 1);
        QVERIFY(answered(call(name, QStringLiteral("Open"), {QStringList(), QVariantMap()})).isEmpty());
        QCOMPARE(activations, 2);
    }

    void actions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("quits");
        QTest::addRow("quit") << "quit" << QString() << 1;
        QTest::addRow("an unknown action") << "new-window"
                                           << "org.freedesktop.DBus.Error.InvalidArgs" << 0;
        QTest::addRow("quit in the wrong case") << "Quit"
                                                << "org.freedesktop.DBus.Error.InvalidArgs" << 0;
    }
    void actions()
    {
        QFETCH(QString, action);
        QFETCH(QString, error);
        QFETCH(int, quits);
        const QString name = uniqueName();
        SingleInstance instance(bus(), name);
        QCOMPARE(instance.claim(Patience), SingleInstance::Role::Primary);
        int quitRequests = 0;
        connect(&instance, &SingleInstance::quitRequested, this, [&] { ++quitRequests; });
        int activations = 0;
        instance.setActivationHandler([&] { ++activations; });

        QCOMPARE(
            answered(call(name, QStringLiteral("ActivateAction"), {action, QVariantList(), QVariantMap()})),
            error);
        QCOMPARE(quitRequests, quits);
        QCOMPARE(activations, 0);
    }

    void askToQuit_data()
    {
        QTest::addColumn<Holder>("holder");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("longestWait");
        // With nothing running the bus says so at once: the ask does not wait out its patience.
        QTest::addRow("a running one") << Holder::Answering << true << 1500;
        QTest::addRow("nothing running") << Holder::Nobody << false << 300;
        QTest::addRow("a hung one") << Holder::Hung << false << 1500;
    }
    void askToQuit()
    {
        QFETCH(Holder, holder);
        QFETCH(bool, answered);
        QFETCH(int, longestWait);
        const QString name = uniqueName();
        std::unique_ptr<Running> running;
        if (holder != Holder::Nobody)
            running = std::make_unique<Running>(name);
        if (holder == Holder::Hung)
            running->hang();
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(SingleInstance::askToQuit(bus(), name, Patience), answered);
        QVERIFY2(waited.elapsed() < longestWait, qPrintable(QString::number(waited.elapsed())));
        if (running) {
            running->resume();
            QTRY_COMPARE(running->quits.load(), 1);
        }
    }

private:
    static QDBusConnection bus() { return QDBusConnection::sessionBus(); }

    // A second connection, as another process has: the test's thread answers for `bus()` while
    // it waits for the reply.
    static QDBusConnection otherBus()
    {
        static QDBusConnection other =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
        return other;
    }

    // A fresh name for each case, so that nothing one leaves behind meets the next.
    QString uniqueName()
    {
        return QStringLiteral("io.burrowkin.companion.test-%1-%2")
            .arg(QCoreApplication::applicationPid())
            .arg(++m_names);
    }

    QString ownerOf(const QString &name) { return bus().interface()->serviceOwner(name).value(); }

    static QDBusPendingCall call(const QString &name, const QString &method, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            name, SingleInstance::objectPath(name), QStringLiteral("org.freedesktop.Application"), method);
        message.setArguments(arguments);
        return otherBus().asyncCall(message, 5000);
    }

    // The error name of the answer, empty for a reply; waits for it with the event loop running.
    static QString answered(QDBusPendingCall pending)
    {
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 5000))
            return QStringLiteral("no answer");
        return pending.isError() ? pending.error().name() : QString();
    }

    int m_names = 0;
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
