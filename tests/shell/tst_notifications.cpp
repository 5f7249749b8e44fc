/*
 * Checks what a posted notification turns into on the receiving side, and how permission requests
 * are answered. Posts go to the session's real daemon, to a server object on a private bus, to a
 * bus where nobody owns the service, or to no bus at all. Posts and answers arrive through the
 * event loop, so the tests spin it or make an ordered round trip before they look. Where a daemon
 * is needed and absent, the test is skipped rather than failed.
 */
#include "DBusNotifications.h"
#include "DunstHistory.h"
#include "FakeNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <memory>

using bk::DBusNotifications;
using bk::Notifications;
using bk::test::dunstHistory;
using bk::test::notificationServiceRunning;
using bk::test::Shown;
using Permission = bk::Notifications::Permission;

namespace {

// A bus of our own with nothing on it and nothing to start on demand (no service folders), so a
// call to the notification service finds no one unless a test registers one.
class PrivateBus {
public:
    // Every failure on the way leaves m_address empty, which is what running() reports. The daemon
    // picks its own socket inside the temporary folder, so the address has to be read back from
    // its output.
    PrivateBus()
    {
        if (!m_dir.isValid())
            return;
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        // The same policy as the desktop's session bus, without its service folders.
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\">"
                                  "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                       .arg(m_dir.path())
                       .toUtf8());
        // Closing flushes the buffered text; the daemon reads the file as soon as it starts.
        file.close();
        // With --nofork the daemon stays the direct child of m_daemon, so kill() in the destructor
        // reaches it.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address")});
        // Blocks for the printed address, since no event loop runs here. The line ends in a
        // newline, which trimmed() removes before the text is used as an address.
        if (m_daemon.waitForStarted(10000) && m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    // Qt keeps named connections in a table for the whole process, so each name is released here
    // before its bus goes away. Waiting for the exit lets the process end before its QProcess and
    // folder are destroyed.
    ~PrivateBus()
    {
        for (const QString &name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }
    bool running() const { return !m_address.isEmpty(); }
    // The name must be new within the process: for a name already in use Qt hands back the
    // existing connection and ignores the address.
    QDBusConnection connect(const QString &name)
    {
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    // Declared before the process so that it is destroyed after it: the folder holds the daemon's
    // configuration and socket.
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

} // namespace

// Stands in for the desktop's notification server and keeps what it was sent.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Notify() fills this by position, so the field order must match the list there.
    struct Call {
        QString app;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
        int timeout = 0;
    };
    QList<Call> calls;

public slots:
    // QtDBus finds the slot by its name and argument types, so the unused parameters have to stay.
    // The returned id is the number of calls so far: 1 for the first, 2 for the second.
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(replaces);
        Q_UNUSED(actions);
        calls.append({app, icon, summary, body, hints, timeout});
        return static_cast<uint>(calls.size());
    }
};

class TestNotifications : public QObject {
    Q_OBJECT
private slots:
    void postReachesTheNotificationService();
    void postNamesTheProgramAndItsIcon();
    void postWithoutTheServiceIsDropped_data();
    void postWithoutTheServiceIsDropped();
    void permissionIsGrantedAndAnsweredLater();
    void answerIsDroppedWhenDestroyedFirst();
    void fakeRecordsPostsAndHoldsRequests();
};

void TestNotifications::postReachesTheNotificationService()
{
    if (!notificationServiceRunning())
        QSKIP("needs the test session's notification daemon");
    // A fresh tag in the title keeps entries of earlier runs and other programs from matching.
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString title = QStringLiteral("Work session complete! %1").arg(tag);
    const QString body = QStringLiteral("Time for a break. <b>%1</b>").arg(tag);

    DBusNotifications notifications;
    notifications.post(title, body);

    std::optional<Shown> found;
    // The macro evaluates its expression again on each try, so the lambda reads the history anew
    // until the title turns up or 15 s are over.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const Shown &s : dunstHistory()) {
                if (s.summary == title)
                    found = s;
            }
            return found.has_value();
        }(),
        15000);
    QCOMPARE(found->app, QStringLiteral("Burrowkin"));
    // Looks for the tag alone, so the result does not hang on how the history stores the markup
    // around it.
    QVERIFY2(found->body.contains(tag), qPrintable(found->body));
}

void TestNotifications::postNamesTheProgramAndItsIcon()
{
    PrivateBus bus;
    if (!bus.running())
        QSKIP("needs dbus-daemon");
    NotificationServer server;
    QDBusConnection serverSide = bus.connect(QStringLiteral("server"));
    // Name and object must both be in place before the post, or the call would find no one. The
    // interface name comes from the class info on NotificationServer.
    QVERIFY(serverSide.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QVERIFY(serverSide.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                      QDBusConnection::ExportAllSlots));

    // Client and server are two connections in one process and thread, so the call is delivered
    // while the wait below spins the event loop.
    DBusNotifications notifications(bus.connect(QStringLiteral("client")));
    notifications.post(QStringLiteral("Break over!"), QStringLiteral("Time to focus."));
    QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1, 10000);
    // The reference points into the list and holds as long as no further call is appended.
    const NotificationServer::Call &call = server.calls.first();
    QCOMPARE(call.app, QStringLiteral("Burrowkin"));
    QCOMPARE(call.icon, QStringLiteral("io.burrowkin.companion"));
    QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("io.burrowkin.companion"));
    QCOMPARE(call.summary, QStringLiteral("Break over!"));
    QCOMPARE(call.body, QStringLiteral("Time to focus."));
    // In the notification protocol, -1 leaves the display time to the server.
    QCOMPARE(call.timeout, -1);
}

void TestNotifications::postWithoutTheServiceIsDropped_data()
{
    QTest::addColumn<bool>("withBus");
    QTest::addRow("a bus without the service") << true;
    QTest::addRow("no bus at all") << false;
}

void TestNotifications::postWithoutTheServiceIsDropped()
{
    QFETCH(bool, withBus);
    PrivateBus bus;
    if (withBus && !bus.running())
        QSKIP("needs dbus-daemon");
    // Connecting to a path that does not exist still yields a connection object, one that is not
    // connected.
    QDBusConnection connection =
        withBus ? bus.connect(QStringLiteral("lonely"))
                : QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                QStringLiteral("nobus"));
    QCOMPARE(connection.isConnected(), withBus);
    // Not a word: no warning from us or from Qt about the call that found no one.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    // Built after the warning check is set, so its constructor is covered as well as the post.
    DBusNotifications notifications(connection);
    notifications.post(QStringLiteral("Work session complete!"), QStringLiteral("Time for a break."));
    if (withBus) {
        // The bus answers in order: once this call is back, so is the post's error, and it has
        // been handled.
        QVERIFY(connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).value());
        // Confirms what this row rests on: nobody owns the service name on this bus.
        QVERIFY(!connection.interface()
                     ->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"))
                     .value());
    }
    // Two rounds, so that what a handler queues during the first is handled too.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // PrivateBus releases the names it handed out; this one was opened without it.
    if (!withBus)
        QDBusConnection::disconnectFromBus(QStringLiteral("nobus"));
}

void TestNotifications::permissionIsGrantedAndAnsweredLater()
{
    DBusNotifications notifications;
    QCOMPARE(notifications.permission(), Permission::Granted);
    std::optional<Permission> answer;
    notifications.requestPermission([&](Permission p) { answer = p; });
    QVERIFY(!answer); // never from inside the call
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(*answer, Permission::Granted);
}

void TestNotifications::answerIsDroppedWhenDestroyedFirst()
{
    bool answered = false;
    auto notifications = std::make_unique<DBusNotifications>();
    // The flag is captured by reference and outlives the request, so a late answer could still be
    // recorded.
    notifications->requestPermission([&](Permission) { answered = true; });
    notifications.reset();
    bool laterRan = false;
    // Queued after the request, for the same thread. Once this marker has run, an answer queued by
    // the request would have run before it.
    QMetaObject::invokeMethod(
        this, [&] { laterRan = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(laterRan);
    QVERIFY(!answered);
}

void TestNotifications::fakeRecordsPostsAndHoldsRequests()
{
    bk::FakeNotifications fake;
    QCOMPARE(fake.permission(), Permission::Undecided);
    fake.post("a", "b");
    QCOMPARE(fake.posts, (QList<bk::FakeNotifications::Post>{{"a", "b"}}));

    // Two requests are held at once, so a single answer has to reach both callbacks, become the
    // current permission and leave nothing pending.
    QList<Permission> answers;
    fake.requestPermission([&](Permission p) { answers << p; });
    fake.requestPermission([&](Permission p) { answers << p; });
    QCOMPARE(fake.permissionRequests, 2);
    QVERIFY(answers.isEmpty());
    fake.answerPermission(Permission::Denied);
    QCOMPARE(answers, (QList<Permission>{Permission::Denied, Permission::Denied}));
    QCOMPARE(fake.permission(), Permission::Denied);
    QCOMPARE(fake.pendingPermissionRequests(), 0);
}

QTEST_GUILESS_MAIN(TestNotifications)
#include "tst_notifications.moc"
