/*
 * Exercises the overlay's root object from its bare mode changes up to the loaded QML scene. Tests
 * call the root's callbacks or play the desktop through fakes for the host, notifications and
 * active window, then move a virtual clock and read the root, the pet and the recorded calls.
 * Timers and frames depend on that clock, so exact milliseconds can be checked; settings files and
 * the loading of views need the real event loop and are waited for with retries. Services are
 * handed to the root as plain pointers and have to outlive it, which is why they are declared
 * first.
 */
#include "DBusNotifications.h"
#include "DunstHistory.h"
#include "FakeActiveWindowWatch.h"
#include "FakeHost.h"
#include "FakeNotifications.h"
#include "MemorySecretStore.h"
#include "OnboardedHome.h"
#include "OverlayLoader.h"
#include "OverlayRoot.h"
#include "RandomSource.h"
#include "ScreenLayoutWatch.h"
#include "VirtualScheduler.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <memory>

// Statically linked QML plugins have to be named in the executable, or the linker leaves them out
// and the overlay's imports fail when it is loaded.
Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_RootPlugin)

using namespace bk;

namespace {

// Drives the root through one of its callbacks by name.
void send(OverlayRoot &root, const QString &event)
{
    // The names are those used in the event columns of the data tables. A name without a branch
    // ends in QFAIL, so a misspelt event cannot pass as one that changes nothing.
    if (event == "petClick")
        root.petClicked();
    else if (event == "openSettings")
        root.openSettings();
    else if (event == "expandChat")
        root.expandChat();
    else if (event == "closePanel")
        root.closePanel();
    else if (event == "closeSettings")
        root.closeSettings();
    else if (event == "fire")
        root.lightFire();
    else if (event == "dismissMenu")
        root.dismissMenu();
    else if (event == "escape")
        root.escapePressed();
    else if (event == "openQuickMenu")
        root.openQuickMenu();
    else if (event == "keyboard")
        root.toggleKeyboard();
    else
        QFAIL(qPrintable("unknown event " + event));
}

// A folder nothing can be written into, not even by root (the test session may run as root, where
// permission bits do not count, so the folder is also made immutable where the file system can).
class UnwritableFolder {
public:
    // The order counts: the folder must exist before its permissions can change, and the immutable
    // flag comes last because it would block that change. The result of chattr is not looked at,
    // as it may be missing or not allowed; unwritable() tells whether the lock holds.
    explicit UnwritableFolder(const QString &path) : m_path(path)
    {
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path});
    }
    // Lifts the lock so that the surrounding temporary folder can be deleted. For that, this
    // object has to be declared after the QTemporaryDir and so be destroyed before it.
    ~UnwritableFolder() { makeWritable(); }
    // Undoes the constructor's steps in reverse, as permissions cannot be changed while the folder
    // is immutable. Calling it again, as the destructor does after an explicit call, changes
    // nothing more.
    void makeWritable()
    {
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        QFile::setPermissions(m_path,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    bool unwritable() const
    {
        // Tries a real write instead of reading the permission bits, which say nothing for root. A
        // probe that does open is removed again, so the folder is left as it was.
        QFile probe(m_path + QStringLiteral("/probe"));
        const bool opened = probe.open(QIODevice::WriteOnly);
        if (opened)
            probe.remove();
        return !opened;
    }

private:
    QString m_path;
};

// A file that cannot be opened gives an empty array, the same as an empty file; a caller that
// parses the result fails on either.
QByteArray readFile(const QString &path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// The root in its overlay window on the virtual clock, a pet landed in it, and the desktop's active
// window played by the test.
struct Desk {
    Desk()
    {
        // The positions are scheduler, host, random source and notifications. There is no host
        // here, so the desktop reaches the root only through the active window watch.
        UiServices services{&scheduler, nullptr, &random, &notifications};
        services.activeWindowWatch = &watch;
        // A work session of one minute, so that the pomodoro test can finish one with a short
        // advance.
        services.pomodoroWorkSeconds = 60;
        root = std::make_unique<OverlayRoot>(services);
        // The window takes the size of its screen, so the overlay size given to the root agrees
        // with the frames that monitor() returns for comparison.
        window.resize(monitor().size());
        window.show();
        // There is no QML view in this setup. The root gets only the window, which it hides and
        // shows, and gets it before start().
        root->attachView(nullptr, &window);
        root->setOverlaySize(QSizeF(monitor().size()));
        root->start();
        scheduler.advance(1900); // landed and settled, before the first action
    }

    // The pet's monitor: the overlay covers its screen, at the origin.
    QRect monitor() const { return window.screen()->geometry(); }

    void setHideOverFullScreen(bool hide)
    {
        // Takes the same way as the settings panel: the whole record is read, one entry changed
        // and all of it saved, so the other settings keep their values.
        QVariantMap record = root->settingsMap();
        record["hideOverFullScreen"] = hide;
        root->saveSettings(record);
    }

    // The pet walks across the overlay, which takes display frames.
    void walk()
    {
        // Heads for the far side, so there is always distance left to cover. On a monitor 800
        // wide, a pet at 300 walks to 750 and one at 600 walks to 50. After 100 ms it is still
        // under way.
        root->pet()->walkTo(root->pet()->position().x() < monitor().width() / 2.0 ? monitor().width() - 50
                                                                                  : 50);
        scheduler.advance(100);
    }

    // Whether the pet moves over the next half second.
    bool petMoves()
    {
        // Compares the exact position before and after, so this moves the clock by half a second
        // each time it is called.
        const QPointF before = root->pet()->position();
        scheduler.advance(500);
        return root->pet()->position() != before;
    }

    // Declared in this order so that the root, which comes last, is destroyed first, while the
    // clock, fakes and window it points to still exist.
    VirtualScheduler scheduler;
    RandomSource random{5};
    FakeNotifications notifications;
    FakeActiveWindowWatch watch;
    QQuickWindow window;
    std::unique_ptr<OverlayRoot> root;
};

} // namespace

// Many tests come as a pair, a _data slot with the rows and a slot of the same name that runs once
// for each of them with a new root.
class OverlayRootTest : public QObject {
    Q_OBJECT

private slots:
    // Each row is a sequence of events from a fresh start and the mode it ends in. Events that
    // must be ignored have rows too; there the expected mode is the one already reached.
    void modeTransitions_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("mode");

        QTest::addRow("start") << QStringList{} << "none";
        QTest::addRow("click opens the quick menu") << QStringList{"petClick"} << "toolbar";
        QTest::addRow("second click closes it") << QStringList{"petClick", "petClick"} << "none";
        QTest::addRow("quick menu to settings") << QStringList{"petClick", "openSettings"} << "settings";
        QTest::addRow("quick menu to chat") << QStringList{"petClick", "expandChat"} << "panel";
        // Closing the chat leads one step back, while leaving the settings leads to the chat, even
        // if it was not open before.
        QTest::addRow("chat closes to the quick menu")
            << QStringList{"petClick", "expandChat", "closePanel"} << "toolbar";
        QTest::addRow("chat to settings")
            << QStringList{"petClick", "expandChat", "openSettings"} << "settings";
        QTest::addRow("settings close opens the chat")
            << QStringList{"petClick", "openSettings", "closeSettings"} << "panel";
        QTest::addRow("click on the chat closes everything")
            << QStringList{"petClick", "expandChat", "petClick"} << "none";
        QTest::addRow("click on settings closes everything")
            << QStringList{"petClick", "openSettings", "petClick"} << "none";
        QTest::addRow("fire closes the quick menu") << QStringList{"petClick", "fire"} << "none";
        // Settings and chat are entered from an open menu only, so the same event gives different
        // results depending on the mode it meets.
        QTest::addRow("settings are not reachable with nothing open")
            << QStringList{"openSettings"} << "none";
        QTest::addRow("chat is not reachable from settings")
            << QStringList{"petClick", "openSettings", "expandChat"} << "settings";
        QTest::addRow("closing a panel that is not open")
            << QStringList{"petClick", "closePanel"} << "toolbar";
        QTest::addRow("a click beside the quick menu closes it")
            << QStringList{"petClick", "dismissMenu"} << "none";
        QTest::addRow("a click beside the chat panel does not")
            << QStringList{"petClick", "expandChat", "dismissMenu"} << "panel";
        QTest::addRow("escape closes the quick menu") << QStringList{"petClick", "escape"} << "none";
        QTest::addRow("escape closes the chat as its close button")
            << QStringList{"petClick", "expandChat", "escape"} << "toolbar";
        QTest::addRow("escape leaves the settings to their buttons")
            << QStringList{"petClick", "openSettings", "escape"} << "settings";
        QTest::addRow("coming forward opens the quick menu") << QStringList{"openQuickMenu"} << "toolbar";
        QTest::addRow("coming forward twice does not toggle")
            << QStringList{"openQuickMenu", "openQuickMenu"} << "toolbar";
        QTest::addRow("coming forward keeps the chat")
            << QStringList{"petClick", "expandChat", "openQuickMenu"} << "panel";
        QTest::addRow("coming forward keeps the settings")
            << QStringList{"petClick", "openSettings", "openQuickMenu"} << "settings";
        QTest::addRow("the menu opened by coming forward closes with a click")
            << QStringList{"openQuickMenu", "petClick"} << "none";
    }

    void modeTransitions()
    {
        QFETCH(QStringList, events);
        QFETCH(QString, mode);
        // With every service left null, what is tested is the mode logic alone, and it must cope
        // without a clock or a host.
        OverlayRoot root(UiServices{});
        for (const QString &e : events)
            send(root, e);
        QCOMPARE(root.modeName(), mode);
        // Every mode except none counts as an open menu.
        QCOMPARE(root.menuOpen(), mode != "none");
    }

    void transitionTableCoversOnboarding()
    {
        // The transition function is asked directly, because the named events above have none for
        // onboarding. It returns an empty optional where an event means nothing in a mode, which
        // is different from a transition to None.
        QCOMPARE(nextOverlayMode(OverlayMode::None, OverlayEvent::OnboardingNeeded), OverlayMode::Onboarding);
        QCOMPARE(nextOverlayMode(OverlayMode::Onboarding, OverlayEvent::OnboardingComplete),
                 OverlayMode::None);
        // The wizard covers the pet: no click, menu or panel event leaves it.
        for (auto e : {OverlayEvent::PetClick, OverlayEvent::OpenSettings, OverlayEvent::ExpandChat,
                       OverlayEvent::Fire, OverlayEvent::ClosePanel, OverlayEvent::CloseSettings,
                       OverlayEvent::OpenQuickMenu})
            QVERIFY(!nextOverlayMode(OverlayMode::Onboarding, e).has_value());
        // The end of onboarding counts only in the wizard; arriving in another mode, it must not
        // close what is open there.
        QVERIFY(!nextOverlayMode(OverlayMode::Toolbar, OverlayEvent::OnboardingComplete).has_value());
    }

    void asksForNotificationsOnlyWhenUndecided_data()
    {
        // The permission travels as an int, which the test framework can store and print without
        // registering the enum.
        QTest::addColumn<int>("permission");
        QTest::addColumn<int>("requests");
        QTest::addRow("undecided") << int(Notifications::Permission::Undecided) << 1;
        QTest::addRow("granted") << int(Notifications::Permission::Granted) << 0;
        QTest::addRow("denied") << int(Notifications::Permission::Denied) << 0;
    }

    void asksForNotificationsOnlyWhenUndecided()
    {
        QFETCH(int, permission);
        QFETCH(int, requests);
        FakeNotifications notifications;
        notifications.setPermission(static_cast<Notifications::Permission>(permission));
        UiServices services;
        services.notifications = &notifications;
        OverlayRoot root(services);
        root.start();
        // The second start must not ask again: the undecided row still expects a single request.
        root.start();
        QCOMPARE(notifications.permissionRequests, requests);
    }

    void reactionClearsAfterThreeSecondsWithoutCancelling()
    {
        VirtualScheduler scheduler;
        UiServices services;
        services.scheduler = &scheduler;
        OverlayRoot root(services);

        // Time 0. The clear for this bubble is due at 3000 ms, whatever is shown by then.
        root.showReaction("excited", "🎉");
        QCOMPARE(root.reaction().toMap().value("emoji").toString(), QString("🎉"));
        scheduler.advance(2000);
        // A newer bubble does not cancel the older clear: it goes when the first timer runs.
        root.showReaction("sad", "😢");
        // The clock stands at 2999, one millisecond before the first clear, and the second bubble
        // shown at 2000 is still there.
        scheduler.advance(999);
        QCOMPARE(root.reaction().toMap().value("type").toString(), QString("sad"));
        // At 3000 the first bubble's timer removes the second one, which has been up for only a
        // second.
        scheduler.advance(1);
        QVERIFY(!root.reaction().isValid());
        // The second timer still runs and finds nothing to clear; a reaction shown meanwhile goes too.
        scheduler.advance(1000);
        root.showReaction("thinking", "🤔");
        // The third bubble appeared at 4000. At 5000 the timer started with the second bubble
        // takes it away, long before its own would at 7000.
        scheduler.advance(1000);
        QVERIFY(!root.reaction().isValid());
    }

    void secondFireChangesNothing()
    {
        VirtualScheduler scheduler;
        RandomSource random(7);
        UiServices services;
        services.scheduler = &scheduler;
        services.random = &random;
        OverlayRoot root(services);
        // The size sets the expected range for the fire: 100 free on either side gives 100 to 900
        // across, and 80 above the bottom gives 700 - 80 = 620.
        root.setOverlaySize(QSizeF(1000, 700));
        root.petClicked();
        root.lightFire();
        QVERIFY(root.fireActive());
        const QPointF origin = root.fireOrigin();
        QVERIFY(origin.x() >= 100 && origin.x() < 900);
        QCOMPARE(origin.y(), 620.0);
        QCOMPARE(root.modeName(), QString("none"));

        // The position is picked at random, so an unchanged origin shows that the second press did
        // not light a new fire.
        root.lightFire();
        QCOMPARE(root.fireOrigin(), origin);
        // Five seconds from the press is the exact limit: at 4999 ms the fire still burns, and at
        // 5000 it starts to die down.
        scheduler.advance(4999);
        QVERIFY(!root.fireExtinguishing());
        scheduler.advance(1);
        QVERIFY(root.fireExtinguishing());
        // Stands in for the campfire view, which reports when its last particle is gone. Until
        // that call the fire stays active, even while dying down.
        root.fireExtinguished();
        QVERIFY(!root.fireActive());
        QVERIFY(!root.fireExtinguishing());
    }

    void chatReplyTracking_data()
    {
        // An empty stateDuringRequest leaves the pet talking until the answer comes. An empty
        // reaction means that no bubble is expected.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("stateDuringRequest");
        QTest::addColumn<QString>("stateAfter");
        QTest::addColumn<QString>("reaction");

        QTest::addRow("a happy reply") << "Haha, that is funny!"
                                       << ""
                                       << "idle"
                                       << "laughing";
        QTest::addRow("a plain reply") << "The meeting is at noon."
                                       << ""
                                       << "idle"
                                       << "";
        // The reply must not pull the pet out of a state it was given meanwhile: it returns to
        // idle only if it is still talking. The reaction is shown all the same.
        QTest::addRow("the pet was put to work meanwhile") << "Haha, that is funny!"
                                                           << "extinguishing"
                                                           << "extinguishing"
                                                           << "laughing";
    }

    void chatReplyTracking()
    {
        QFETCH(QString, reply);
        QFETCH(QString, stateDuringRequest);
        QFETCH(QString, stateAfter);
        QFETCH(QString, reaction);

        VirtualScheduler scheduler;
        RandomSource random(3);
        FakeHost host(&scheduler);
        UiServices services{&scheduler, &host, &random, nullptr};
        OverlayRoot root(services);
        root.setOverlaySize(QSizeF(1200, 800));
        root.start();
        scheduler.advance(1500); // landed, before the first action

        root.send("tell me something");
        QCOMPARE(root.pet()->stateName(), QString("talking"));
        QVERIFY(root.awaitingReply());
        // The root sends the host other commands too, so the chat call is looked up by name
        // instead of taking the latest one. The index stays at -1 if nothing was sent.
        int chatCall = -1;
        for (int i = 0; i < host.calls.size(); ++i)
            if (host.calls[i].command == "chat_ollama")
                chatCall = i;
        QVERIFY(chatCall >= 0);
        if (!stateDuringRequest.isEmpty())
            root.pet()->setState(stateDuringRequest);

        host.answer(chatCall, HostResult::success(reply.toStdString()));
        // No time passes; this runs what is due at the current moment, so the answer is dealt with
        // before the checks.
        scheduler.advance(0);
        QVERIFY(!root.awaitingReply());
        QCOMPARE(root.pet()->stateName(), stateAfter);
        QCOMPARE(root.reaction().toMap().value("type").toString(), reaction);
        // The bubble set off by a reply goes after the same three seconds as any other. For the
        // plain reply there was none to begin with.
        scheduler.advance(3000);
        QVERIFY(!root.reaction().isValid());
    }

    void openingAMenuHaltsThePet()
    {
        VirtualScheduler scheduler;
        RandomSource random(5);
        UiServices services{&scheduler, nullptr, &random, nullptr};
        OverlayRoot root(services);
        root.setOverlaySize(QSizeF(1200, 800));
        root.start();
        scheduler.advance(1900); // landed and settled, before the first action
        root.pet()->walkTo(1100);
        scheduler.advance(100);
        // Makes sure that the pet is really walking; otherwise the zero speed below would prove
        // nothing about the menu.
        QVERIFY(std::abs(root.pet()->velocity().x()) > 1);

        root.petClicked();
        QCOMPARE(root.modeName(), QString("toolbar"));
        scheduler.advance(50);
        QCOMPARE(root.pet()->velocity().x(), 0.0);
        QCOMPARE(root.pet()->stateName(), QString("idle"));
        // The action loop stays quiet while the menu is read.
        scheduler.advance(50000);
        QCOMPARE(root.pet()->velocity().x(), 0.0);
    }

    // The companion steps aside only for a full-screen window on its own monitor, and only while
    // the settings ask for it; aside, nothing of it shows and no frame is taken.
    void stepsAsideOverAFullScreenWindow_data()
    {
        // The frame column names where the full-screen window lies. For the value none the test
        // sets no frame at all.
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("hide");
        QTest::addColumn<bool>("aside");
        QTest::addRow("full screen on the pet's monitor") << "monitor" << true << true;
        QTest::addRow("larger than its monitor") << "larger" << true << true;
        QTest::addRow("full screen on the monitor beside") << "beside" << true << false;
        QTest::addRow("no full-screen window active") << "none" << true << false;
        QTest::addRow("the setting is off") << "monitor" << false << false;
    }

    void stepsAsideOverAFullScreenWindow()
    {
        QFETCH(QString, frame);
        QFETCH(bool, hide);
        QFETCH(bool, aside);
        Desk desk;
        QVERIFY(desk.root->settings().hideOverFullScreen); // on by default
        desk.setHideOverFullScreen(hide);
        // The pet has to be moving first, so that both the frames it takes and its change of place
        // have something to lose when the companion steps aside.
        desk.walk();
        QVERIFY(desk.scheduler.frameSubscribers() > 0);

        // The frame need not match the monitor exactly: grown by 40 at the sides and 30 above and
        // below, it still covers it. Shifted by a full monitor width, it touches the edge without
        // overlapping.
        const QRect monitor = desk.monitor();
        if (frame == "monitor")
            desk.watch.setFullScreenFrame(monitor);
        else if (frame == "larger")
            desk.watch.setFullScreenFrame(monitor.adjusted(-40, -30, 40, 30));
        else if (frame == "beside")
            desk.watch.setFullScreenFrame(monitor.translated(monitor.width(), 0));
        // The hidden window, the frame subscriptions and the pet's standstill are compared
        // separately, since stepping aside in name only could leave one of them running.
        QCOMPARE(desk.root->steppedAside(), aside);
        QCOMPARE(desk.window.isVisible(), !aside);
        // Aside, the walking pet takes no frames and stands where it was; its life goes on.
        QCOMPARE(desk.scheduler.frameSubscribers() == 0, aside);
        QCOMPARE(desk.petMoves(), !aside);
    }

    // Whatever ends the full screen on the pet's monitor brings the companion back as it was, shown
    // without taking the keyboard; only the user's asking for it (the program started again) takes
    // the keyboard with it.
    void comesBackWhenTheFullScreenEnds_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("activates");
        QTest::addRow("it leaves full screen or stops being active") << "none" << false;
        QTest::addRow("it moves to the monitor beside") << "beside" << false;
        QTest::addRow("the setting is turned off") << "setting off" << false;
        QTest::addRow("the program is started again") << "started again" << true;
    }

    void comesBackWhenTheFullScreenEnds()
    {
        QFETCH(QString, change);
        QFETCH(bool, activates);
        Desk desk;
        desk.walk();
        desk.watch.setFullScreenFrame(desk.monitor());
        // The starting point of every row: aside and at a standstill. Without this check, a
        // companion that never left would pass as one that came back.
        QVERIFY(desk.root->steppedAside());
        QVERIFY(!desk.petMoves());

        // The monitor beside is placed below this time, by adding the height. In the last case
        // nothing about the full-screen window changes; asking for the menu alone brings the
        // companion back.
        if (change == "none")
            desk.watch.setFullScreenFrame(std::nullopt);
        else if (change == "beside")
            desk.watch.setFullScreenFrame(desk.monitor().translated(0, desk.monitor().height()));
        else if (change == "setting off")
            desk.setHideOverFullScreen(false);
        else
            desk.root->openQuickMenu();
        QVERIFY(!desk.root->steppedAside());
        QVERIFY(desk.window.isVisible());
        // Qt keeps the request to show a window without activating it in this dynamic property,
        // which lets the test see how the window was shown even on the offscreen platform.
        QCOMPARE(desk.window.property("_q_showWithoutActivating").toBool(), !activates);
        // Coming back by itself opens nothing, while starting the program again also opens the
        // quick menu.
        QCOMPARE(desk.root->modeName(), QString(activates ? "toolbar" : "none"));
        // An open menu halts the pet, so movement is expected only in the rows where none was
        // opened.
        if (!activates)
            QVERIFY(desk.petMoves());
        QVERIFY(desk.scheduler.frameSubscribers() > 0);

        // And it steps aside again the next time (the setting turned on again where it was off).
        desk.setHideOverFullScreen(true);
        // Where the setting was switched off, the full-screen frame was never taken back. Going
        // through no frame first makes the next one a change in every row.
        desk.watch.setFullScreenFrame(std::nullopt);
        desk.watch.setFullScreenFrame(desk.monitor());
        QVERIFY(desk.root->steppedAside());
        QVERIFY(!desk.window.isVisible());
    }

    void pomodoroStillNotifiesWhileAside()
    {
        Desk desk;
        // The session starts before the companion steps aside, so it has to keep counting while
        // the overlay is hidden and takes no frames.
        desk.root->pomodoro()->start();
        desk.watch.setFullScreenFrame(desk.monitor());
        QVERIFY(desk.root->steppedAside());
        // One minute is the whole work session as set up in Desk. The single post arrives, and
        // announcing it must not bring the overlay back.
        desk.scheduler.advance(60 * 1000);
        QCOMPARE(desk.notifications.posts.size(), 1);
        QCOMPARE(desk.notifications.posts[0].title, QString("Work session complete!"));
        QVERIFY(desk.root->steppedAside());
    }

    // Every way back to no menu hands the keyboard back to the user's window once; what stays
    // open, and keyboard control, keep it.
    void closingGivesTheKeyboardBack_data()
    {
        // The number counts how often the keyboard was handed back over the whole sequence, so
        // returning it twice for one closing fails as well.
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("returns");
        QTest::addRow("escape closes the quick menu") << QStringList{"petClick", "escape"} << 1;
        QTest::addRow("a click beside the quick menu") << QStringList{"petClick", "dismissMenu"} << 1;
        QTest::addRow("a click on the pet") << QStringList{"petClick", "petClick"} << 1;
        QTest::addRow("the campfire lit from the menu") << QStringList{"petClick", "fire"} << 1;
        QTest::addRow("a click on the pet closes the chat panel")
            << QStringList{"petClick", "expandChat", "petClick"} << 1;
        QTest::addRow("the chat panel's close button, then escape")
            << QStringList{"petClick", "expandChat", "closePanel", "escape"} << 1;
        // The first escape goes from the chat to the quick menu and returns nothing; only the
        // second closes the last menu and hands the keyboard back.
        QTest::addRow("escape twice from the chat panel")
            << QStringList{"petClick", "expandChat", "escape", "escape"} << 1;
        QTest::addRow("settings saved, then a click on the pet")
            << QStringList{"petClick", "openSettings", "closeSettings", "petClick"} << 1;
        QTest::addRow("a click on the pet closes the settings")
            << QStringList{"petClick", "openSettings", "petClick"} << 1;
        QTest::addRow("opened by a second start, closed with escape")
            << QStringList{"openQuickMenu", "escape"} << 1;
        QTest::addRow("opened and closed twice")
            << QStringList{"petClick", "escape", "petClick", "escape"} << 2;
        QTest::addRow("the quick menu still open") << QStringList{"petClick"} << 0;
        QTest::addRow("the chat panel's close button goes back to the quick menu")
            << QStringList{"petClick", "expandChat", "closePanel"} << 0;
        QTest::addRow("keyboard control keeps the keyboard")
            << QStringList{"petClick", "keyboard", "escape"} << 0;
        // The first escape returns nothing because keyboard control is on. In the second round it
        // is switched off before the escape, which gives the one return expected.
        QTest::addRow("keyboard control switched off again")
            << QStringList{"petClick", "keyboard", "escape", "petClick", "keyboard", "escape"} << 1;
    }

    void closingGivesTheKeyboardBack()
    {
        QFETCH(QStringList, events);
        QFETCH(int, returns);
        Desk desk;
        for (const QString &event : events)
            send(*desk.root, event);
        QCOMPARE(desk.watch.keyboardReturns, returns);
    }

    void storedSettingsApplyAtStart_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("mode");

        QTest::addRow("stored character and filter")
            << QByteArray(
                   R"({"settings": {"character": "cat", "colorFilter": "blue", "onboardingComplete": true}})")
            << "cat"
            << "blue"
            << "none";
        // An empty filter is a stored value but not a usable one; the pet keeps the filter named
        // none.
        QTest::addRow("an empty filter is not applied")
            << QByteArray(
                   R"({"settings": {"character": "dog", "colorFilter": "", "onboardingComplete": true}})")
            << "dog"
            << "none"
            << "none";
        QTest::addRow("never onboarded opens the wizard")
            << QByteArray(R"({"settings": {"character": "dog"}})") << "dog"
            << "none"
            << "onboarding";
        // A file that cannot be parsed does not stop the start. It counts as no record at all, so
        // the character is the default and the wizard opens.
        QTest::addRow("a garbage file gives the defaults and the wizard")
            << QByteArray("{not json") << "sheep"
            << "none"
            << "onboarding";
    }

    void storedSettingsApplyAtStart()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, character);
        QFETCH(QString, filter);
        QFETCH(QString, mode);

        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        const QString path = SettingsStore::filePath();
        // Checked before anything is written: if the path did not follow the variable, the test
        // would overwrite the user's own settings.
        QVERIFY(path.startsWith(home.path()));
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();

        VirtualScheduler scheduler;
        RandomSource random(9);
        UiServices services{&scheduler, nullptr, &random, nullptr};
        // The secret store is empty and lives in memory, so loading the settings does not touch
        // the desktop's keyring.
        OverlayRoot root(services, std::make_unique<SettingsStore>(std::make_unique<MemorySecretStore>()));
        root.setOverlaySize(QSizeF(1200, 800));
        root.start();
        // The first frames use the defaults; the stored record replaces them when it arrives.
        QTRY_COMPARE(root.character(), character);
        QCOMPARE(root.pet()->colorFilter(), filter);
        // The wizard, like the character, appears only with the stored record, so the mode is
        // retried as well.
        QTRY_COMPARE(root.modeName(), mode);
    }

    // The wizard's Start: the filter goes on the pet and the wizard closes only once the record is
    // on disk; a failed write keeps the wizard open for another try and tells the user why.
    void onboardingEndsOnlyOnceSaved()
    {
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        // Kept for later: it is the folder that gets locked, and its path must appear in the
        // message the user reads.
        const QString folder = QFileInfo(SettingsStore::filePath()).path();
        VirtualScheduler scheduler;
        RandomSource random(3);
        FakeNotifications notifications;
        notifications.setPermission(Notifications::Permission::Granted);
        UiServices services{&scheduler, nullptr, &random, &notifications};
        OverlayRoot root(services, std::make_unique<SettingsStore>(std::make_unique<MemorySecretStore>()));
        root.setOverlaySize(QSizeF(1200, 800));
        root.start();
        // Waiting for the wizard also means that the missing file has been dealt with before the
        // folder is locked, so the only failure to come is that of the write.
        QTRY_COMPARE(root.modeName(), QString("onboarding"));

        QVariantMap record = root.settingsMap();
        record["character"] = "cat";
        record["colorFilter"] = "blue";
        record["onboardingComplete"] = true;
        UnwritableFolder locked(folder);
        // If the lock did not take effect here, the save would succeed and the rest would test
        // something else, so the test stops at this point.
        QVERIFY(locked.unwritable());
        root.completeOnboarding(record);
        // The result of the write comes back through the event loop, so the post is waited for.
        // The checks after it then see the state following the failure.
        QTRY_COMPARE(notifications.posts.size(), 1);
        QCOMPARE(notifications.posts[0].title, QString("Settings could not be saved"));
        QVERIFY2(notifications.posts[0].body.contains(folder), qPrintable(notifications.posts[0].body));
        QCOMPARE(root.modeName(), QString("onboarding"));
        // The character is already in force, but the filter is held back until a save succeeds.
        QCOMPARE(root.pet()->colorFilter(), QString("none"));
        QCOMPARE(root.character(), QString("cat")); // in force for this run all the same

        locked.makeWritable();
        root.completeOnboarding(record);
        QTRY_COMPARE(root.modeName(), QString("none"));
        QCOMPARE(root.pet()->colorFilter(), QString("blue"));
        // Parses the file from disk, not the root's copy, since the point is that the record was
        // there when the wizard closed.
        const auto stored = nlohmann::json::parse(readFile(SettingsStore::filePath()).toStdString());
        QCOMPARE(stored["settings"]["onboardingComplete"], true);
        QCOMPARE(stored["settings"]["character"], "cat");
        // Still the one post from the failed try; the successful save announces nothing.
        QCOMPARE(notifications.posts.size(), 1);
    }

    // The panel closes as if saved whatever happens to the file; a failed write reaches the
    // desktop's notification service, so the user knows the change will not outlive the run.
    void aFailedPanelSaveIsTold()
    {
        // This test uses the real notification service, not the fake, and is skipped where the
        // session has none running.
        if (!bk::test::notificationServiceRunning())
            QSKIP("needs the test session's notification daemon");
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        const QString folder = QFileInfo(SettingsStore::filePath()).path();
        DBusNotifications notifications;
        UiServices services;
        services.notifications = &notifications;
        OverlayRoot root(services, std::make_unique<SettingsStore>(std::make_unique<MemorySecretStore>()));
        root.start();
        QVariantMap record = root.settingsMap();
        record["model"] = "llama3.1";
        UnwritableFolder locked(folder);
        root.saveSettings(record);
        // The new model is in force as soon as saveSettings() returns, before the outcome of the
        // write is known.
        QCOMPARE(root.settings().model, QString("llama3.1"));

        std::optional<bk::test::Shown> found;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The history may hold messages from other tests and earlier runs. The temporary
                // folder's path in the text singles out the one from this save. The lambda is
                // evaluated anew on every retry, for up to 15 seconds.
                for (const auto &shown : bk::test::dunstHistory()) {
                    if (shown.summary == "Settings could not be saved" && shown.body.contains(folder))
                        found = shown;
                }
                return found.has_value();
            }(),
            15000);
        QCOMPARE(found->app, QString("Burrowkin"));
    }

    void aSavedRecordIsNotTold()
    {
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        FakeNotifications notifications;
        UiServices services;
        services.notifications = &notifications;
        OverlayRoot root(services, std::make_unique<SettingsStore>(std::make_unique<MemorySecretStore>()));
        root.start();
        root.saveSettings(root.settingsMap());
        // The file appearing shows that the write has happened, though its result may still be
        // queued. Processing events once delivers it, so a notification it caused would be seen
        // below.
        QTRY_VERIFY(QFile::exists(SettingsStore::filePath()));
        QCoreApplication::processEvents();
        QVERIFY(notifications.posts.isEmpty());
    }

    // The overlay covers the pet's monitor: it follows the pet there unless a menu is open, the
    // menus and the fire are placed on it, and a monitor that goes takes the pet to another.
    void overlayFollowsThePetsMonitor()
    {
        VirtualScheduler scheduler;
        RandomSource random(11);
        FakeHost host(&scheduler);
        ScreenLayoutWatch layoutWatch;
        // The monitors are listed with the primary one second, and the other starts 56 lower. Its
        // bottom edge is at 56 + 1024 = 1080, the same as that of the primary.
        nlohmann::json monitors = nlohmann::json::parse(
            R"([{"x":1920,"y":56,"width":1280,"height":1024,"workArea":{"x":1920,"y":56,"width":1280,"height":1024},"primary":false},
                {"x":0,"y":0,"width":1920,"height":1080,"workArea":{"x":0,"y":0,"width":1920,"height":1040},"primary":true}])");
        // The responder captures the list by reference, so erasing an entry further down changes
        // what the host answers from then on.
        host.setResponder("get_monitors",
                          [&](const nlohmann::json &) { return HostResult::success(monitors); });
        UiServices services{&scheduler, &host, &random, nullptr};
        services.screenLayoutWatch = &layoutWatch;
        OverlayRoot root(services);
        root.setOverlaySize(QSizeF(1920, 1080));
        root.start();
        scheduler.advance(0);
        // Searches from the newest call backwards, as polls for other things may follow a
        // placement. Without any placement it returns null, which equals none of the expected
        // values.
        const auto lastPlacement = [&]() -> nlohmann::json {
            for (auto call = host.calls.rbegin(); call != host.calls.rend(); ++call)
                if (call->command == "place_overlay")
                    return call->args;
            return nullptr;
        };

        // The pet falls in on the primary monitor, which the overlay covers.
        QVERIFY(root.pet()->engine()->monitors().front().x == 0);
        QCOMPARE(root.screenArea(), QRectF(0, 0, 1920, 1080));
        // The overlay is placed by the centre of the monitor it should cover: half of 1920 and
        // half of 1080.
        QCOMPARE(lastPlacement(), (nlohmann::json{{"x", 960.0}, {"y", 540.0}}));
        // The view area spans both monitors, 1920 + 1280 = 3200 wide, measured from the corner of
        // the monitor the overlay covers.
        QCOMPARE(root.viewArea(QSizeF(1920, 1080)), QRectF(0, 0, 3200, 1080));

        // On the second monitor: the overlay goes there and the view shifts by its corner.
        root.pet()->engine()->moveTo({2500, 900});
        // Moving the pet does not move the overlay by itself. The root notices the new monitor
        // while frames pass.
        scheduler.advanceFrames(2);
        QCOMPARE(root.screenArea(), QRectF(1920, 56, 1280, 1024));
        // The centre of the second monitor: 1920 + 640 = 2560 across and 56 + 512 = 568 down.
        QCOMPARE(lastPlacement(), (nlohmann::json{{"x", 2560.0}, {"y", 568.0}}));
        QCOMPARE(root.viewArea(QSizeF(1280, 1024)), QRectF(-1920, -56, 3200, 1080));
        root.lightFire();
        // The same margins as on a single monitor, now from the second one's corner: 1920 + 100 =
        // 2020 up to 3200 - 100 = 3100.
        QVERIFY(root.fireOrigin().x() >= 2020 && root.fireOrigin().x() < 3100);
        QCOMPARE(root.fireOrigin().y(), 1080 - 80.0);
        // The fire is put out before the monitor changes again, so that only the menu can hold the
        // overlay in the next step.
        root.fireExtinguished();

        // With the menu open the overlay stays where the menu opened; once it closes, it follows.
        root.petClicked();
        QCOMPARE(root.modeName(), QString("toolbar"));
        root.pet()->engine()->moveTo({500, 900});
        scheduler.advanceFrames(2);
        QCOMPARE(root.screenArea(), QRectF(1920, 56, 1280, 1024));
        root.dismissMenu();
        // No frame is advanced here: closing the menu itself makes the overlay catch up with the
        // pet.
        QCOMPARE(root.screenArea(), QRectF(0, 0, 1920, 1080));

        // Back on the second monitor, which is then switched off: the pet is on the primary again.
        root.pet()->engine()->moveTo({2500, 900});
        scheduler.advanceFrames(2);
        QCOMPARE(root.screenArea(), QRectF(1920, 56, 1280, 1024));
        // Index 0 is the second monitor, the one the pet stands on. The host's answer changes
        // silently; the signal after it is what makes the root ask again.
        monitors.erase(0);
        emit layoutWatch.changed();
        scheduler.advance(0);
        QCOMPARE(root.pet()->engine()->monitors().size(), 1u);
        // The pet must be inside what is left of the desktop, so its centre lies left of the
        // primary monitor's right edge at 1920.
        QVERIFY(root.pet()->engine()->centre().x < 1920);
        QCOMPARE(root.screenArea(), QRectF(0, 0, 1920, 1080));
    }

    void pollsTheDesktopAndFollowsTheWorkArea()
    {
        VirtualScheduler scheduler;
        RandomSource random(11);
        FakeHost host(&scheduler);
        host.setResponder("get_screen_insets", [](const nlohmann::json &) {
            return HostResult::success({{"top", 30}, {"bottom", 48}, {"left", 0}, {"right", 0}});
        });
        host.setResponder("get_visible_windows", [](const nlohmann::json &) {
            return HostResult::success(nlohmann::json::array(
                {{{"id", 7}, {"x", 300}, {"y", 500}, {"width", 400}, {"height", 200}}}));
        });
        UiServices services{&scheduler, &host, &random, nullptr};
        OverlayRoot root(services);
        root.setOverlaySize(QSizeF(1200, 800));
        root.start();
        // Only calls due at time 0 run here, which is enough for the insets to be asked for and
        // answered.
        scheduler.advance(0);
        // The first insets rebuild the world with the floor 10 px above the work area's bottom.
        QVERIFY(root.pet()->engine());
        QCOMPARE(root.pet()->engine()->insetTop(), 30.0);
        QCOMPARE(root.pet()->engine()->insetBottom(), 48.0);
        // The windows are polled half a second in. The count must be exactly 1, so a poll at the
        // start or a doubled timer would show up.
        scheduler.advance(500);
        int windowPolls = 0;
        for (const auto &call : host.calls)
            windowPolls += call.command == "get_visible_windows";
        QCOMPARE(windowPolls, 1);
        // The window became a ledge in the current world, its surface 9 px above the window's top.
        bool ledge = false;
        // The id of the ledge is not known to the test, so a range of ids is tried. The window's
        // middle is 300 + 400 / 2 = 500. The surface is at 500 - 9 = 491, and the body's centre
        // lies 5 below it, at 496.
        for (BodyId id = 1; id < 100; ++id)
            ledge = ledge || (root.pet()->engine()->hasStatic(id) &&
                              root.pet()->engine()->staticCentre(id) == Vec2{500, 496});
        QVERIFY(ledge);
    }

    void petStartsOnceTheOverlayHasASize()
    {
        VirtualScheduler scheduler;
        RandomSource random(4);
        UiServices services{&scheduler, nullptr, &random, nullptr};
        OverlayRoot root(services);
        // Loaded into a window that the window system has not sized yet.
        root.start();
        // A size of zero must not build a world: with no room in it, there would be no place for
        // the pet to fall in. Even three seconds later there is no engine.
        root.setOverlaySize(QSizeF(0, 0));
        scheduler.advance(3000);
        QVERIFY(!root.pet()->engine());
        QVERIFY(!root.pet()->placed());

        root.setOverlaySize(QSizeF(1200, 800));
        // The engine exists as soon as a real size arrives, without any time passing and without a
        // second start().
        QVERIFY(root.pet()->engine());
        const Vec2 spawn = root.pet()->engine()->centre();
        // The pet enters at a random place at least 64 from either side, so for a width of 1200
        // between 64 and 1136, and near the top, from where it falls to the ground.
        QVERIFY2(spawn.x >= 64 && spawn.x < 1200 - 64, qPrintable(QString::number(spawn.x)));
        QVERIFY(spawn.y >= 50 && spawn.y < 250);
        scheduler.advance(3000);
        QVERIFY(root.pet()->placed());
        QVERIFY(root.pet()->onGround());
    }

    void slotsStackInTheirLevels()
    {
        QQuickWindow window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQmlEngine engine;
        QString error;
        VirtualScheduler scheduler;
        UiServices services;
        services.scheduler = &scheduler;
        QQuickItem *view = loadOverlay(engine, window, services, &error);
        QVERIFY2(view, qPrintable(error));
        // The view takes its size from the window it is loaded into.
        QCOMPARE(view->size(), QSizeF(800, 600));

        // Neighbouring levels differ by one, except for the keyboard card and the quick menu,
        // which share 10000.
        const QList<QPair<QString, qreal>> levels = {
            {"campfireSlot", 9998},    {"petSlot", 9999},        {"keyboardCardSlot", 10000},
            {"quickMenuSlot", 10000},  {"chatPanelSlot", 10001}, {"settingsPanelSlot", 10002},
            {"onboardingSlot", 10003},
        };
        for (const auto &[name, z] : levels) {
            auto *slot = view->findChild<QQuickItem *>(name);
            QVERIFY2(slot, qPrintable(name));
            QCOMPARE(slot->z(), z);
            // The surface and its slots never take the pointer themselves.
            QCOMPARE(slot->acceptedMouseButtons(), Qt::NoButton);
        }
        // The quick menu shares the card's level but is painted above it.
        const auto children = view->childItems();
        // Among siblings with an equal z, Qt Quick paints the later child on top, so the order of
        // the children decides here.
        QVERIFY(children.indexOf(view->findChild<QQuickItem *>("quickMenuSlot")) >
                children.indexOf(view->findChild<QQuickItem *>("keyboardCardSlot")));

        auto *root = view->property("root").value<OverlayRoot *>();
        QVERIFY(root);
        QCOMPARE(root->overlaySize(), QSizeF(800, 600));
        // Each view shows itself for its mode and hides once its way out has played.
        auto *menu = view->findChild<QQuickItem *>("quickMenu");
        auto *panel = view->findChild<QQuickItem *>("chatPanel");
        QVERIFY(menu && panel);
        QVERIFY(!menu->isVisible());
        root->petClicked();
        QVERIFY(menu->isVisible());
        root->expandChat();
        QVERIFY(panel->isVisible());
        // The quick menu is no longer the current mode but stays visible while its way out plays.
        // Two virtual seconds later it is gone, and the chat panel is still there.
        QVERIFY(menu->isVisible());
        scheduler.advance(2000);
        QVERIFY(!menu->isVisible());
        QVERIFY(panel->isVisible());
    }

    // Where the program makes the views not shown at start after its first frame, the overlay
    // loads without them and they come once the window has shown a frame; a menu asked for before
    // then is made at once and still plays its way in from shut.
    void hiddenViewsWaitForTheFirstFrame_data()
    {
        // The two ways a view can come into being: by itself after the first frame, or at once
        // because it is needed.
        QTest::addColumn<bool>("menuAskedFirst");
        QTest::newRow("first frame shown") << false;
        QTest::newRow("menu asked for first") << true;
    }

    void hiddenViewsWaitForTheFirstFrame()
    {
        QFETCH(bool, menuAskedFirst);
        // Settings that say the first run is done: the wizard would hold the overlay otherwise.
        const test::OnboardedHome home;
        const QByteArray previousHome = qgetenv("XDG_DATA_HOME");
        // Puts the variable back on every way out, including a failed check, since the folder it
        // points to is removed at the end of this test.
        const auto restoreHome = qScopeGuard([&] { qputenv("XDG_DATA_HOME", previousHome); });
        qputenv("XDG_DATA_HOME", home.dataHome().toUtf8());
        QQuickWindow window;
        window.resize(800, 600);
        QQmlEngine engine;
        VirtualScheduler scheduler;
        UiServices services;
        services.scheduler = &scheduler;
        QString error;
        QQuickItem *view = loadOverlay(engine, window, services, &error, HiddenViews::MadeAfterFirstFrame);
        QVERIFY2(view, qPrintable(error));
        // Gone before the engine, with whatever it is still making.
        const std::unique_ptr<QQuickItem> ownedView(view);
        auto *root = view->property("root").value<OverlayRoot *>();
        QVERIFY(root);
        // Each slot's loader tells whether its view is being made: a view half made is already
        // among the children.
        constexpr int loaderNull = 0;
        // These are the values of Loader.Null and Loader.Ready in Qt Quick, written as numbers
        // because the enum belongs to a private C++ class.
        constexpr int loaderReady = 1;
        QList<QQuickItem *> loaders;
        for (const char *slot : {"keyboardCardSlot", "quickMenuSlot", "chatPanelSlot", "settingsPanelSlot"}) {
            // The loader is the first child of its slot. value(0) gives null for an empty slot
            // instead of asserting, and the next line turns that into a plain failure.
            loaders.append(view->findChild<QQuickItem *>(slot)->childItems().value(0));
            QVERIFY(loaders.last());
            QCOMPARE(loaders.last()->property("status").toInt(), loaderNull);
        }
        // The pet is visible from the start, so its view is not among those held back.
        QVERIFY(view->findChild<QQuickItem *>("petView"));

        // The window is not shown at all in this case. No frame can arrive, so it is the click
        // that has to set the making of the views in motion.
        if (menuAskedFirst) {
            root->petClicked();
        } else {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        // The loaders get ready at different times as the event loop runs, so each of them is
        // waited for, not just the menu's.
        for (QQuickItem *loader : loaders)
            QTRY_COMPARE(loader->property("status").toInt(), loaderReady);
        for (const char *name : {"keyboardCard", "quickMenu", "chatPanel", "settingsPanel"})
            QVERIFY2(view->findChild<QQuickItem *>(name), name);
        auto *menu = view->findChild<QQuickItem *>("quickMenu");
        auto *box = menu->findChild<QQuickItem *>("menuBox");
        QVERIFY(box);
        // Without an early request the menu must have been made hidden. It is then opened here, so
        // both rows go on from a menu that has just been asked for.
        if (!menuAskedFirst) {
            QVERIFY(!menu->isVisible());
            root->petClicked();
        }
        QVERIFY(menu->isVisible());
        // The virtual clock has not moved since the click, so the box has to be at the very
        // beginning of its way in. A view made late must not appear fully open.
        QCOMPARE(box->opacity(), 0.0);
        scheduler.advance(1000);
        QCOMPARE(box->opacity(), 1.0);
    }

    // The whole fire through the overlay: the slot's campfire burns from the press, the pet goes
    // to it at 2 s, it dies down from 5 s and, once its last particle is gone, the root hears it
    // went out, the pet is idle again and nothing asks for frames for the fire any more.
    void fireBurnsOutThroughTheOverlay()
    {
        QQuickWindow window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQmlEngine engine;
        QString error;
        VirtualScheduler scheduler;
        RandomSource random(11);
        UiServices services;
        services.scheduler = &scheduler;
        services.random = &random;
        QQuickItem *view = loadOverlay(engine, window, services, &error);
        QVERIFY2(view, qPrintable(error));
        auto *root = view->property("root").value<OverlayRoot *>();
        auto *fire = view->findChild<QQuickItem *>("campfire");
        QVERIFY(root && fire);
        scheduler.advance(3000);
        QVERIFY(root->pet() && root->pet()->placed());
        // Stops the landed pet so that the count taken next is that of an overlay at rest, against
        // which the fire's own demand can be measured.
        root->pet()->stop();
        const int restingFrames = scheduler.frameSubscribers();

        root->lightFire();
        QVERIFY(fire->isVisible());
        QCOMPARE(fire->property("origin").toPointF(), root->fireOrigin());
        // The burning fire adds exactly one subscriber, the campfire itself; the pet has not moved
        // yet.
        QCOMPARE(scheduler.frameSubscribers(), restingFrames + 1);
        scheduler.advance(2000);
        QCOMPARE(root->pet()->stateName(), QString("extinguishing"));
        // An empty canvas would mean that the campfire is switched on but has no area to draw in.
        QVERIFY(!fire->property("canvasRect").toRect().isEmpty());
        // Five seconds after the press. The fire is dying down but still active, and the pet stays
        // at its work.
        scheduler.advance(3000);
        QVERIFY(root->fireActive());
        QVERIFY(fire->property("extinguishing").toBool());
        QCOMPARE(root->pet()->stateName(), QString("extinguishing"));
        // Eight seconds in, the last particles are gone. The campfire reports this to the root by
        // itself here, with no call from the test.
        scheduler.advance(3000);
        QVERIFY(!root->fireActive());
        QVERIFY(!fire->isVisible());
        QVERIFY(!fire->property("active").toBool());
        QCOMPARE(root->pet()->stateName(), QString("idle"));
        // Once idle, the pet may set off again and take frames of its own, so it is stopped before
        // counting. The count may be lower than at rest, but not higher.
        root->pet()->stop();
        scheduler.advance(100);
        QVERIFY(scheduler.frameSubscribers() <= restingFrames);
    }
};

int main(int argc, char **argv)
{
    // Set before the application object is constructed, which is when Qt reads it. The tests then
    // run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The overlay reads the user's settings file: point it at a folder of our own.
    QTemporaryDir dataHome;
    // The default for every test. Those that need particular settings point the variable at a
    // temporary folder of their own.
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    QGuiApplication app(argc, argv);
    OverlayRootTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_overlayroot.moc"
