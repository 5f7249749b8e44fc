#include "DBusNotifications.h"
#include "DunstHistory.h"
#include "FakeNotifications.h"

#include <QUuid>
#include <QtTest>
#include <memory>

using bk::DBusNotifications;
using bk::Notifications;
using bk::test::dunstHistory;
using bk::test::notificationServiceRunning;
using bk::test::Shown;
using Permission = bk::Notifications::Permission;

class TestNotifications : public QObject {
    Q_OBJECT
private slots:
    void postReachesTheNotificationService();
    void permissionIsGrantedAndAnsweredLater();
    void answerIsDroppedWhenDestroyedFirst();
    void fakeRecordsPostsAndHoldsRequests();
};

void TestNotifications::postReachesTheNotificationService()
{
    if (!notificationServiceRunning())
        QSKIP("needs the test session's notification daemon");
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString title = QStringLiteral("Work session complete! %1").arg(tag);
    const QString body = QStringLiteral("Time for a break. <b>%1</b>").arg(tag);

    DBusNotifications notifications;
    notifications.post(title, body);

    std::optional<Shown> found;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const Shown &s : dunstHistory()) {
                if (s.summary == title)
                    found = s;
            }
            return found.has_value();
        }(),
        15000);
    QCOMPARE(found->app, QStringLiteral("burrowkin"));
    QVERIFY2(found->body.contains(tag), qPrintable(found->body));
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
    notifications->requestPermission([&](Permission) { answered = true; });
    notifications.reset();
    bool laterRan = false;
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
