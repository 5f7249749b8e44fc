// The pomodoro in the overlay: the root's answer to a phase end (the wave, the bubble, the
// notification and the bubble's clear), and the real quick menu offscreen driving a real timer on
// a virtual clock (the main row's timer, the Apps tile, the Pomodoro page and its controls).
#include "FakeHost.h"
#include "FakeNotifications.h"
#include "FrameSource.h"
#include "OverlayLoader.h"
#include "OverlayRoot.h"
#include "PomodoroTimer.h"
#include "RandomSource.h"
#include "VirtualScheduler.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <memory>

Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_RootPlugin)

using namespace bk;
using bk::tools::PomodoroTimer;

namespace {

const QByteArray menuQml = R"(
import QtQuick
import Burrowkin.Shell
import Burrowkin.Chat
Item {
    id: overlay
    required property QtObject timer
    required property FrameSource frames
    property bool menuOpen: true
    QuickMenu {
        objectName: "menu"
        anchors.fill: parent
        frameSource: overlay.frames
        open: overlay.menuOpen
        anchorX: 400
        anchorY: 600
        lastResponse: ""
        isLoading: false
        keyboardEnabled: false
        fireActive: false
        pomodoro: overlay.timer
    }
}
)";

const QColor kIndigo(0x4f, 0x46, 0xe5);
const QColor kGreen(0x16, 0xa3, 0x4a);
const QColor kGrey(0x99, 0x99, 0x99);

struct MenuFixture {
    MenuFixture()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(menuQml, QUrl(QStringLiteral("qrc:/pomodoromenu-test.qml")));
        root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("timer"), QVariant::fromValue(static_cast<QObject *>(&timer))},
             {QStringLiteral("frames"), QVariant::fromValue(&frames)}})));
        if (!root) {
            qWarning() << component.errors();
            return;
        }
        window.resize(800, 900);
        root->setSize(QSizeF(800, 900));
        root->setParentItem(window.contentItem());
        menu = root->findChild<QQuickItem *>(QStringLiteral("menu"));
        window.show();
        // The menu's opening spring comes to rest.
        scheduler.advance(2000);
    }

    bool ready() { return menu && QTest::qWaitForWindowExposed(&window); }

    QQuickItem *item(const QString &name) const { return root->findChild<QQuickItem *>(name); }
    QString text(const QString &name) const { return item(name)->property("text").toString(); }
    QColor color(const QString &name) const { return item(name)->property("color").value<QColor>(); }
    bool shows(const QString &name) const { return item(name) && item(name)->isVisible(); }
    QString page() const { return menu->property("page").toString(); }
    void layOut() { window.grabWindow(); }
    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        layOut();
        const QPoint centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre);
    }
    void openPomodoroPage()
    {
        click(QStringLiteral("appsButton"));
        QCOMPARE(page(), QString("apps"));
        click(QStringLiteral("pomodoroTile"));
        QCOMPARE(page(), QString("pomodoro"));
        layOut();
    }

    VirtualScheduler scheduler;
    QStringList ended;
    PomodoroTimer timer{scheduler, [this](PomodoroTimer::Phase phase) {
                            ended << (phase == PomodoroTimer::Phase::Work ? "work" : "break");
                        }};
    FrameSource frames{scheduler};
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    QQuickItem *menu = nullptr;
};

} // namespace

class PomodoroMenuTest : public QObject {
    Q_OBJECT

private slots:
    // A phase that ends by time or by skip makes the pet wave, shows its bubble and posts its
    // notification; the bubble goes 3000 ms later.
    void thePhaseEndOnTheRoot_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");

        QTest::addRow("work runs out") << "work by time"
                                       << "🎉"
                                       << "Work session complete!"
                                       << "Time for a break.";
        QTest::addRow("work skipped") << "work by skip"
                                      << "🎉"
                                      << "Work session complete!"
                                      << "Time for a break.";
        QTest::addRow("break runs out") << "break by time"
                                        << "💪"
                                        << "Break over!"
                                        << "Time to focus.";
        QTest::addRow("break skipped") << "break by skip"
                                       << "💪"
                                       << "Break over!"
                                       << "Time to focus.";
    }

    void thePhaseEndOnTheRoot()
    {
        QFETCH(QString, ending);
        QFETCH(QString, emoji);
        QFETCH(QString, title);
        QFETCH(QString, body);

        VirtualScheduler scheduler;
        RandomSource random(11);
        FakeNotifications notifications;
        UiServices services{&scheduler, nullptr, &random, &notifications};
        OverlayRoot root(services);
        root.setOverlaySize(QSizeF(1200, 800));
        root.start();
        scheduler.advance(1500); // landed
        PomodoroTimer *timer = root.pomodoro();
        QVERIFY(timer);
        timer->start();
        if (ending.startsWith("break")) {
            timer->skip();
            scheduler.advance(3000);
            notifications.posts.clear();
        }
        QVERIFY(!root.reaction().isValid());

        // The pet stands idle at the moment of the end, so only the root's wave makes it wave.
        if (ending.endsWith("by time")) {
            scheduler.advance(timer->timeLeft() * 1000.0 - 250);
            root.pet()->setState(QStringLiteral("idle"));
            scheduler.advance(250);
        } else {
            root.pet()->setState(QStringLiteral("idle"));
            timer->skip();
        }
        QCOMPARE(timer->phaseName(), QString(ending.startsWith("work") ? "break" : "work"));
        QCOMPARE(root.pet()->stateName(), QString("waving"));
        QCOMPARE(root.reaction().toMap().value("type").toString(), QString("excited"));
        QCOMPARE(root.reaction().toMap().value("emoji").toString(), emoji);
        QCOMPARE(notifications.posts, (QList<FakeNotifications::Post>{{title, body}}));
        scheduler.advance(2999);
        QVERIFY(root.reaction().isValid());
        scheduler.advance(1);
        QVERIFY(!root.reaction().isValid());
    }

    // The timer counts while no menu is open and the root has no view at all.
    void theRootsTimerRunsWithTheMenuClosed()
    {
        VirtualScheduler scheduler;
        FakeNotifications notifications;
        UiServices services;
        services.scheduler = &scheduler;
        services.notifications = &notifications;
        OverlayRoot root(services);
        root.start();
        QCOMPARE(root.modeName(), QString("none"));
        root.pomodoro()->start();
        scheduler.advance(1500 * 1000.0);
        QCOMPARE(root.pomodoro()->phaseName(), QString("break"));
        scheduler.advance(300 * 1000.0);
        QCOMPARE(root.pomodoro()->phaseName(), QString("work"));
        QCOMPARE(notifications.posts.size(), 2);
        QCOMPARE(root.pomodoro()->sessionsCompleted(), 1);
    }

    // The main row's timer and the Apps tile, in each phase, running and paused.
    void mainRowTimerAndTile_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QColor>("color");

        QTest::addRow("idle") << ""
                              << "" << QColor();
        QTest::addRow("work running") << "start"
                                      << "23:59" << kIndigo;
        QTest::addRow("work paused") << "start, pause"
                                     << "23:59" << kIndigo;
        QTest::addRow("break running") << "start, skip"
                                       << "03:59" << kGreen;
        QTest::addRow("break paused") << "start, skip, pause"
                                      << "03:59" << kGreen;
    }

    void mainRowTimerAndTile()
    {
        QFETCH(QString, setup);
        QFETCH(QString, shown);
        QFETCH(QColor, color);
        MenuFixture f;
        QVERIFY(f.ready());
        const QStringList steps = setup.split(", ", Qt::SkipEmptyParts);
        for (const QString &step : steps) {
            if (step == "start")
                f.timer.start();
            else if (step == "skip")
                f.timer.skip();
            else if (step == "pause")
                f.timer.pause();
            if (step != "pause")
                f.scheduler.advance(61.5 * 1000);
        }
        // A paused timer shows the same time however long it waits.
        if (setup.endsWith("pause"))
            f.scheduler.advance(600 * 1000.0);
        f.layOut();

        QCOMPARE(f.shows("pomodoroBadge"), !shown.isEmpty());
        if (!shown.isEmpty()) {
            QCOMPARE(f.text("pomodoroBadge"), shown);
            QCOMPARE(f.item("pomodoroBadge")->property("color").value<QColor>(), color);
            // Between the buttons and the calendar's badge.
            QVERIFY(f.item("pomodoroBadge")->x() > f.item("keyboardButton")->x());
        }
        f.click("appsButton");
        QCOMPARE(f.item("pomodoroTile")->property("description").toString(),
                 shown.isEmpty() ? QString("Focus timer") : shown);
        QCOMPARE(f.item("pomodoroTile")->property("active").toBool(), !shown.isEmpty());
    }

    // The page's buttons drive the timer, and the page follows it.
    void thePageDrivesTheTimer()
    {
        MenuFixture f;
        QVERIFY(f.ready());
        f.openPomodoroPage();
        const auto expectPage = [&](const QString &label, const QColor &labelColor, const QString &time,
                                    const QString &startGlyph, bool skip, const QString &sessions) {
            f.layOut();
            QCOMPARE(f.text("pomodoroPhaseLabel"), label);
            QCOMPARE(f.color("pomodoroPhaseLabel"), labelColor);
            QCOMPARE(f.text("pomodoroTime"), time);
            QCOMPARE(f.item("pomodoroStartPause")->property("glyph").toString(), startGlyph);
            QVERIFY(f.shows("pomodoroReset"));
            QCOMPARE(f.shows("pomodoroSkip"), skip);
            // The controls stand in the middle of the card, with or without skip.
            const auto centreX = [&](const QString &name) {
                QQuickItem *item = f.item(name);
                return item->mapToScene(QPointF(item->width() / 2, 0)).x();
            };
            QVERIFY(qAbs(centreX("pomodoroControls") - centreX("menuCard")) <= 1);
            QCOMPARE(f.shows("pomodoroSessions"), !sessions.isEmpty());
            if (!sessions.isEmpty())
                QCOMPARE(f.text("pomodoroSessions"), sessions);
        };
        expectPage("Ready", kGrey, "25:00", "▶", false, "");

        f.click("pomodoroStartPause");
        QCOMPARE(f.timer.phaseName(), QString("work"));
        QVERIFY(f.timer.isRunning());
        f.scheduler.advance(3000);
        expectPage("Focus", kIndigo, "24:57", "⏸", true, "");

        f.click("pomodoroStartPause");
        QVERIFY(!f.timer.isRunning());
        f.scheduler.advance(60 * 1000);
        expectPage("Focus", kIndigo, "24:57", "▶", true, "");

        f.click("pomodoroSkip");
        QCOMPARE(f.ended, QStringList{"work"});
        expectPage("Break", kGreen, "05:00", "▶", true, "1 session completed");

        f.click("pomodoroStartPause");
        f.click("pomodoroSkip");
        f.click("pomodoroSkip");
        QVERIFY(f.timer.isRunning());
        expectPage("Break", kGreen, "05:00", "⏸", true, "2 sessions completed");

        // Reset goes back to the start and keeps the count.
        f.click("pomodoroReset");
        QVERIFY(!f.timer.isRunning());
        expectPage("Ready", kGrey, "25:00", "▶", false, "2 sessions completed");
        QCOMPARE(f.page(), QString("pomodoro"));
    }

    // A closed menu does not follow the seconds (it would be laid out, and the overlay drawn, for
    // nothing); opened again it shows the time of that moment.
    void aClosedMenuFollowsNothing()
    {
        MenuFixture f;
        QVERIFY(f.ready());
        f.timer.start();
        f.root->setProperty("menuOpen", false);
        f.scheduler.advance(2000);
        QVERIFY(!f.menu->isVisible());
        const QString shownWhenClosed = f.text("pomodoroBadge");
        f.scheduler.advance(60 * 1000);
        QCOMPARE(f.text("pomodoroBadge"), shownWhenClosed);

        f.root->setProperty("menuOpen", true);
        f.scheduler.advance(2000);
        QVERIFY(f.menu->isVisible());
        QCOMPARE(f.text("pomodoroBadge"), QString("23:56"));
    }

    // The overlay hands the root's one timer to the quick menu.
    void theOverlayGivesTheMenuTheRootsTimer()
    {
        QQuickWindow window;
        window.resize(800, 600);
        QQmlEngine engine;
        VirtualScheduler scheduler;
        FakeHost host(&scheduler);
        UiServices services;
        services.scheduler = &scheduler;
        services.host = &host;
        QString error;
        QQuickItem *view = loadOverlay(engine, window, services, &error);
        QVERIFY2(view, qPrintable(error));
        auto *root = view->property("root").value<OverlayRoot *>();
        QVERIFY(root && root->pomodoro());
        auto *menu = view->findChild<QQuickItem *>("quickMenu");
        QVERIFY(menu);
        QCOMPARE(menu->property("pomodoro").value<QObject *>(), root->pomodoro());
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    QGuiApplication app(argc, argv);
    PomodoroMenuTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pomodoromenu.moc"
