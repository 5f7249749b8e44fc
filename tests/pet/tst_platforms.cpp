/*
 * Checks that polled window frames become ledges in a physics world, and that polled screen insets
 * are taken over only when they are well formed and new. Time is virtual: advancing the scheduler
 * sends a request to a fake host, where it waits until the test answers it, and the answer then
 * adds, moves or removes static bodies. Physics moves on its own, one explicit step at a time, so
 * a test decides what the pet has reached before the next answer arrives. Data rows give window
 * frames front to back and the expected ledges or landing place, worked out from the same few
 * geometry helpers. Every test builds its own scheduler, host and world, so the order of the tests
 * does not matter.
 */
#include "CharacterSheets.h"
#include "FakeHost.h"
#include "InsetsWatcher.h"
#include "PetViewModel.h"
#include "PhysicsWorld.h"
#include "SpriteRenderer.h"
#include "VirtualScheduler.h"
#include "WindowPlatforms.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <limits>
#include <memory>

using namespace bk;
using json = nlohmann::json;
using physics::kAllowedPenetration;
using physics::kPetHeight;
using physics::kPetWidth;

// Qt's data tables keep their cells as metatypes, so a type that is not built in has to be
// declared before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(bk::Vec2)
Q_DECLARE_METATYPE(json)
using Stretches = QList<QPair<double, double>>;
// The alias is needed here: the macro takes one argument, and the comma inside QPair<double,
// double> would split the type in two.
Q_DECLARE_METATYPE(Stretches)

namespace bk {
// Lets a failed QCOMPARE print both points. It has to stay in the namespace of Vec2, because
// QtTest finds it there by argument-dependent lookup.
char *toString(const Vec2 &v)
{
    // QTest::toString returns a newly allocated string, which is what QCOMPARE expects, as it
    // deletes the text after printing it.
    return QTest::toString(QStringLiteral("(%1, %2)").arg(v.x).arg(v.y));
}
} // namespace bk

namespace {

// Size of the world in these tests. Expected rows are derived from it: with H = 600 and no bottom
// inset the last row is 599.
constexpr double W = 800;
constexpr double H = 600;

// One entry of a get_visible_windows answer, with x and y as the top left corner. The id is
// unsigned, so entries with a negative or oversized id have to be written out by hand.
json window(std::uint32_t id, double x, double y, double width, double height)
{
    return {{"id", id}, {"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// Where a window's platform has its surface: 9 px above the window's top edge, as the floor's lies
// 10 px above the line under the work area's last row.
double surfaceOf(double windowY)
{
    return windowY - 9;
}

// The centre a platform for this frame must have: 10 px thick below its surface.
Vec2 centreFor(double x, double y, double width)
{
    // For a window at (100, 300) that is 400 wide, the surface is at 291 and the centre at (300,
    // 296), so the body fills rows 291 to 301.
    return {x + width / 2, surfaceOf(y) + 5};
}

// Where the pet's centre sits when it rests on a window whose top is at y.
double restingOn(double windowY)
{
    // The solver lets a resting body sink in by kAllowedPenetration, so the centre lies that much
    // lower than exact contact would put it. Tests compare with this to 1e-9, which holds only
    // once the pet has settled.
    return surfaceOf(windowY) - kPetHeight / 2 + kAllowedPenetration;
}

// The lowest pixel row any standing frame of any character draws, counted from the top of the
// pet's 64 px box, as the sprite paints it.
int lowestDrawnRow()
{
    // Painting every frame is slow and the result cannot change during a run, so the static local
    // works it out on the first call and keeps it.
    static const int row = [] {
        int lowest = -1;
        // The image is as large as the pet's box, so its row numbers can be added directly to the
        // top of the box.
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        for (const CharacterSheet &sheet : characterSheets()) {
            for (const Animation animation : {Animation::Idle, Animation::Walk}) {
                for (const SpriteFrame &frame : sheet.animation(animation)) {
                    // Wipes the previous frame, whose pixels would otherwise be counted for this
                    // one as well.
                    image.fill(Qt::transparent);
                    QPainter painter(&image);
                    drawFrame(painter, frame, sheet.palette, 64.0 / kFrameCells);
                    // Painting has to be finished before the pixels are read back.
                    painter.end();
                    // Scans upwards from the bottom row and stops above the lowest row found so
                    // far, since a higher one cannot change the result. On a hit the break leaves
                    // the inner loop, and setting lowest to y ends the outer one too.
                    for (int y = 63; y > lowest; --y) {
                        for (int x = 0; x < 64; ++x) {
                            if (qAlpha(image.pixel(x, y)) != 0) {
                                lowest = y;
                                break;
                            }
                        }
                    }
                }
            }
        }
        return lowest;
    }();
    return row;
}

// Reports a change when the test says so.
struct FakeWindowListWatch : WindowListWatch {
    // The callback of the outstanding request, or empty when nobody is waiting. Tests read it to
    // see whether a request was cancelled.
    std::function<void()> pending;
    int requests = 0;

    void notifyNextChange(std::function<void()> changed) override
    {
        // A new request replaces the old one, so at most one callback is held at a time.
        pending = std::move(changed);
        ++requests;
    }
    void cancel() override { pending = nullptr; }
    void change()
    {
        // Empties the slot before calling, so that a callback asking for the next change at once
        // does not have its new request wiped afterwards. With nothing pending this does nothing.
        if (auto changed = std::exchange(pending, nullptr))
            changed();
    }
};

// Window platforms polling a fake host into a real world that holds a pet at `petCentre`.
struct Desk {
    // Member order matters: the platforms hold references to the scheduler and the host and point
    // into the world, so they are declared last, to be built after these three and destroyed
    // before them.
    VirtualScheduler scheduler;
    FakeHost host;
    std::unique_ptr<PhysicsWorld> world;
    WindowPlatforms platforms{host, scheduler};

    // The pet starts at rest at petCentre. The default spot near the top left corner serves tests
    // that never step the world, where the pet just stays there.
    explicit Desk(Vec2 petCentre = {60, 60}, double insetBottom = 0)
        : world(std::make_unique<PhysicsWorld>(W, H, 0, insetBottom, Spawn{petCentre, {0, 0}}))
    {
        // Handing over the world starts the polling: the first request goes out one interval
        // later, not at once.
        platforms.setEngine(world.get());
    }

    int windowCalls() const
    {
        int count = 0;
        // Counts by command, so requests of another kind would not disturb the numbers.
        for (const auto &call : host.calls)
            count += call.command == "get_visible_windows" ? 1 : 0;
        return count;
    }
    // Lets the next poll go out and answers it.
    void poll(const HostResult &answer)
    {
        // Exactly one request must go out per interval. This makes the helper a check of its own:
        // it fails if polling has stopped, or if a second timer is running. A failed check leaves
        // only this helper, while the calling test is marked as failed and runs on.
        const int before = windowCalls();
        scheduler.advance(WindowPlatforms::kPollMs);
        QCOMPARE(windowCalls(), before + 1);
        QVERIFY(host.answerLast(answer));
    }
    void poll(const json &windows) { poll(HostResult::success(windows)); }
    // The same answer to the next `times` polls.
    void pollRepeatedly(int times, const json &windows)
    {
        for (int i = 0; i < times; ++i)
            poll(windows);
    }

    Vec2 centreOf(std::uint32_t windowId) const
    {
        // Looks at the body platformOf names, which for an edge cut into several pieces is the
        // leftmost one. It is the centre of the whole edge only while nothing covers part of it.
        return world->staticCentre(platforms.platformOf(windowId));
    }
    Stretches stretchesOf(std::uint32_t windowId) const
    {
        Stretches stretches;
        for (const auto &piece : platforms.piecesOf(windowId))
            stretches.append({piece.left, piece.right});
        return stretches;
    }
    // Whether the bodies of a window's pieces are where its stretches say, on the window's edge.
    bool piecesInPlace(std::uint32_t windowId, double windowY) const
    {
        // A window without pieces passes, so the tests also compare the stretches themselves. A
        // piece from 250 to 500 on an edge at y = 300 must have its centre at (375, 296) and a
        // size of 250 x 10.
        for (const auto &piece : platforms.piecesOf(windowId)) {
            if (!world->hasStatic(piece.body) ||
                world->staticCentre(piece.body) !=
                    Vec2{(piece.left + piece.right) / 2, surfaceOf(windowY) + 5} ||
                world->staticSize(piece.body) != Vec2{piece.right - piece.left, 10})
                return false;
        }
        return true;
    }
    void steps(int n)
    {
        // Steps the physics and leaves the scheduler alone, so no poll goes out meanwhile, however
        // many steps are taken.
        for (int i = 0; i < n; ++i)
            world->step();
    }
};

} // namespace

// QtTest runs a slot once for each row its namesake ending in _data adds, and builds the fixtures
// afresh each time. A new test has to be declared among the private slots to be run at all.
class TestPlatforms : public QObject {
    Q_OBJECT
private slots:
    void insetsRequestedAtOnceThenEvery5000ms();
    void insetsReplies_data();
    void insetsReplies();

    void platformAppearsAtTheFirstPoll();
    void platformIsTheWindowsTopEdge_data();
    void platformIsTheWindowsTopEdge();
    void driftCountsAgainstTheAcceptedFrame_data();
    void driftCountsAgainstTheAcceptedFrame();
    void moveKeepsTheBody();
    void sizeChange_data();
    void sizeChange();
    void closedWindowLosesItsPlatform();
    void failedOrMalformedPollChangesNothing_data();
    void failedOrMalformedPollChangesNothing();
    void malformedEntriesAreLeftOut();
    void repliesApplyInArrivalOrder();
    void newWorldGetsThePlatformsBack();
    void replyFromBeforeARestartIsDropped();
    void petFallsWhenItsWindowCloses();
    void feetEndOnTheEdgeRow_data();
    void feetEndOnTheEdgeRow();
    void standingPetRidesItsWindow_data();
    void standingPetRidesItsWindow();
    void edgeCoveredByWindowsInFront_data();
    void edgeCoveredByWindowsInFront();
    void piecesFollowTheDesk_data();
    void piecesFollowTheDesk();
    void unchangedAnswerTouchesNothing();
    void coveredUnderThePet_data();
    void coveredUnderThePet();
    void petDroppedOverTwoWindows_data();
    void petDroppedOverTwoWindows();
    void restsWhileTheDesktopIsQuiet();
    void restWaitsForEveryOutstandingPoll();
};

// Unlike the window poller, the insets watcher asks as soon as it is started. None of the requests
// is answered here, so the timer is shown not to wait for replies.
void TestPlatforms::insetsRequestedAtOnceThenEvery5000ms()
{
    VirtualScheduler scheduler;
    FakeHost host;
    InsetsWatcher watcher(host, scheduler);
    QCOMPARE(host.calls.size(), 0);
    watcher.start();
    QCOMPARE(host.calls.size(), 1);
    QCOMPARE(host.calls[0].command, QStringLiteral("get_screen_insets"));
    QCOMPARE(host.calls[0].args, json::object());
    // A second start must neither ask again nor set up a second timer. The counts below would show
    // either.
    watcher.start();
    QCOMPARE(host.calls.size(), 1);

    scheduler.advance(4999);
    QCOMPARE(host.calls.size(), 1);
    scheduler.advance(1);
    QCOMPARE(host.calls.size(), 2);
    // Two more intervals bring the total from 2 to 4.
    scheduler.advance(10000);
    QCOMPARE(host.calls.size(), 4);
}

void TestPlatforms::insetsReplies_data()
{
    // The watcher holds {25, 40, 0, 0} from a first reply; then this reply arrives.
    QTest::addColumn<bool>("ok");
    QTest::addColumn<json>("reply");
    // Same order as the members of ScreenInsets, which is filled from this list by position.
    QTest::addColumn<QList<double>>("expected"); // top, bottom, left, right afterwards
    QTest::addColumn<bool>("signalled");

    const QList<double> kept{25, 40, 0, 0};
    QTest::addRow("new value") << true << json{{"top", 30}, {"bottom", 0}, {"left", 0}, {"right", 0}}
                               << QList<double>{30, 0, 0, 0} << true;
    QTest::addRow("only a side changes")
        << true << json{{"top", 25}, {"bottom", 40}, {"left", 0}, {"right", 70.5}}
        << QList<double>{25, 40, 0, 70.5} << true;
    // Equality is by value: the members come in another order and 40.0 stands for 40, yet no
    // signal may follow.
    QTest::addRow("same value") << true << json{{"right", 0}, {"left", 0}, {"bottom", 40.0}, {"top", 25}}
                                << kept << false;
    QTest::addRow("extra members ignored")
        << true << json{{"top", 1}, {"bottom", 2}, {"left", 3}, {"right", 4}, {"scale", 2}}
        << QList<double>{1, 2, 3, 4} << true;
    // The reply is not used in this row, as a request marked not ok is answered with a failure.
    // The null row further down sends the same empty value as a success.
    QTest::addRow("failed request") << false << json() << kept << false;
    QTest::addRow("not an object") << true << json::array({30, 0, 0, 0}) << kept << false;
    QTest::addRow("null") << true << json() << kept << false;
    QTest::addRow("member missing") << true << json{{"top", 30}, {"bottom", 0}, {"left", 0}} << kept << false;
    QTest::addRow("member a string") << true << json{{"top", "30"}, {"bottom", 0}, {"left", 0}, {"right", 0}}
                                     << kept << false;
    QTest::addRow("member null") << true << json{{"top", nullptr}, {"bottom", 0}, {"left", 0}, {"right", 0}}
                                 << kept << false;
    // The infinity reaches the watcher as a number, because the json value is passed in memory.
    // Written out as text it would have become null.
    QTest::addRow("member not finite")
        << true
        << json{{"top", std::numeric_limits<double>::infinity()}, {"bottom", 0}, {"left", 0}, {"right", 0}}
        << kept << false;
    QTest::addRow("member negative") << true << json{{"top", 30}, {"bottom", -1}, {"left", 0}, {"right", 0}}
                                     << kept << false;
}

// Sends two replies: a fixed good one, so there is something to lose, and then the row's own. A
// bad reply must leave the first values standing, not reset them to zero.
void TestPlatforms::insetsReplies()
{
    QFETCH(bool, ok);
    QFETCH(json, reply);
    QFETCH(QList<double>, expected);
    QFETCH(bool, signalled);

    VirtualScheduler scheduler;
    FakeHost host;
    InsetsWatcher watcher(host, scheduler);
    QSignalSpy spy(&watcher, &InsetsWatcher::insetsChanged);
    QCOMPARE(watcher.insets(), ScreenInsets{});
    watcher.start();
    QVERIFY(host.answerLast(HostResult::success({{"top", 25}, {"bottom", 40}, {"left", 0}, {"right", 0}})));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(watcher.insets(), (ScreenInsets{25, 40, 0, 0}));

    scheduler.advance(InsetsWatcher::kPollMs);
    QVERIFY(host.answerLast(ok ? HostResult::success(reply) : HostResult::failure("no screen")));
    const ScreenInsets want{expected[0], expected[1], expected[2], expected[3]};
    QCOMPARE(watcher.insets(), want);
    // The first reply accounts for one signal, so a second one appears only if the row's reply
    // changed something.
    QCOMPARE(spy.count(), signalled ? 2 : 1);
    if (signalled)
        QCOMPARE(spy.last().at(0).value<ScreenInsets>(), want);
}

// Pins down the start of polling: silence for 499 ms, a request at 500 ms, and no platform until
// that request is answered.
void TestPlatforms::platformAppearsAtTheFirstPoll()
{
    Desk desk;
    desk.scheduler.advance(499);
    QCOMPARE(desk.windowCalls(), 0);
    desk.scheduler.advance(1);
    QCOMPARE(desk.windowCalls(), 1);
    QCOMPARE(desk.host.calls.last().args, json::object());
    QCOMPARE(desk.platforms.platformCount(), 0u);

    QVERIFY(desk.host.answerLast(HostResult::success(json::array({window(7, 100, 300, 400, 200)}))));
    const BodyId body = desk.platforms.platformOf(7);
    QVERIFY(body != 0);
    QVERIFY(desk.world->hasStatic(body));
    QCOMPARE(desk.world->staticCentre(body), centreFor(100, 300, 400));
    QCOMPARE(desk.platforms.platformCount(), 1u);

    // The second request is still unanswered when the third goes out, so a slow host does not hold
    // up the polling.
    desk.scheduler.advance(1000);
    QCOMPARE(desk.windowCalls(), 3);
}

void TestPlatforms::platformIsTheWindowsTopEdge_data()
{
    // A window spanning x 200..600 with its top at y 400; the pet drops from just above it at x.
    QTest::addColumn<double>("x");
    QTest::addColumn<bool>("lands");

    // The ledge catches the pet by its width, not by its centre. At x = 200 - half + 6 the pet's
    // right side reaches 206 and overlaps the window by 6 px; at 200 - half - 2 it ends at 198 and
    // misses.
    const double half = kPetWidth / 2;
    QTest::addRow("middle") << 400.0 << true;
    QTest::addRow("overlapping the left end") << 200 - half + 6 << true;
    QTest::addRow("clear of the left end") << 200 - half - 2 << false;
    QTest::addRow("overlapping the right end") << 600 + half - 6 << true;
    QTest::addRow("clear of the right end") << 600 + half + 2 << false;
}

void TestPlatforms::platformIsTheWindowsTopEdge()
{
    QFETCH(double, x);
    QFETCH(bool, lands);

    // Starts with the pet's feet 10 px above the surface, so they are at 381 for the surface at
    // 391.
    Desk desk({x, surfaceOf(400) - kPetHeight / 2 - 10});
    desk.poll(json::array({window(3, 200, 400, 400, 150)}));
    const BodyId body = desk.platforms.platformOf(3);
    // Long enough both to settle on the ledge and, on a miss, to fall past y = 500.
    desk.steps(120);

    const double bottom = desk.world->centre().y + kPetHeight / 2;
    if (lands) {
        QVERIFY(desk.world->isGroundContact(body));
        QVERIFY2(std::abs(bottom - surfaceOf(400)) < 0.2, qPrintable(QString::number(bottom)));
    } else {
        QVERIFY(!desk.world->inContact(body));
        QVERIFY2(bottom > 500, qPrintable(QString::number(bottom)));
    }
}

// The rows move the window a little at each poll. None of the single steps exceeds 2 px, so
// comparing with the previous poll would never move the platform and it would be left behind for
// good.
void TestPlatforms::driftCountsAgainstTheAcceptedFrame_data()
{
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addRow("right") << 1.0 << 0.0;
    QTest::addRow("up") << 0.0 << -1.0;
    QTest::addRow("left and down") << -1.0 << 1.0;
    // The offset is 0.75, then 1.5, then 2.25, so the third step is again the first to exceed 2
    // px.
    QTest::addRow("sub-pixel") << 0.75 << 0.0;
}

void TestPlatforms::driftCountsAgainstTheAcceptedFrame()
{
    QFETCH(double, dx);
    QFETCH(double, dy);

    Desk desk;
    desk.poll(json::array({window(9, 100, 300, 200, 100)}));
    const BodyId body = desk.platforms.platformOf(9);
    Vec2 expected = centreFor(100, 300, 200);
    // Twelve polls give four jumps, which shows that the count starts anew from each accepted
    // frame. In the diagonal row the window is 2 px off on both axes after two polls and the
    // platform still stays, so the axes are judged separately.
    for (int n = 1; n <= 12; ++n) {
        const double x = 100 + n * dx, y = 300 + n * dy;
        desk.poll(json::array({window(9, x, y, 200, 100)}));
        // Every third step takes the window more than 2 px from where the platform was last
        // put; only then does the platform jump, to where the window is now.
        if (n % 3 == 0)
            expected = centreFor(x, y, 200);
        QCOMPARE(desk.platforms.platformOf(9), body);
        QCOMPARE(desk.centreOf(9), expected);
    }
}

void TestPlatforms::moveKeepsTheBody()
{
    Desk desk;
    desk.poll(json::array({window(4, 100, 300, 200, 100)}));
    const BodyId body = desk.platforms.platformOf(4);
    // Both sizes change by 1.5 px, which is within the tolerance, while the position changes by
    // 50. The body is therefore moved and not replaced, but its centre follows the new width: 150
    // + 100.75 = 250.75.
    desk.poll(json::array({window(4, 150, 250, 201.5, 98.5)}));
    QCOMPARE(desk.platforms.platformOf(4), body);
    QVERIFY(desk.world->hasStatic(body));
    QCOMPARE(desk.centreOf(4), centreFor(150, 250, 201.5));
}

// A size change of more than 2 px in either direction replaces the body, even where the edge stays
// the same, as in the rows that change only the height. A change of exactly 2 px is ignored until
// a move makes the platform take the new frame; then the centre is at 105 + 101 = 206.
void TestPlatforms::sizeChange_data()
{
    // From a 200 x 100 window at (100, 300).
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<bool>("rebuilt");
    QTest::addColumn<Vec2>("centre");

    QTest::addRow("wider by 3") << 100.0 << 203.0 << 100.0 << true << centreFor(100, 300, 203);
    QTest::addRow("narrower by 3") << 100.0 << 197.0 << 100.0 << true << centreFor(100, 300, 197);
    QTest::addRow("taller by 3 only") << 100.0 << 200.0 << 103.0 << true << centreFor(100, 300, 200);
    QTest::addRow("lower by 3 only") << 100.0 << 200.0 << 97.0 << true << centreFor(100, 300, 200);
    QTest::addRow("wider by 2") << 100.0 << 202.0 << 100.0 << false << centreFor(100, 300, 200);
    QTest::addRow("wider by 2 and moved by 5")
        << 105.0 << 202.0 << 100.0 << false << centreFor(105, 300, 202);
}

void TestPlatforms::sizeChange()
{
    QFETCH(double, x);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(bool, rebuilt);
    QFETCH(Vec2, centre);

    Desk desk;
    desk.poll(json::array({window(5, 100, 300, 200, 100)}));
    const BodyId before = desk.platforms.platformOf(5);
    desk.poll(json::array({window(5, x, 300, width, height)}));
    const BodyId after = desk.platforms.platformOf(5);
    QVERIFY(desk.world->hasStatic(after));
    QCOMPARE(after != before, rebuilt);
    // The old body must have left the world if a new one took its place, or the pet could stand on
    // a ledge that no window owns.
    QCOMPARE(desk.world->hasStatic(before), !rebuilt);
    QCOMPARE(desk.centreOf(5), centre);
    QCOMPARE(desk.platforms.platformCount(), 1u);

    // The new frame is the accepted one: the same frame again changes nothing.
    desk.poll(json::array({window(5, x, 300, width, height)}));
    QCOMPARE(desk.platforms.platformOf(5), after);
}

void TestPlatforms::closedWindowLosesItsPlatform()
{
    Desk desk;
    desk.poll(json::array({window(1, 0, 100, 300, 100), window(2, 400, 200, 300, 100)}));
    const BodyId first = desk.platforms.platformOf(1);
    const BodyId second = desk.platforms.platformOf(2);
    desk.poll(json::array({window(2, 400, 200, 300, 100)}));
    QVERIFY(!desk.world->hasStatic(first));
    // Zero means that the window has no platform.
    QCOMPARE(desk.platforms.platformOf(1), 0u);
    QCOMPARE(desk.platforms.platformOf(2), second);
    QVERIFY(desk.world->hasStatic(second));

    // Coming back is a new window as far as the world is concerned.
    desk.poll(json::array({window(2, 400, 200, 300, 100), window(1, 0, 100, 300, 100)}));
    QVERIFY(desk.platforms.platformOf(1) != 0);
    QVERIFY(desk.platforms.platformOf(1) != first);

    // An empty list is a valid answer and removes everything, unlike a failed or malformed one,
    // which keeps the platforms as they are.
    desk.poll(json::array());
    QCOMPARE(desk.platforms.platformCount(), 0u);
    QVERIFY(!desk.world->hasStatic(second));
}

void TestPlatforms::failedOrMalformedPollChangesNothing_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<json>("reply");
    QTest::addRow("failed") << false << json();
    QTest::addRow("null") << true << json();
    // A correct window entry, but not wrapped in a list, so only the outer type of the answer is
    // wrong.
    QTest::addRow("an object") << true << window(1, 0, 100, 300, 100);
}

void TestPlatforms::failedOrMalformedPollChangesNothing()
{
    QFETCH(bool, ok);
    QFETCH(json, reply);

    Desk desk;
    desk.poll(json::array({window(1, 0, 100, 300, 100)}));
    const BodyId body = desk.platforms.platformOf(1);
    desk.poll(ok ? HostResult::success(reply) : HostResult::failure("Failed to get NSWindow"));
    QCOMPARE(desk.platforms.platformOf(1), body);
    QVERIFY(desk.world->hasStatic(body));
    QCOMPARE(desk.centreOf(1), centreFor(0, 100, 300));

    // Polling goes on, and the next good answer counts.
    desk.poll(json::array({window(1, 50, 100, 300, 100)}));
    QCOMPARE(desk.centreOf(1), centreFor(50, 100, 300));
}

// Bad entries are skipped one by one without giving up the rest of the list. The two good ones
// have ids 10 and 4294967295, the largest a 32-bit id can hold; 4294967296 is one too many. The
// last entry comes after all the bad ones, so reading must have gone on past them.
void TestPlatforms::malformedEntriesAreLeftOut()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    json list = json::array({
        42,
        json{{"x", 0}, {"y", 0}, {"width", 100}, {"height", 100}},
        window(10, 0, 0, 100, 100),
        json{{"id", -1}, {"x", 0}, {"y", 0}, {"width", 100}, {"height", 100}},
        json{{"id", 4294967296ull}, {"x", 0}, {"y", 0}, {"width", 100}, {"height", 100}},
        json{{"id", "12"}, {"x", 0}, {"y", 0}, {"width", 100}, {"height", 100}},
        json{{"id", 13.5}, {"x", 0}, {"y", 0}, {"width", 100}, {"height", 100}},
        json{{"id", 14}, {"x", 0}, {"width", 100}, {"height", 100}},
        json{{"id", 15}, {"x", nullptr}, {"y", 0}, {"width", 100}, {"height", 100}},
        json{{"id", 16}, {"x", nan}, {"y", 0}, {"width", 100}, {"height", 100}},
        json{{"id", 17}, {"x", "0"}, {"y", 0}, {"width", 100}, {"height", 100}},
        json{{"id", 18}, {"x", 0}, {"y", 0}, {"width", 0}, {"height", 100}},
        json{{"id", 19}, {"x", 0}, {"y", 0}, {"width", 100}, {"height", -5}},
        window(4294967295u, -50, -20, 100, 100),
    });
    Desk desk;
    desk.poll(list);
    QCOMPARE(desk.platforms.platformCount(), 2u);
    QVERIFY(desk.platforms.platformOf(10) != 0);
    // Negative coordinates are allowed: the centre is at (0, -24). Window 10 is in front but
    // begins at y = 0, below this window's edge line at -20, so it cuts nothing off.
    QCOMPARE(desk.centreOf(4294967295u), centreFor(-50, -20, 100));
}

void TestPlatforms::repliesApplyInArrivalOrder()
{
    // A slow host: two polls are outstanding, and the later one answers first.
    Desk desk;
    desk.scheduler.advance(1000);
    QCOMPARE(desk.windowCalls(), 2);
    QVERIFY(desk.host.answer(1, HostResult::success(json::array({window(6, 100, 300, 200, 100)}))));
    QCOMPARE(desk.centreOf(6), centreFor(100, 300, 200));
    // The older request is answered last and still wins, as each answer is applied when it
    // arrives. The window jumps by 60 px, well over the drift threshold.
    QVERIFY(desk.host.answer(0, HostResult::success(json::array({window(6, 40, 300, 200, 100)}))));
    QCOMPARE(desk.centreOf(6), centreFor(40, 300, 200));
}

void TestPlatforms::newWorldGetsThePlatformsBack()
{
    Desk desk;
    // Shifts the clock so that the world is swapped in the middle of an interval. After the poll
    // the time is 750 ms, and the old timer would fire at 1000, only 250 ms after the swap; the
    // 499 ms of silence checked below rule that out.
    desk.scheduler.advance(250);
    desk.poll(json::array({window(1, 0, 100, 300, 100), window(2, 400, 200, 300, 100)}));
    const BodyId first = desk.platforms.platformOf(1);
    const BodyId second = desk.platforms.platformOf(2);

    // The old world is still alive while the platforms move out of it.
    auto next = std::make_unique<PhysicsWorld>(W, H, 25, 0, Spawn{{60, 60}, {0, 0}});
    desk.platforms.setEngine(next.get());
    QVERIFY(!desk.world->hasStatic(first));
    QVERIFY(!desk.world->hasStatic(second));
    QCOMPARE(desk.platforms.platformCount(), 0u);
    // Destroys the old world, which may happen only after setEngine has taken the bodies out of
    // it. The new world keeps its address when the pointer is moved, so the platforms still point
    // at the right object.
    desk.world = std::move(next);

    // The old polling phase is gone: the next poll is 500 ms after the restart.
    const int calls = desk.windowCalls();
    desk.scheduler.advance(499);
    QCOMPARE(desk.windowCalls(), calls);
    desk.scheduler.advance(1);
    QCOMPARE(desk.windowCalls(), calls + 1);
    QVERIFY(desk.host.answerLast(
        HostResult::success(json::array({window(1, 0, 100, 300, 100), window(2, 400, 200, 300, 100)}))));
    QCOMPARE(desk.platforms.platformCount(), 2u);
    QVERIFY(desk.world->hasStatic(desk.platforms.platformOf(1)));
    QCOMPARE(desk.centreOf(2), centreFor(400, 200, 300));

    // Without a world nothing is polled, and the platforms leave the last world.
    const BodyId kept = desk.platforms.platformOf(2);
    // The null engine has to be handed over while the last world still exists, because its bodies
    // are removed during this call.
    desk.platforms.setEngine(nullptr);
    QVERIFY(!desk.world->hasStatic(kept));
    desk.scheduler.advance(5000);
    QCOMPARE(desk.windowCalls(), calls + 1);
}

void TestPlatforms::replyFromBeforeARestartIsDropped()
{
    Desk desk;
    desk.scheduler.advance(500);
    QCOMPARE(desk.windowCalls(), 1);
    auto next = std::make_unique<PhysicsWorld>(W, H, 25, 0, Spawn{{60, 60}, {0, 0}});
    desk.platforms.setEngine(next.get());
    desk.world = std::move(next);

    // The fake host still has the request and delivers the answer, so it is the platforms that
    // must ignore it. Its windows were asked for on behalf of the old world.
    QVERIFY(desk.host.answer(0, HostResult::success(json::array({window(1, 0, 100, 300, 100)}))));
    QCOMPARE(desk.platforms.platformCount(), 0u);

    desk.poll(json::array({window(1, 0, 100, 300, 100)}));
    QVERIFY(desk.world->hasStatic(desk.platforms.platformOf(1)));
}

void TestPlatforms::petFallsWhenItsWindowCloses()
{
    Desk desk({400, 200});
    desk.poll(json::array({window(8, 250, 300, 300, 200)}));
    const BodyId body = desk.platforms.platformOf(8);
    desk.steps(120);
    QVERIFY(desk.world->isGroundContact(body));
    const double standingY = desk.world->centre().y;
    // The pet has come to rest exactly, not just nearly, so the height kept here is a firm base
    // for measuring the fall.
    QVERIFY(std::abs(standingY - restingOn(300)) < 1e-9);

    desk.poll(json::array());
    // Ten steps are enough to see it falling and too few to reach the floor. This shows that it
    // starts by itself, without being pushed.
    desk.steps(10);
    QVERIFY(!desk.world->onGround());
    QVERIFY(desk.world->velocity().y > 2);
    desk.steps(120);
    QVERIFY(desk.world->isGroundContact(desk.world->floorId()));
    QVERIFY(desk.world->centre().y > standingY + 200);
}

void TestPlatforms::feetEndOnTheEdgeRow_data()
{
    // The lowest pixel row the standing pet draws, on the floor and on a window's top edge: the
    // last row of the work area on the floor, the edge's own row on a window.
    QTest::addColumn<double>("insetBottom");
    QTest::addColumn<double>("windowY"); // negative: no window, the pet stands on the floor
    QTest::addColumn<int>("row");

    QTest::addRow("floor") << 0.0 << -1.0 << int(H) - 1;
    // A bottom inset of 40 raises the floor by as much: the work area's last row is 600 - 40 - 1 =
    // 559.
    QTest::addRow("floor above a dock") << 40.0 << -1.0 << int(H) - 40 - 1;
    QTest::addRow("window") << 0.0 << 300.0 << 300;
    QTest::addRow("window on an odd row") << 40.0 << 157.0 << 157;
}

void TestPlatforms::feetEndOnTheEdgeRow()
{
    QFETCH(double, insetBottom);
    QFETCH(double, windowY);
    QFETCH(int, row);

    const bool onWindow = windowY >= 0;
    // Drops the pet from 30 px above its resting place on a window, or with its centre 100 px
    // above the bottom of the work area when there is no window.
    Desk desk({400, onWindow ? restingOn(windowY) - 30 : H - insetBottom - 100}, insetBottom);
    if (onWindow)
        desk.poll(json::array({window(3, 200, windowY, 400, 150)}));
    desk.steps(120);
    QVERIFY(desk.world->isGroundContact(onWindow ? desk.platforms.platformOf(3) : desk.world->floorId()));

    // The centre minus half of the 64 px box gives the box's top left corner.
    const Vec2 box = desk.world->centre() - Vec2{32, 32};
    // Rounds with the view model's own function, so the row compared is the one that reaches the
    // screen. Rounding separately here could differ by a pixel and hide an error.
    const QPoint drawn = PetViewModel::roundBoxPosition({box.x, box.y});
    QCOMPARE(drawn.y() + lowestDrawnRow(), row);
}

// The rows with a changed width or height replace the body under the pet, the others move it. The
// pet must be carried along in both cases.
void TestPlatforms::standingPetRidesItsWindow_data()
{
    // The window the pet stands on, 400 x 150 at (200, 400), changes its frame by this much.
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<double>("dwidth");
    QTest::addColumn<double>("dheight");

    QTest::addRow("up 30") << 0.0 << -30.0 << 0.0 << 0.0;
    QTest::addRow("up 100") << 0.0 << -100.0 << 0.0 << 0.0;
    QTest::addRow("down 30") << 0.0 << 30.0 << 0.0 << 0.0;
    QTest::addRow("sideways") << 120.0 << 0.0 << 0.0 << 0.0;
    QTest::addRow("diagonal") << -80.0 << -60.0 << 0.0 << 0.0;
    QTest::addRow("resized and moved") << 40.0 << -50.0 << 100.0 << -20.0;
    QTest::addRow("resized in place") << 0.0 << 0.0 << 100.0 << 0.0;
}

void TestPlatforms::standingPetRidesItsWindow()
{
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(double, dwidth);
    QFETCH(double, dheight);

    Desk desk({350, restingOn(400) - 20});
    desk.poll(json::array({window(3, 200, 400, 400, 150)}));
    desk.steps(60);
    QVERIFY(desk.world->isGroundContact(desk.platforms.platformOf(3)));
    const Vec2 before = desk.world->centre();
    QCOMPARE_LE(std::abs(before.y - restingOn(400)), 1e-9);

    desk.poll(json::array({window(3, 200 + dx, 400 + dy, 400 + dwidth, 150 + dheight)}));
    // Checked before any step: being carried is a shift in position and must not leave the pet
    // with a speed that would make it slide or hop.
    QCOMPARE(desk.world->velocity(), (Vec2{0, 0}));
    // Never off its window for a moment: not left hanging, not pushed through it from above.
    for (int i = 0; i < 60; ++i) {
        desk.world->step();
        // Looks the platform up again at each step instead of keeping the id, which a resize has
        // replaced.
        QVERIFY2(desk.world->isGroundContact(desk.platforms.platformOf(3)), qPrintable(QString::number(i)));
    }
    // The pet moves with the window's left edge, not with its centre. When the window is moved by
    // 40 and widened by 100, the ledge's centre shifts by 90 but the pet by 40.
    QCOMPARE_LE(std::abs(desk.world->centre().x - (before.x + dx)), 1e-9);
    QCOMPARE_LE(std::abs(desk.world->centre().y - restingOn(400 + dy)), 1e-9);
    QCOMPARE(desk.world->velocity(), (Vec2{0, 0}));
}

void TestPlatforms::edgeCoveredByWindowsInFront_data()
{
    // Window 2, 400 x 200 at (100, 300), among windows listed front to back; its top edge line is
    // y = 300 from x = 100 to 500.
    QTest::addColumn<json>("windows");
    QTest::addColumn<Stretches>("stretches"); // window 2's pieces
    QTest::addColumn<int>("bodies");          // all windows' pieces

    const json back = window(2, 100, 300, 400, 200);
    const Stretches whole{{100, 500}};
    QTest::addRow("alone") << json::array({back}) << whole << 1;
    // The front window spans x 50 to 250 and y 250 to 450, so it hides the edge line up to 250.
    // The count of 2 is the piece left over plus the front window's own edge.
    QTest::addRow("covered from the left")
        << json::array({window(1, 50, 250, 200, 200), back}) << Stretches{{250, 500}} << 2;
    QTest::addRow("covered from the right")
        << json::array({window(1, 400, 280, 300, 100), back}) << Stretches{{100, 400}} << 2;
    QTest::addRow("covered in the middle")
        << json::array({window(1, 200, 200, 100, 300), back}) << Stretches{{100, 200}, {300, 500}} << 3;
    QTest::addRow("covered whole") << json::array({window(1, 0, 100, 800, 400), back}) << Stretches{} << 1;
    // The front window's bottom is at 100 + 200 = 300, exactly on the line, and does not cover it,
    // while a top at 300 does. A face thus reaches from its top row up to, but not including, y +
    // height.
    QTest::addRow("front ends above the edge line")
        << json::array({window(1, 150, 100, 200, 200), back}) << whole << 2;
    QTest::addRow("front starts below the edge line")
        << json::array({window(1, 150, 301, 200, 100), back}) << whole << 2;
    QTest::addRow("front's top on the edge line")
        << json::array({window(1, 150, 300, 200, 100), back}) << Stretches{{100, 150}, {350, 500}} << 3;
    QTest::addRow("the window behind covers nothing")
        << json::array({back, window(1, 200, 200, 100, 300)}) << whole << 2;
    // The covers 150 to 250 and 200 to 300 overlap and hide 150 to 300 together. Window 4 is
    // itself cut by window 1, whose top lies on the same line, and keeps 250 to 300. That makes
    // one body each for windows 1 and 4 and two for window 2.
    QTest::addRow("two windows in front")
        << json::array({window(1, 150, 250, 100, 100), window(4, 200, 250, 100, 100), back})
        << Stretches{{100, 150}, {300, 500}} << 4;
    // What remains is 100 to 102, too narrow to be made a piece, so window 2 gets no body at all.
    QTest::addRow("a 2 px sliver is no ledge")
        << json::array({window(1, 102, 250, 500, 300), back}) << Stretches{} << 1;
}

void TestPlatforms::edgeCoveredByWindowsInFront()
{
    QFETCH(json, windows);
    QFETCH(Stretches, stretches);
    QFETCH(int, bodies);

    Desk desk;
    desk.poll(windows);
    QCOMPARE(desk.stretchesOf(2), stretches);
    QCOMPARE(desk.platforms.platformCount(), std::size_t(bodies));
    // The frames come straight from the row: on a first poll every frame is accepted as it is, so
    // there is no drift to allow for.
    for (const auto &w : windows)
        QVERIFY(desk.piecesInPlace(w["id"], w["y"]));
}

void TestPlatforms::piecesFollowTheDesk_data()
{
    // Window 2, 400 x 200 at (100, 300) unless it moves, is covered by window 1 or not.
    QTest::addColumn<json>("before");
    QTest::addColumn<json>("after");
    QTest::addColumn<Stretches>("back");  // window 2's pieces afterwards
    QTest::addColumn<Stretches>("front"); // window 1's pieces afterwards
    // A piece may grow or shrink and keep its body, for example from 100..200 to 100..500 when the
    // cover goes away. Only resizing the window itself gives it a new one.
    QTest::addColumn<bool>("kept");       // window 2's leftmost piece keeps its body

    const json back = window(2, 100, 300, 400, 200);
    const json pillar = window(1, 200, 200, 100, 300);
    const Stretches pillarTop{{200, 300}};
    QTest::addRow("covered window moves behind the front one")
        << json::array({pillar, back}) << json::array({pillar, window(2, 150, 300, 400, 200)})
        << Stretches{{150, 200}, {300, 550}} << pillarTop << true;
    QTest::addRow("front window moves along the edge")
        << json::array({pillar, back}) << json::array({window(1, 350, 200, 100, 300), back})
        << Stretches{{100, 350}, {450, 500}} << Stretches{{350, 450}} << true;
    QTest::addRow("front window moves down off the edge line")
        << json::array({pillar, back}) << json::array({window(1, 200, 320, 100, 300), back})
        << Stretches{{100, 500}} << Stretches{{200, 300}} << true;
    // Before the swap window 2 has the pieces 100 to 200 and 400 to 500. Afterwards its face
    // begins on the shared line and hides all of window 1's edge.
    QTest::addRow("restack swaps front and back")
        << json::array({window(1, 200, 300, 200, 100), back})
        << json::array({back, window(1, 200, 300, 200, 100)}) << Stretches{{100, 500}} << Stretches{} << true;
    QTest::addRow("window in front opens") << json::array({back}) << json::array({pillar, back})
                                           << Stretches{{100, 200}, {300, 500}} << pillarTop << true;
    QTest::addRow("window in front closes")
        << json::array({pillar, back}) << json::array({back}) << Stretches{{100, 500}} << Stretches{} << true;
    QTest::addRow("covered window is resized")
        << json::array({pillar, back}) << json::array({pillar, window(2, 100, 300, 500, 200)})
        << Stretches{{100, 200}, {300, 600}} << pillarTop << false;
}

void TestPlatforms::piecesFollowTheDesk()
{
    QFETCH(json, before);
    QFETCH(json, after);
    QFETCH(Stretches, back);
    QFETCH(Stretches, front);
    QFETCH(bool, kept);

    Desk desk;
    desk.poll(before);
    const BodyId leftmost = desk.platforms.platformOf(2);
    std::vector<BodyId> earlier;
    // The rows use no other window ids, so these two cover every body there is.
    for (const std::uint32_t id : {1u, 2u}) {
        for (const auto &piece : desk.platforms.piecesOf(id))
            earlier.push_back(piece.body);
    }

    desk.poll(after);
    QCOMPARE(desk.stretchesOf(2), back);
    QCOMPARE(desk.stretchesOf(1), front);
    QCOMPARE(desk.platforms.platformOf(2) == leftmost, kept);
    for (const auto &w : after)
        QVERIFY(desk.piecesInPlace(w["id"], w["y"]));
    // A body no piece holds any more has left the world.
    std::vector<BodyId> current;
    for (const std::uint32_t id : {1u, 2u}) {
        for (const auto &piece : desk.platforms.piecesOf(id))
            current.push_back(piece.body);
    }
    // Bodies that were kept appear in both lists and are passed over. For the others the world is
    // asked directly, since the platforms' own list would not show a body left behind.
    for (const BodyId body : earlier) {
        if (std::find(current.begin(), current.end(), body) == current.end())
            QVERIFY(!desk.world->hasStatic(body));
    }
}

// The world's change handler is what tells here, since an unneeded update to the same values would
// be invisible in the positions.
void TestPlatforms::unchangedAnswerTouchesNothing()
{
    Desk desk;
    int changes = 0;
    desk.world->setChangeHandler([&] { ++changes; });
    const json desktop = json::array({window(1, 200, 200, 100, 300), window(2, 100, 300, 400, 200)});
    desk.poll(desktop);
    QCOMPARE(desk.platforms.platformCount(), 3u);
    // The first poll built the platforms and may have reported changes, so counting starts again
    // from here.
    changes = 0;
    desk.poll(desktop);
    QCOMPARE(changes, 0);

    // The front window drifts by less than the threshold: nothing it covers changes either.
    desk.poll(json::array({window(1, 201.5, 199, 100, 300), window(2, 100, 300, 400, 200)}));
    QCOMPARE(changes, 0);
    // The gap still follows the front window's accepted frame, 200 to 300, and not the reported
    // 201.5. Otherwise the pieces behind would be reworked at every small drift.
    QCOMPARE(desk.stretchesOf(2), (Stretches{{100, 200}, {300, 500}}));

    // Now x is 3 px away from the accepted 200, so the front window's platform moves and the gap
    // behind it moves with it, to 203 to 303.
    desk.poll(json::array({window(1, 203, 199, 100, 300), window(2, 100, 300, 400, 200)}));
    QVERIFY(changes > 0);
    QCOMPARE(desk.stretchesOf(2), (Stretches{{100, 203}, {303, 500}}));
}

void TestPlatforms::coveredUnderThePet_data()
{
    // The pet stands on window 2, 400 x 200 at (100, 300), with its centre at x = 300; window 4
    // stands in front far to the right, window 1 behind it with its edge at the same height but
    // hidden. Then the desktop changes to this.
    QTest::addColumn<json>("after");
    QTest::addColumn<int>("standsOn"); // the window the pet stands on without a break; 0: it falls

    const json back = window(2, 100, 300, 400, 200);
    const json behind = window(1, 250, 300, 150, 300);
    const json aside = window(4, 600, 150, 300, 300);
    // Window 5 hides 250 to 400 and leaves 100 to 250 and 400 to 500, so the part under the pet at
    // 300 is gone. In the next row it begins at 360, and the pet's piece is merely shortened.
    QTest::addRow("a window opens over the pet")
        << json::array({window(5, 250, 250, 150, 300), aside, back, behind}) << 0;
    QTest::addRow("a window opens beside the pet")
        << json::array({window(5, 360, 250, 150, 300), aside, back, behind}) << 2;
    QTest::addRow("a window in front moves over the pet")
        << json::array({window(4, 200, 150, 300, 300), back, behind}) << 0;
    // Its edge takes over at the same height, and the pet stands on the front one.
    QTest::addRow("a window behind comes to the front") << json::array({behind, aside, back}) << 1;
}

void TestPlatforms::coveredUnderThePet()
{
    QFETCH(json, after);
    QFETCH(int, standsOn);

    Desk desk({300, restingOn(300) - 20});
    desk.poll(json::array(
        {window(4, 600, 150, 300, 300), window(2, 100, 300, 400, 200), window(1, 250, 300, 150, 300)}));
    desk.steps(60);
    QVERIFY(desk.world->isGroundContact(desk.platforms.platformOf(2)));
    // A single contact shows that the hidden edge of window 1, at the same height, has no body.
    // With one there the pet would stand on both.
    QCOMPARE(desk.world->groundContactCount(), 1);

    desk.poll(after);
    if (standsOn) {
        const BodyId support = desk.platforms.platformOf(std::uint32_t(standsOn));
        // Checked from the very first step: if the old support were gone before the new one was in
        // place, the pet would sink or hop for a moment.
        for (int i = 0; i < 60; ++i) {
            desk.world->step();
            QVERIFY(desk.world->isGroundContact(support));
            QCOMPARE_LE(std::abs(desk.world->centre().y - restingOn(300)), 1e-9);
        }
        return;
    }
    desk.world->step();
    QVERIFY(!desk.world->onGround());
    // It falls through the window in front, whose edge is above it, down to the floor.
    desk.steps(120);
    QVERIFY(desk.world->isGroundContact(desk.world->floorId()));
}

void TestPlatforms::petDroppedOverTwoWindows_data()
{
    // Window 1, 400 x 300 at (200, 200), stands in front of window 2, 600 x 200 at (100, 300), whose
    // top edge runs through window 1's face; the pet is let go at rest at this centre.
    QTest::addColumn<Vec2>("from");
    QTest::addColumn<int>("landsOn"); // window id, 0 for the floor

    QTest::addRow("above both") << Vec2{400, 100} << 1;
    // Starts below window 1's edge and above window 2's. Window 1 hides window 2's line from 200
    // to 600, so nothing at x = 400 is left to catch the pet.
    QTest::addRow("in front of the front window") << Vec2{400, 250} << 0;
    // Window 2's edge is still there from 100 to 200, beside window 1, and the pet comes down on
    // that piece.
    QTest::addRow("beside the front window") << Vec2{150, 250} << 2;
}

void TestPlatforms::petDroppedOverTwoWindows()
{
    QFETCH(Vec2, from);
    QFETCH(int, landsOn);

    Desk desk(from);
    desk.poll(json::array({window(1, 200, 200, 400, 300), window(2, 100, 300, 600, 200)}));
    desk.steps(180);
    // For window 2 platformOf gives the leftmost piece, which is the one under x = 150.
    const BodyId support =
        landsOn ? desk.platforms.platformOf(std::uint32_t(landsOn)) : desk.world->floorId();
    QVERIFY(desk.world->isGroundContact(support));
    QCOMPARE(desk.world->groundContactCount(), 1);
}

void TestPlatforms::restsWhileTheDesktopIsQuiet()
{
    FakeWindowListWatch watch; // outlives the platforms
    Desk desk;
    desk.platforms.restWhileQuiet(&watch);
    const json quiet = json::array({window(3, 100, 300, 400, 200)});

    // A different answer starts the count again.
    desk.pollRepeatedly(WindowPlatforms::kQuietPollsToRest, quiet);
    const json moved = json::array({window(3, 100, 290, 400, 200)});
    // The first of these answers differs from the one before, so it counts as a change and not as
    // a repeat. The loop therefore ends one repeat short of resting.
    desk.pollRepeatedly(WindowPlatforms::kQuietPollsToRest, moved);
    QVERIFY(!desk.platforms.resting());
    QCOMPARE(watch.requests, 0);

    // That many repeats of an answer put the polling to rest until the watch speaks.
    desk.poll(moved);
    QVERIFY(desk.platforms.resting());
    QCOMPARE(watch.requests, 1);
    const int calls = desk.windowCalls();
    // Far longer than a poll interval, so any timer still running would show up as further
    // requests.
    desk.scheduler.advance(60000);
    QCOMPARE(desk.windowCalls(), calls);

    // A change polls at once, and every 500 ms again.
    watch.change();
    QVERIFY(!desk.platforms.resting());
    QCOMPARE(desk.windowCalls(), calls + 1);
    const json raised = json::array({window(3, 100, 200, 400, 200)});
    QVERIFY(desk.host.answerLast(HostResult::success(raised)));
    QCOMPARE(desk.centreOf(3), centreFor(100, 200, 400));

    // A new world starts polling afresh; a report meant for the old one changes nothing.
    desk.pollRepeatedly(WindowPlatforms::kQuietPollsToRest, raised);
    QVERIFY(desk.platforms.resting());
    // Copies the callback before the swap cancels it, to play a report that was already on its way
    // when the world was replaced.
    auto stale = watch.pending;
    auto next = std::make_unique<PhysicsWorld>(W, H, 25, 0, Spawn{{60, 60}, {0, 0}});
    desk.platforms.setEngine(next.get());
    desk.world = std::move(next);
    QVERIFY(!desk.platforms.resting());
    QVERIFY(!watch.pending);
    const int afterRestart = desk.windowCalls();
    // Calling it must neither ask the host again nor disturb the polling that has just started for
    // the new world.
    stale();
    QCOMPARE(desk.windowCalls(), afterRestart);
    desk.poll(raised);
    QVERIFY(desk.platforms.platformOf(3) != 0);

    // Taking the watch away from a resting poller sets it polling again.
    desk.pollRepeatedly(WindowPlatforms::kQuietPollsToRest, raised);
    QVERIFY(desk.platforms.resting());
    desk.platforms.restWhileQuiet(nullptr);
    // The request is withdrawn as well, so the watch keeps no callback into the platforms once
    // they have let go of it.
    QVERIFY(!watch.pending);
    desk.poll(raised);
}

void TestPlatforms::restWaitsForEveryOutstandingPoll()
{
    // A slow host: the answer that would end the count comes while a later poll is still out,
    // whose answer may list something else.
    FakeWindowListWatch watch; // outlives the platforms
    Desk desk;
    desk.platforms.restWhileQuiet(&watch);
    const json quiet = json::array({window(3, 100, 300, 400, 200)});
    desk.pollRepeatedly(WindowPlatforms::kQuietPollsToRest, quiet);
    // Sends two more polls without answering either, leaving two requests open at the end of the
    // call list.
    desk.scheduler.advance(2 * WindowPlatforms::kPollMs);
    const int last = static_cast<int>(desk.host.calls.size()) - 1;
    // This is the repeat that would complete the count, but the later request is still open.
    // Resting now could leave its news without a following poll.
    QVERIFY(desk.host.answer(last - 1, HostResult::success(quiet)));
    QVERIFY(!desk.platforms.resting());
    QVERIFY(desk.host.answer(last, HostResult::success(json::array({window(3, 100, 250, 400, 200)}))));
    QVERIFY(!desk.platforms.resting());
    QCOMPARE(desk.centreOf(3), centreFor(100, 250, 400));
}

// The sprites are painted into a QImage, which unlike QPixmap needs no GUI application, so the
// tests run without a display.
QTEST_GUILESS_MAIN(TestPlatforms)
#include "tst_platforms.moc"
