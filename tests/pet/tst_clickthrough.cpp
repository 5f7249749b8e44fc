#include "ClickThroughController.h"
#include "FakeHost.h"
#include "HitTest.h"
#include "VirtualScheduler.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>
#include <memory>

using namespace bk;
using json = nlohmann::json;

Q_DECLARE_METATYPE(json)

namespace {

// The pet's box stands at (100, 100) - (164, 164); everything else of the overlay is empty.
const QRectF kPet(100, 100, 64, 64);
const QPointF kOverPet(120, 130);
const QPointF kEmpty(500, 400);

// Reports a move only when the test says the pointer moved, and only if one was asked for.
struct FakeWatch : PointerWatch {
    std::function<void()> pending;
    int requests = 0;

    void notifyNextMove(std::function<void()> moved) override
    {
        ++requests;
        pending = std::move(moved);
    }
    void cancel() override { pending = nullptr; }
    bool armed() const { return bool(pending); }
    void pointerMoves()
    {
        if (auto moved = std::exchange(pending, nullptr))
            moved();
    }
};

// Records what the controller tells a platform that keeps the overlay's input region itself.
struct FakeRegion : InputRegion {
    QList<bool> takesAll;
    void setTakesAllInput(bool all) override { takesAll.append(all); }
};

// A controller on virtual time whose hit test counts as interactive exactly over the pet's box.
struct Overlay {
    VirtualScheduler scheduler;
    FakeHost host;
    FakeWatch watch;
    QRectF pet = kPet;
    int hitTests = 0;
    std::unique_ptr<ClickThroughController> controller;

    explicit Overlay(bool watched = false)
        : controller(std::make_unique<ClickThroughController>(host, scheduler, [this](QPointF point) {
              ++hitTests;
              return HitResult{nullptr, pet.contains(point)};
          }))
    {
        if (watched)
            controller->restWhileStill(&watch);
    }

    QList<bool> sent() const
    {
        QList<bool> values;
        for (const auto &call : host.calls) {
            if (call.command == "set_ignore_cursor")
                values.append(call.args.at("ignore").get<bool>());
        }
        return values;
    }
    int cursorPolls() const
    {
        int count = 0;
        for (const auto &call : host.calls)
            count += call.command == "get_cursor_position" ? 1 : 0;
        return count;
    }
    int lastCall(const QString &command) const
    {
        for (int i = static_cast<int>(host.calls.size()) - 1; i >= 0; --i) {
            if (host.calls[i].command == command)
                return i;
        }
        return -1;
    }
    // Lets the next poll go out and answers it with the cursor at `point`.
    void cursorAt(QPointF point)
    {
        const int before = cursorPolls();
        scheduler.advance(ClickThroughController::kPollMs);
        QCOMPARE(cursorPolls(), before + 1);
        QVERIFY(host.answer(lastCall("get_cursor_position"),
                            HostResult::success(json::array({point.x(), point.y()}))));
    }
    // Starts the controller and answers polls at `point` until it rests: the first answer has
    // nothing to compare with, then kStillPollsToRest more at the same place.
    bool restAt(QPointF point)
    {
        controller->start();
        for (int poll = 0; poll <= ClickThroughController::kStillPollsToRest; ++poll)
            cursorAt(point);
        return controller->resting();
    }
};

} // namespace

class TestClickThrough : public QObject {
    Q_OBJECT
public:
    static void initMain() { qputenv("QT_QPA_PLATFORM", "offscreen"); }

private slots:
    void menuOpenAtStartTakesInputWithoutPolling();
    void pollsTheCursorEvery50msWhileNoMenuIsOpen();
    void passThroughFollowsTheHitTest_data();
    void passThroughFollowsTheHitTest();
    void badCursorRepliesDecideNothing_data();
    void badCursorRepliesDecideNothing();
    void failedSendIsNotRepeated();
    void openingAMenuStopsPollingAndTakesInput();
    void pointerMovesRunTheHitTest();
    void stopAndEndTakeInput();
    void restsOnlyWithAWatchAndAStillPointer_data();
    void restsOnlyWithAWatchAndAStillPointer();
    void aMoveWakesTheRestingPoll();
    void aMoveDuringTheLastPollKeepsPolling();
    void theSlowPollNoticesAnUnwatchedMove();
    void sceneChangesUnderARestingCursorAreTested();
    void aMenuEndsTheRest();
    void realSceneEndToEnd();
    void aKeptInputRegionNeedsNoPollOrSwitch();
    void theRegionTakesEverythingWhileAMenuIsOpen_data();
    void theRegionTakesEverythingWhileAMenuIsOpen();
};

void TestClickThrough::menuOpenAtStartTakesInputWithoutPolling()
{
    Overlay o;
    o.controller->setMenuOpen(true);
    QCOMPARE(o.host.calls.size(), 0);
    o.controller->start();
    QCOMPARE(o.sent(), QList<bool>{false});
    o.controller->setMenuOpen(true);
    o.controller->start();
    o.controller->pointerMoved(kEmpty);
    o.scheduler.advance(2000);
    QCOMPARE(o.cursorPolls(), 0);
    QCOMPARE(o.hitTests, 0);
    QCOMPARE(o.sent(), QList<bool>{false});
}

void TestClickThrough::pollsTheCursorEvery50msWhileNoMenuIsOpen()
{
    Overlay o;
    o.controller->start();
    QCOMPARE(o.host.calls.size(), 0);
    o.scheduler.advance(49);
    QCOMPARE(o.cursorPolls(), 0);
    o.scheduler.advance(1);
    QCOMPARE(o.cursorPolls(), 1);
    QCOMPARE(o.host.calls[0].args, json::object());
    // A slow host does not hold the polls back.
    o.scheduler.advance(200);
    QCOMPARE(o.cursorPolls(), 5);
    QCOMPARE(o.sent(), QList<bool>{});
}

void TestClickThrough::passThroughFollowsTheHitTest_data()
{
    QTest::addColumn<QList<QPointF>>("cursor");
    QTest::addColumn<QList<bool>>("sent");

    QTest::addRow("empty overlay first") << QList<QPointF>{kEmpty} << QList<bool>{true};
    QTest::addRow("over the pet first") << QList<QPointF>{kOverPet} << QList<bool>{};
    QTest::addRow("staying out sends once")
        << QList<QPointF>{kEmpty, kEmpty, QPointF(0, 0)} << QList<bool>{true};
    QTest::addRow("out, in, in, out")
        << QList<QPointF>{kEmpty, kOverPet, QPointF(163, 163), kEmpty} << QList<bool>{true, false, true};
    QTest::addRow("pet edges") << QList<QPointF>{QPointF(99, 120), QPointF(100, 120), QPointF(165, 120)}
                               << QList<bool>{true, false, true};
}

void TestClickThrough::passThroughFollowsTheHitTest()
{
    QFETCH(QList<QPointF>, cursor);
    QFETCH(QList<bool>, sent);

    Overlay o;
    o.controller->start();
    for (const QPointF &point : cursor)
        o.cursorAt(point);
    QCOMPARE(o.hitTests, cursor.size());
    QCOMPARE(o.sent(), sent);
    QCOMPARE(o.controller->lastSent(), sent.isEmpty() ? false : sent.last());
}

void TestClickThrough::badCursorRepliesDecideNothing_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<json>("reply");
    QTest::addRow("failed") << false << json();
    QTest::addRow("null") << true << json();
    QTest::addRow("one number") << true << json::array({500});
    QTest::addRow("three numbers") << true << json::array({500, 400, 0});
    QTest::addRow("an object") << true << json{{"x", 500}, {"y", 400}};
    QTest::addRow("a string member") << true << json::array({"500", 400});
    QTest::addRow("a null member") << true << json::array({500, nullptr});
    QTest::addRow("not finite") << true << json::array({std::numeric_limits<double>::infinity(), 400});
}

void TestClickThrough::badCursorRepliesDecideNothing()
{
    QFETCH(bool, ok);
    QFETCH(json, reply);

    Overlay o;
    o.controller->start();
    o.scheduler.advance(50);
    QVERIFY(
        o.host.answerLast(ok ? HostResult::success(reply) : HostResult::failure("Failed to get NSWindow")));
    QCOMPARE(o.hitTests, 0);
    QCOMPARE(o.sent(), QList<bool>{});

    o.cursorAt(kEmpty);
    QCOMPARE(o.sent(), QList<bool>{true});
}

void TestClickThrough::failedSendIsNotRepeated()
{
    Overlay o;
    o.controller->start();
    o.cursorAt(kEmpty);
    QCOMPARE(o.sent(), QList<bool>{true});
    QVERIFY(o.host.answer(o.lastCall("set_ignore_cursor"),
                          HostResult::failure("Failed to set cursor events: gone")));
    o.cursorAt(kEmpty);
    o.cursorAt(QPointF(10, 10));
    QCOMPARE(o.sent(), QList<bool>{true});
    o.cursorAt(kOverPet);
    QCOMPARE(o.sent(), (QList<bool>{true, false}));
}

void TestClickThrough::openingAMenuStopsPollingAndTakesInput()
{
    Overlay o;
    o.controller->start();
    o.cursorAt(kEmpty);
    o.scheduler.advance(50); // a poll whose answer is still on its way
    const int late = o.lastCall("get_cursor_position");
    QCOMPARE(o.sent(), QList<bool>{true});

    o.controller->setMenuOpen(true);
    QCOMPARE(o.sent(), (QList<bool>{true, false}));
    QVERIFY(!o.controller->polling());
    const int polls = o.cursorPolls();
    o.scheduler.advance(1000);
    QCOMPARE(o.cursorPolls(), polls);
    // Neither the late answer nor pointer moves over empty space switch pass-through on now.
    QVERIFY(o.host.answer(late, HostResult::success(json::array({kEmpty.x(), kEmpty.y()}))));
    o.controller->pointerMoved(kEmpty);
    QCOMPARE(o.sent(), (QList<bool>{true, false}));

    // Closing it starts afresh: nothing is sent until a hit test wants pass-through.
    o.controller->setMenuOpen(false);
    QCOMPARE(o.sent(), (QList<bool>{true, false}));
    o.cursorAt(kOverPet);
    QCOMPARE(o.sent(), (QList<bool>{true, false}));
    o.cursorAt(kEmpty);
    QCOMPARE(o.sent(), (QList<bool>{true, false, true}));

    // A menu opened while the overlay already takes input still says so.
    o.cursorAt(kOverPet);
    o.controller->setMenuOpen(true);
    QCOMPARE(o.sent(), (QList<bool>{true, false, true, false, false}));
}

void TestClickThrough::pointerMovesRunTheHitTest()
{
    Overlay o;
    o.controller->start();
    o.controller->pointerMoved(kEmpty);
    QCOMPARE(o.cursorPolls(), 0);
    QCOMPARE(o.sent(), QList<bool>{true});
    o.controller->pointerMoved(QPointF(501, 400));
    o.controller->pointerMoved(kOverPet);
    o.controller->pointerMoved(QPointF(121, 130));
    QCOMPARE(o.hitTests, 4);
    QCOMPARE(o.sent(), (QList<bool>{true, false}));
}

void TestClickThrough::stopAndEndTakeInput()
{
    Overlay o;
    o.controller->start();
    o.cursorAt(kEmpty);
    o.controller->stop();
    QCOMPARE(o.sent(), (QList<bool>{true, false}));
    const int polls = o.cursorPolls();
    o.scheduler.advance(500);
    QCOMPARE(o.cursorPolls(), polls);

    o.controller->start();
    o.cursorAt(kEmpty);
    o.controller.reset();
    QCOMPARE(o.sent(), (QList<bool>{true, false, true, false}));

    // Ending with a menu open sends nothing more: the overlay already takes input.
    Overlay menu;
    menu.controller->setMenuOpen(true);
    menu.controller->start();
    menu.controller.reset();
    QCOMPARE(menu.sent(), QList<bool>{false});
}

void TestClickThrough::restsOnlyWithAWatchAndAStillPointer_data()
{
    QTest::addColumn<bool>("watched");
    QTest::addColumn<bool>("moving");
    QTest::addColumn<bool>("rests");
    QTest::addRow("watched, still") << true << false << true;
    QTest::addRow("watched, moving") << true << true << false;
    QTest::addRow("no watch, still") << false << false << false;
}

void TestClickThrough::restsOnlyWithAWatchAndAStillPointer()
{
    QFETCH(bool, watched);
    QFETCH(bool, moving);
    QFETCH(bool, rests);

    Overlay o(watched);
    o.controller->start();
    // The first answer has nothing to compare with; four more at the same place make it rest.
    for (int poll = 0; poll < 1 + ClickThroughController::kStillPollsToRest; ++poll)
        o.cursorAt(moving ? kEmpty + QPointF(poll, 0) : kEmpty);
    QCOMPARE(o.controller->resting(), rests);
    const int polls = o.cursorPolls();
    o.scheduler.advance(2000);
    QCOMPARE(o.cursorPolls() - polls, rests ? 2 : 40);
    QCOMPARE(o.watch.armed(), rests);
    // A moving pointer is never watched: its moves would only wake the UI for nothing.
    if (moving)
        QCOMPARE(o.watch.requests, 0);
    QCOMPARE(o.sent(), QList<bool>{true});
}

void TestClickThrough::aMoveWakesTheRestingPoll()
{
    Overlay o(true);
    QVERIFY(o.restAt(kEmpty));

    // The move is answered by a poll at once, then every 50 ms as before.
    const int polls = o.cursorPolls();
    o.watch.pointerMoves();
    QVERIFY(!o.controller->resting());
    QCOMPARE(o.cursorPolls(), polls + 1);
    QVERIFY(o.host.answerLast(HostResult::success(json::array({kOverPet.x(), kOverPet.y()}))));
    QCOMPARE(o.sent(), (QList<bool>{true, false}));
    o.cursorAt(kOverPet + QPointF(1, 1));
    o.cursorAt(kEmpty);
    QCOMPARE(o.sent(), (QList<bool>{true, false, true}));
}

void TestClickThrough::aMoveDuringTheLastPollKeepsPolling()
{
    Overlay o(true);
    o.controller->start();
    for (int poll = 0; poll < ClickThroughController::kStillPollsToRest; ++poll)
        o.cursorAt(kEmpty);
    // The poll that would end in a rest is out when the pointer moves; its answer still reads the
    // old place, which must not count as still.
    o.scheduler.advance(ClickThroughController::kPollMs);
    QVERIFY(o.watch.armed());
    o.watch.pointerMoves();
    QVERIFY(o.host.answerLast(HostResult::success(json::array({kEmpty.x(), kEmpty.y()}))));
    QVERIFY(!o.controller->resting());
    o.cursorAt(kOverPet);
    QCOMPARE(o.sent(), (QList<bool>{true, false}));
}

void TestClickThrough::theSlowPollNoticesAnUnwatchedMove()
{
    Overlay o(true);
    QVERIFY(o.restAt(kEmpty));

    // Moved by a program: no device, no report; the resting poll finds it and wakes.
    const int polls = o.cursorPolls();
    o.scheduler.advance(ClickThroughController::kRestingPollMs - 1);
    QCOMPARE(o.cursorPolls(), polls);
    o.scheduler.advance(1);
    QVERIFY(o.host.answerLast(HostResult::success(json::array({kOverPet.x(), kOverPet.y()}))));
    QCOMPARE(o.sent(), (QList<bool>{true, false}));
    QVERIFY(!o.controller->resting());
    o.scheduler.advance(ClickThroughController::kPollMs);
    QCOMPARE(o.cursorPolls(), polls + 3);
}

void TestClickThrough::sceneChangesUnderARestingCursorAreTested()
{
    Overlay o(true);
    QVERIFY(o.restAt(kEmpty));
    const int polls = o.cursorPolls();

    // The pet walks in under the resting cursor, then on, between two slow polls.
    o.pet.moveTopLeft(kEmpty - QPointF(10, 10));
    o.controller->sceneChanged();
    QCOMPARE(o.sent(), (QList<bool>{true, false}));
    o.pet = kPet;
    o.controller->sceneChanged();
    QCOMPARE(o.sent(), (QList<bool>{true, false, true}));
    QCOMPARE(o.cursorPolls(), polls);
    QVERIFY(o.controller->resting());
}

void TestClickThrough::aMenuEndsTheRest()
{
    Overlay o(true);
    QVERIFY(o.restAt(kEmpty));

    o.controller->setMenuOpen(true);
    QVERIFY(!o.controller->resting());
    QVERIFY(!o.watch.armed());
    o.controller->sceneChanged();
    QCOMPARE(o.sent(), (QList<bool>{true, false}));

    // Closed again, it polls from the start, not from where it rested.
    o.controller->setMenuOpen(false);
    o.cursorAt(kEmpty);
    o.cursorAt(kEmpty);
    QVERIFY(!o.controller->resting());
    QCOMPARE(o.sent(), (QList<bool>{true, false, true}));
}

void TestClickThrough::realSceneEndToEnd()
{
    // The overlay's surface with a campfire-like decoration that never takes the pointer and an
    // interactive pet box with a mouse area.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
Item {
    width: 640; height: 480
    Rectangle { x: 80; y: 80; width: 200; height: 200; color: "orange" }
    Item {
        property bool interactive: true
        x: 100; y: 100; width: 64; height: 64
        MouseArea { anchors.fill: parent }
    }
}
)",
                      QUrl(QStringLiteral("qrc:/ClickThroughScene.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY2(root, qPrintable(component.errorString()));
    QQuickWindow window;
    window.resize(640, 480);
    root->setParentItem(window.contentItem());
    window.show();

    VirtualScheduler scheduler;
    FakeHost host;
    ClickThroughController controller(host, scheduler, [&root](QPointF p) { return hitTest(root.get(), p); });
    controller.followPointerIn(&window);
    controller.start();

    scheduler.advance(50);
    QVERIFY(host.answerLast(HostResult::success(json::array({kEmpty.x(), kEmpty.y()}))));
    QCOMPARE(controller.lastSent(), true);
    scheduler.advance(50);
    QVERIFY(host.answerLast(HostResult::success(json::array({120, 130}))));
    QCOMPARE(controller.lastSent(), false);
    // Over the decoration but off the pet: looked through, so input passes.
    QTest::mouseMove(&window, QPoint(250, 250));
    QCOMPARE(controller.lastSent(), true);
    QTest::mouseMove(&window, QPoint(110, 110));
    QCOMPARE(controller.lastSent(), false);

    QList<bool> sent;
    for (const auto &call : host.calls) {
        if (call.command == "set_ignore_cursor")
            sent.append(call.args.at("ignore").get<bool>());
    }
    QCOMPARE(sent, (QList<bool>{true, false, true, false}));
}

void TestClickThrough::aKeptInputRegionNeedsNoPollOrSwitch()
{
    // The window system sends each click where the views are: nothing is polled, no pointer move
    // or scene change is tested, and pass-through is never switched, however long it runs.
    FakeRegion region; // outlives the controller, which tells it when it ends
    Overlay o(true);
    o.controller->followInputRegion(&region);
    o.controller->start();
    QVERIFY(o.controller->followingRegion());
    QVERIFY(!o.controller->polling());
    o.controller->pointerMoved(kEmpty);
    o.controller->pointerMoved(kOverPet);
    o.controller->sceneChanged();
    o.scheduler.advance(60000);
    QCOMPARE(o.host.calls.size(), 0);
    QCOMPARE(o.hitTests, 0);
    QCOMPARE(o.watch.requests, 0);
    QCOMPARE(region.takesAll, QList<bool>{false});
}

void TestClickThrough::theRegionTakesEverythingWhileAMenuIsOpen_data()
{
    // Menu states told before start, then after it; then what the region was told, in order.
    QTest::addColumn<bool>("openAtStart");
    QTest::addColumn<QList<bool>>("changes");
    QTest::addColumn<QList<bool>>("takesAll");

    QTest::addRow("closed at start") << false << QList<bool>{} << QList<bool>{false};
    QTest::addRow("open at start") << true << QList<bool>{} << QList<bool>{true};
    QTest::addRow("opens once: told once") << false << QList<bool>{true} << QList<bool>{false, true};
    QTest::addRow("opens and closes") << false << QList<bool>{true, false} << QList<bool>{false, true, false};
    QTest::addRow("the same value twice changes nothing")
        << true << QList<bool>{true, false, false} << QList<bool>{true, false};
}

void TestClickThrough::theRegionTakesEverythingWhileAMenuIsOpen()
{
    QFETCH(bool, openAtStart);
    QFETCH(QList<bool>, changes);
    QFETCH(QList<bool>, takesAll);

    FakeRegion region;
    Overlay o;
    o.controller->followInputRegion(&region);
    o.controller->setMenuOpen(openAtStart);
    QVERIFY(region.takesAll.isEmpty());
    o.controller->start();
    for (const bool open : changes) {
        o.controller->setMenuOpen(open);
        QCOMPARE(o.controller->followingRegion(), !open);
    }
    QCOMPARE(region.takesAll, takesAll);

    // Stopped (or ended), it leaves the overlay taking everything, as the poll does.
    const bool wasOpen = o.controller->menuOpen();
    o.controller.reset();
    QCOMPARE(region.takesAll.last(), true);
    QCOMPARE(region.takesAll.size(), takesAll.size() + (wasOpen ? 0 : 1));
    QCOMPARE(o.host.calls.size(), 0);
}

QTEST_MAIN(TestClickThrough)
#include "tst_clickthrough.moc"
