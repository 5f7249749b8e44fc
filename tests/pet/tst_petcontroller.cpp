#include "PetFixture.h"

#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <functional>

using namespace bk;

namespace {

using bk::test::kHeight;
using bk::test::kWidth;
using bk::test::Pet;

bool isActionState(const QString &state)
{
    return state == "walking" || state == "waving" || state == "tripping" || state == "jumping";
}

// The pet's 64-px box lies wholly within an overlay of the given width.
bool boxInside(const Pet &p, double width)
{
    const double x = p.centre().x;
    return x - physics::kPetSize / 2 >= 0 && x + physics::kPetSize / 2 <= width;
}

// The pet stands still on its support and takes no display frames.
bool atRest(const Pet &p)
{
    return p.pet.onGround() && !p.pet.stepping() && p.pet.horizontalDrive() == 0;
}

// Forwards to a virtual scheduler and notes when each timer's callback runs: the moments the
// controller wakes the program, display frames aside.
class RunLog : public Scheduler {
public:
    explicit RunLog(VirtualScheduler &clock) : m_clock(clock) {}

    double now() const override { return m_clock.now(); }
    double steadyNow() const override { return m_clock.steadyNow(); }
    TimerHandle after(int ms, std::function<void()> callback) override
    {
        return m_clock.after(ms, noted(std::move(callback)));
    }
    TimerHandle every(int ms, std::function<void()> callback) override
    {
        return m_clock.every(ms, noted(std::move(callback)));
    }
    TimerHandle onFrame(std::function<void(double)> callback) override
    {
        return m_clock.onFrame(std::move(callback));
    }

    QList<double> runs; // scheduler times

private:
    std::function<void()> noted(std::function<void()> callback)
    {
        return [this, callback = std::move(callback)] {
            runs.append(m_clock.now());
            callback();
        };
    }

    VirtualScheduler &m_clock;
};

} // namespace

class TestPetController : public QObject {
    Q_OBJECT
private slots:
    void startValuesUntilTheFirstStep();
    void landsIdleAfterFallingIn_data();
    void landsIdleAfterFallingIn();
    void firstActionComesAfter2000ms();
    void actionChoiceBoundaries_data();
    void actionChoiceBoundaries();
    void actionShares();
    void tripsOnlyOnTheGround_data();
    void tripsOnlyOnTheGround();
    void stopHaltsAndKeepsHeldStates_data();
    void stopHaltsAndKeepsHeldStates();
    void stopQuietsOnlyTheActionLoop();
    void sleepRule_data();
    void sleepRule();
    void transientEndsOnlyIfStillSet_data();
    void transientEndsOnlyIfStillSet();
    void walkToStopsWithin40pxAndStaysWalking_data();
    void walkToStopsWithin40pxAndStaysWalking();
    void walkToCheckSurvivesStop();
    void setStateIgnoresUnknownNames();
    void insetsRebuildOnlyForTopAndBottom_data();
    void insetsRebuildOnlyForTopAndBottom();
    void resizeMovesTheFloor();
    void lostPetComesBack_data();
    void lostPetComesBack();
    void restingBeyondAnEdgeWalksBackIn_data();
    void restingBeyondAnEdgeWalksBackIn();
    void walkBackWaitsForTheUserToLetGo_data();
    void walkBackWaitsForTheUserToLetGo();
    void noResizeOrInsetChangeLosesThePet_data();
    void noResizeOrInsetChangeLosesThePet();
    void placedFromTheFirstStep();
    void restingPetStopsStepping_data();
    void restingPetStopsStepping();
    void stillPetStaysStill_data();
    void stillPetStaysStill();
    void waitingLoopLooksOnlyWhenItCanAct_data();
    void waitingLoopLooksOnlyWhenItCanAct();
};

void TestPetController::startValuesUntilTheFirstStep()
{
    Pet p;
    QCOMPARE(p.pet.engine(), nullptr);
    QCOMPARE(p.pet.position(), QPointF(200, 0));
    QCOMPARE(p.pet.velocity(), QPointF(0, 0));
    QCOMPARE(p.pet.directionName(), "right");
    QCOMPARE(p.state(), "falling");
    QCOMPARE(p.pet.colorFilter(), "none");

    QSignalSpy engineSpy(&p.pet, &PetController::engineChanged);
    QSignalSpy positionSpy(&p.pet, &PetController::positionChanged);
    p.start();
    QCOMPARE(engineSpy.count(), 1);
    QVERIFY(p.pet.engine());
    QCOMPARE(p.pet.position(), QPointF(200, 0));

    // The step clock needs one and a half steps' time before its first step.
    p.scheduler.advanceFrames(1);
    QCOMPARE(positionSpy.count(), 0);
    p.scheduler.advanceFrames(1);
    QCOMPARE(positionSpy.count(), 1);
    const Vec2 c = p.centre();
    QCOMPARE(p.pet.position(), QPointF(c.x - 32, c.y - 32));
    const Vec2 v = p.pet.engine()->velocity();
    QCOMPARE(p.pet.velocity(), QPointF(v.x, v.y));

    // A second start neither rebuilds nor restarts anything.
    p.start({10, 10, 0, 0});
    QCOMPARE(engineSpy.count(), 1);
}

void TestPetController::landsIdleAfterFallingIn_data()
{
    QTest::addColumn<std::uint64_t>("seed");
    for (std::uint64_t seed : {1, 2, 3, 4, 5})
        QTest::addRow("seed %llu", static_cast<unsigned long long>(seed)) << seed;
}

void TestPetController::landsIdleAfterFallingIn()
{
    QFETCH(std::uint64_t, seed);
    Pet p(seed);
    QSignalSpy stateSpy(&p.pet, &PetController::stateChanged);
    p.start();
    // Before the first action: the pet has fallen in, bounced and come to rest on the floor.
    p.scheduler.advance(1990);
    QVERIFY(p.restingOnFloor());
    QCOMPARE(p.state(), "idle");
    QVERIFY(stateSpy.count() >= 1);
}

void TestPetController::firstActionComesAfter2000ms()
{
    // A "wait" or a jump in the air leaves no trace, so several seeds are run; none may act early,
    // and those that act must do so at 2000 ms exactly.
    int actedAt2000 = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        Pet p(seed);
        p.start();
        auto acted = [&] {
            return p.pet.horizontalDrive() != 0 || p.state() == "waving" || p.state() == "tripping" ||
                   p.pet.jumpCount() > 0;
        };
        p.scheduler.advance(1999);
        QVERIFY2(!acted(), qPrintable(QStringLiteral("seed %1").arg(seed)));
        p.scheduler.advance(1);
        if (acted())
            ++actedAt2000;
    }
    QVERIFY(actedAt2000 >= 10);
}

void TestPetController::actionChoiceBoundaries_data()
{
    QTest::addColumn<double>("r");
    QTest::addColumn<PetAction>("action");
    QTest::addRow("0") << 0.0 << PetAction::Walk;
    QTest::addRow("10") << 10.0 << PetAction::Walk;
    QTest::addRow("just above 10") << 10.0001 << PetAction::Wait;
    QTest::addRow("13") << 13.0 << PetAction::Wait;
    QTest::addRow("just above 13") << 13.0001 << PetAction::Jump;
    QTest::addRow("14") << 14.0 << PetAction::Jump;
    QTest::addRow("just above 14") << 14.0001 << PetAction::Wave;
    QTest::addRow("just below 15") << 14.9999 << PetAction::Wave;
}

void TestPetController::actionChoiceBoundaries()
{
    QFETCH(double, r);
    QFETCH(PetAction, action);
    QCOMPARE(chooseAction(r), action);
}

void TestPetController::actionShares()
{
    RandomSource random(42);
    constexpr int draws = 30000;
    std::array<int, 4> counts{};
    for (int i = 0; i < draws; ++i)
        ++counts[static_cast<std::size_t>(chooseAction(random.uniform(0, kActionWeightTotal)))];
    const std::array<double, 4> expected = {2.0 / 3, 1.0 / 5, 1.0 / 15, 1.0 / 15};
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const double share = static_cast<double>(counts[i]) / draws;
        QVERIFY2(
            std::abs(share - expected[i]) < 0.01,
            qPrintable(QStringLiteral("action %1: %2 instead of %3").arg(i).arg(share).arg(expected[i])));
    }
}

void TestPetController::tripsOnlyOnTheGround_data()
{
    QTest::addColumn<bool>("withFloor");
    QTest::addRow("on the floor") << true;
    QTest::addRow("always in the air") << false;
}

void TestPetController::tripsOnlyOnTheGround()
{
    QFETCH(bool, withFloor);
    Pet p(11);
    QSignalSpy stateSpy(&p.pet, &PetController::stateChanged);
    p.start();
    // Without a floor the pet falls for ever, brought back to the top by the recovery each time.
    if (!withFloor)
        QVERIFY(p.pet.engine()->removeStatic(p.pet.engine()->floorId()));
    int trips = 0;
    int walkingSlices = 0;
    connect(&p.pet, &PetController::stateChanged, &p.pet, [&] {
        if (p.state() == "tripping") {
            ++trips;
            QVERIFY(p.pet.onGround());
        }
    });
    // Ten minutes of the pet's own life, kept awake.
    for (int ms = 0; ms < 600000; ms += 100) {
        p.scheduler.advance(100);
        if (p.pet.horizontalDrive() != 0)
            ++walkingSlices;
        if (ms % 5000 == 0)
            p.pet.resetIdleTimer();
    }
    QVERIFY(walkingSlices > 100);
    if (withFloor)
        QVERIFY(trips > 0);
    else
        QCOMPARE(trips, 0);
}

void TestPetController::stopHaltsAndKeepsHeldStates_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addRow("talking") << "talking"
                             << "talking";
    QTest::addRow("sleeping") << "sleeping"
                              << "sleeping";
    QTest::addRow("walking") << "walking"
                             << "idle";
    QTest::addRow("waving") << "waving"
                            << "idle";
    QTest::addRow("extinguishing") << "extinguishing"
                                   << "idle";
    QTest::addRow("dragging") << "dragging"
                              << "idle";
}

void TestPetController::stopHaltsAndKeepsHeldStates()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    Pet p;
    p.startStanding();
    p.pet.walkTo(p.centre().x + 400);
    p.scheduler.advance(300);
    p.pet.setState(before);
    // A little hop, so that a vertical speed is there to be kept.
    p.pet.engine()->setVelocity({p.pet.engine()->velocity().x, -4});
    QCOMPARE(p.pet.engine()->velocity().x, PetController::kWalkToSpeed);

    p.pet.stop();
    QCOMPARE(p.state(), after);
    QCOMPARE(p.pet.horizontalDrive(), 0.0);
    QCOMPARE(p.pet.engine()->velocity().x, 0.0);
    QCOMPARE(p.pet.engine()->velocity().y, -4.0);
}

void TestPetController::stopQuietsOnlyTheActionLoop()
{
    Pet p(5);
    p.start();
    p.scheduler.advance(2500);
    p.pet.stop();
    const double stoppedAt = p.elapsed();
    // Let a jump or a fall already under way come to its end.
    p.scheduler.advance(1500);
    int animations = 0;
    connect(&p.pet, &PetController::stateChanged, &p.pet, [&] {
        const QString s = p.state();
        if (s == "stretching" || s == "lookingAround" || s == "yawning")
            ++animations;
    });
    const double x = p.centre().x;
    while (p.elapsed() < stoppedAt + 59990) {
        p.scheduler.advance(10);
        QCOMPARE(p.pet.horizontalDrive(), 0.0);
        QVERIFY2(!isActionState(p.state()), qPrintable(p.state()));
        if (static_cast<int>(p.elapsed()) % 5000 == 0)
            p.pet.resetIdleTimer();
    }
    QCOMPARE(p.centre().x, x);
    QVERIFY(animations > 0);
    // Once the minute is over, the pet goes about its life again.
    QVERIFY(p.advanceUntil(
        [&] {
            if (static_cast<int>(p.elapsed()) % 5000 == 0)
                p.pet.resetIdleTimer();
            return p.pet.horizontalDrive() != 0 || isActionState(p.state());
        },
        30000));
}

void TestPetController::sleepRule_data()
{
    QTest::addColumn<int>("activityAt");
    QTest::addColumn<int>("checkAt");
    QTest::addColumn<bool>("asleep");
    // The pet is busy ("talking") from 30000 ms until then, or never for -1.
    QTest::addColumn<int>("busyUntil");
    QTest::addRow("exactly 60000 ms is not enough") << -1 << 60000 << false << -1;
    QTest::addRow("past 60000 ms but between checks") << -1 << 62000 << false << -1;
    QTest::addRow("first check past 60000 ms") << -1 << 65000 << true << -1;
    QTest::addRow("activity renews: 60000 ms since") << 10000 << 70000 << false << -1;
    QTest::addRow("activity renews: next check") << 10000 << 75000 << true << -1;
    // The checks go on in their rhythm while the pet is busy; the first one after it is idle
    // again puts it to sleep.
    QTest::addRow("busy past the minute, free between checks") << -1 << 70000 << true << 66000;
    QTest::addRow("busy past the minute, free on a check") << -1 << 70000 << true << 65000;
    QTest::addRow("busy within the minute") << -1 << 65000 << true << 40000;
}

void TestPetController::sleepRule()
{
    QFETCH(int, activityAt);
    QFETCH(int, checkAt);
    QFETCH(bool, asleep);
    QFETCH(int, busyUntil);
    Pet p;
    p.start();
    p.scheduler.advance(1500);
    p.pet.stop(); // quiet until 61500 ms; stop is no user activity
    if (activityAt >= 0) {
        p.advanceTo(activityAt);
        p.pet.resetIdleTimer();
    }
    if (busyUntil >= 0) {
        p.advanceTo(30000);
        p.pet.setState("talking");
    }
    p.advanceTo(std::min(busyUntil >= 0 ? busyUntil : 50000, 50000));
    p.pet.stop(); // and on to 110000 ms (a talking pet goes on talking)
    if (busyUntil >= 0) {
        p.advanceTo(busyUntil);
        QVERIFY(p.state() != "sleeping");
        p.pet.setState("idle");
    }
    // Only an "idle" pet falls asleep; make sure no idle animation is playing at the check.
    p.advanceTo(checkAt - 1);
    QVERIFY(p.state() != "sleeping");
    p.pet.setState("idle");
    p.advanceTo(checkAt);
    QCOMPARE(p.state() == "sleeping", asleep);

    if (asleep) {
        p.pet.resetIdleTimer();
        QCOMPARE(p.state(), "idle");
    }
}

void TestPetController::transientEndsOnlyIfStillSet_data()
{
    QTest::addColumn<QString>("setter");
    QTest::addColumn<QString>("at999");
    QTest::addColumn<QString>("at1000");
    QTest::addRow("nothing else") << ""
                                  << "waving"
                                  << "idle";
    QTest::addRow("talking meanwhile") << "talking"
                                       << "talking"
                                       << "talking";
    QTest::addRow("sleeping meanwhile") << "sleeping"
                                        << "sleeping"
                                        << "sleeping";
    QTest::addRow("tripping meanwhile") << "tripping"
                                        << "tripping"
                                        << "tripping";
}

void TestPetController::transientEndsOnlyIfStillSet()
{
    QFETCH(QString, setter);
    QFETCH(QString, at999);
    QFETCH(QString, at1000);
    Pet p;
    p.startStanding();
    p.pet.wave();
    QCOMPARE(p.state(), "waving");
    p.scheduler.advance(500);
    if (!setter.isEmpty())
        p.pet.setState(setter);
    p.scheduler.advance(499);
    QCOMPARE(p.state(), at999);
    p.scheduler.advance(1);
    QCOMPARE(p.state(), at1000);
}

void TestPetController::walkToStopsWithin40pxAndStaysWalking_data()
{
    QTest::addColumn<double>("offset");
    QTest::addRow("to the right") << 300.0;
    QTest::addRow("to the left") << -250.0;
    QTest::addRow("just outside the radius") << 45.0;
}

void TestPetController::walkToStopsWithin40pxAndStaysWalking()
{
    QFETCH(double, offset);
    Pet p;
    p.startStanding();
    const double target = p.centre().x + offset;
    p.pet.walkTo(target);
    QCOMPARE(p.pet.horizontalDrive(), std::copysign(PetController::kWalkToSpeed, offset));

    double lastDistance = std::abs(offset);
    bool strayed = false;
    const bool arrived = p.advanceUntil(
        [&] {
            const double distance = std::abs(p.centre().x - target);
            if (p.pet.horizontalDrive() == 0)
                return true;
            strayed = strayed || distance > lastDistance;
            lastDistance = distance;
            return false;
        },
        std::abs(offset) / PetController::kWalkToSpeed * physics::kStepMs + 500, 1);
    QVERIFY(arrived);
    QVERIFY(!strayed);
    QVERIFY2(std::abs(p.centre().x - target) < PetController::kArrivalDistance,
             qPrintable(QString::number(p.centre().x - target)));

    // It slides to rest and, having walked, keeps reading "walking": no idle animation, no sleep.
    p.scheduler.advance(20000);
    QVERIFY(std::abs(p.pet.engine()->velocity().x) <= physics::kWalkingThreshold);
    QCOMPARE(p.state(), "walking");
}

void TestPetController::walkToCheckSurvivesStop()
{
    Pet p(3);
    p.startStanding();
    // Toward the middle, so that the target lies well inside the edge wrap.
    const double target = p.centre().x + (p.centre().x < kWidth / 2 ? 300 : -300);
    p.pet.walkTo(target);
    p.scheduler.advance(200);
    p.pet.stop();
    QCOMPARE(p.pet.horizontalDrive(), 0.0);

    // The action loop wakes after the stop's minute and sets off on a walk of its own; bringing the
    // pet to the old target then ends that walk through the walkTo check still running.
    auto awake = [&] {
        if (static_cast<int>(p.elapsed()) % 5000 == 0)
            p.pet.resetIdleTimer();
        return p.pet.horizontalDrive() != 0;
    };
    QVERIFY(p.advanceUntil(awake, 120000));
    p.pet.engine()->moveTo({target + 10, p.centre().y});
    p.scheduler.advance(PetController::kWalkCheckMs);
    QCOMPARE(p.pet.horizontalDrive(), 0.0);

    // Having arrived, the check is over: the next walk is left alone at the same place.
    QVERIFY(p.advanceUntil(awake, 120000));
    const double drive = p.pet.horizontalDrive();
    p.pet.engine()->moveTo({target + 10, p.centre().y});
    p.scheduler.advance(PetController::kWalkCheckMs);
    QCOMPARE(p.pet.horizontalDrive(), drive);
}

void TestPetController::setStateIgnoresUnknownNames()
{
    Pet p;
    p.startStanding();
    QSignalSpy spy(&p.pet, &PetController::stateChanged);
    p.pet.setState("talking");
    QCOMPARE(p.state(), "talking");
    p.pet.setState("talking");
    p.pet.setState("dancing");
    p.pet.setState("");
    QCOMPARE(p.state(), "talking");
    QCOMPARE(spy.count(), 1);
}

void TestPetController::insetsRebuildOnlyForTopAndBottom_data()
{
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::addColumn<bool>("rebuilt");
    QTest::addRow("same") << 0.0 << 0.0 << 0.0 << 0.0 << false;
    QTest::addRow("left dock") << 0.0 << 0.0 << 70.0 << 0.0 << false;
    QTest::addRow("right dock") << 0.0 << 0.0 << 0.0 << 70.0 << false;
    QTest::addRow("menu bar") << 25.0 << 0.0 << 0.0 << 0.0 << true;
    QTest::addRow("bottom dock") << 0.0 << 70.0 << 0.0 << 0.0 << true;
}

void TestPetController::insetsRebuildOnlyForTopAndBottom()
{
    QFETCH(double, top);
    QFETCH(double, bottom);
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(bool, rebuilt);
    Pet p;
    p.startStanding();
    p.pet.walkTo(p.centre().x - 300);
    p.scheduler.advance(200);
    p.pet.setState("talking");
    p.pet.engine()->setJumpCount(2);
    QCOMPARE(p.pet.directionName(), "left");
    PhysicsWorld *before = p.pet.engine();
    const Vec2 centreBefore = p.centre();
    QSignalSpy engineSpy(&p.pet, &PetController::engineChanged);

    p.pet.setInsets({top, bottom, left, right});
    QVERIFY(p.pet.insets() == (ScreenInsets{top, bottom, left, right}));
    QCOMPARE(engineSpy.count(), rebuilt ? 1 : 0);
    if (!rebuilt) {
        QCOMPARE(p.pet.engine(), before);
        QCOMPARE(p.centre(), centreBefore);
        return;
    }
    PhysicsWorld *world = p.pet.engine();
    QVERIFY(world != before);
    QCOMPARE(world->insetTop(), top);
    QCOMPARE(world->insetBottom(), bottom);
    // A new pet, spawned in the air near the top; what the pet is and does carries over.
    QVERIFY(!p.pet.onGround());
    QVERIFY(p.centre().y >= top + 50 && p.centre().y < top + 250);
    QVERIFY(p.centre().x >= 64 && p.centre().x < kWidth - 64);
    QCOMPARE(p.state(), "talking");
    QCOMPARE(p.pet.directionName(), "left");
    QCOMPARE(p.pet.horizontalDrive(), -PetController::kWalkToSpeed);
    QCOMPARE(p.pet.jumpCount(), 2);

    // The new world steps: the pet lands on the new floor.
    p.pet.stop();
    p.scheduler.advance(3000);
    QVERIFY(p.restingOnFloor(bottom));
}

void TestPetController::resizeMovesTheFloor()
{
    Pet p;
    p.start();
    p.pet.setOverlaySize(kWidth, kHeight + 200);
    p.scheduler.advance(1000);
    p.pet.stop();
    p.scheduler.advance(2000);
    const double bottom = p.centre().y + physics::kPetHeight / 2;
    QVERIFY2(std::abs(bottom - (kHeight + 200 - 10)) < 0.2, qPrintable(QString::number(bottom)));
}

void TestPetController::lostPetComesBack_data()
{
    QTest::addColumn<double>("vx");
    QTest::addColumn<double>("vy");
    QTest::addRow("through the floor in one step") << 0.0 << 500.0;
    QTest::addRow("terminal fall") << 0.0 << 56.0;
    QTest::addRow("thrown down and sideways") << -90.0 << 200.0;
    QTest::addRow("thrown sideways") << 120.0 << 0.0;
}

void TestPetController::lostPetComesBack()
{
    QFETCH(double, vx);
    QFETCH(double, vy);
    Pet p;
    p.startStanding();
    p.pet.engine()->setVelocity({vx, vy});
    // After every step the pet is within the wrap margins and above the recovery line, whatever
    // it was thrown with, and it ends up standing in the work area again.
    for (int frame = 0; frame < 900; ++frame) {
        p.scheduler.advanceFrames(1);
        const QPointF centre = p.pet.position() + QPointF(32, 32);
        QVERIFY2(centre.x() >= -physics::kWrapMargin && centre.x() <= kWidth + physics::kWrapMargin,
                 qPrintable(QString::number(centre.x())));
        QVERIFY2(centre.y() <= kHeight + physics::kWrapMargin, qPrintable(QString::number(centre.y())));
    }
    QVERIFY(p.restingOnFloor());
}

void TestPetController::restingBeyondAnEdgeWalksBackIn_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("walksBack");
    QTest::addRow("beyond the right edge") << kWidth + 20 << "idle" << true;
    QTest::addRow("beyond the left edge") << -20.0 << "idle" << true;
    QTest::addRow("right, just short of the wrap") << kWidth + 63 << "idle" << true;
    QTest::addRow("left, just short of the wrap") << -63.0 << "idle" << true;
    QTest::addRow("came to rest walking") << kWidth + 40 << "walking" << true;
    QTest::addRow("asleep beyond the right edge") << kWidth + 30 << "sleeping" << true;
    QTest::addRow("yawning beyond the left edge") << -30.0 << "yawning" << true;
    QTest::addRow("half in at the right edge") << kWidth << "idle" << false;
    QTest::addRow("just inside the right edge") << kWidth - 5 << "idle" << false;
    QTest::addRow("just inside the left edge") << 5.0 << "idle" << false;
    QTest::addRow("asleep just inside") << kWidth - 10 << "sleeping" << false;
}

void TestPetController::restingBeyondAnEdgeWalksBackIn()
{
    QFETCH(double, x);
    QFETCH(QString, state);
    QFETCH(bool, walksBack);
    Pet p;
    p.startStanding(); // the action loop stays quiet for a minute
    p.pet.setState(state);
    p.pet.engine()->moveTo({x, p.centre().y});
    QVERIFY(p.advanceUntil([&] { return atRest(p) || p.pet.returning(); }, 1000));

    if (!walksBack) {
        // More than half of it shows: it stays where it is, as it is, and costs nothing.
        p.scheduler.advance(5000);
        QCOMPARE(p.centre().x, x);
        QCOMPARE(p.state(), state);
        QVERIFY(atRest(p));
        return;
    }
    // It gets up and walks back until the whole box is on the screen, within a few seconds...
    QVERIFY(p.advanceUntil([&] { return boxInside(p, kWidth) && atRest(p); }, 3000));
    QVERIFY(!p.pet.returning());
    QCOMPARE(p.state(), "walking");
    QCOMPARE(p.pet.directionName(), x < 0 ? "right" : "left");
    // ...and stays there.
    const Vec2 home = p.centre();
    p.scheduler.advance(20000);
    QCOMPARE(p.centre().x, home.x);
    QVERIFY(atRest(p));
}

void TestPetController::walkBackWaitsForTheUserToLetGo_data()
{
    QTest::addColumn<QString>("hold");
    QTest::addColumn<int>("holdMs");
    QTest::addRow("dragged beyond the edge") << "drag" << 3000;
    QTest::addRow("a key held in keyboard mode") << "key" << 3000;
    QTest::addRow("talking") << "talking" << 3000;
    QTest::addRow("waving, which ends by itself") << "waving" << 900;
}

void TestPetController::walkBackWaitsForTheUserToLetGo()
{
    QFETCH(QString, hold);
    QFETCH(int, holdMs);
    Pet p;
    p.startStanding();
    const double beyond = kWidth + 30;
    std::function<void()> letGo = [] {};
    if (hold == "drag") {
        const QPointF grip(p.centre().x, p.centre().y);
        p.pet.pointerPressed(grip);
        p.pet.pointerMoved(grip + QPointF(20, 0));
        p.pet.pointerMoved(QPointF(beyond, grip.y() - 100));
        letGo = [&] { p.pet.pointerReleased(QPointF(beyond, 0)); };
    } else if (hold == "key") {
        p.pet.toggleKeyboard(true);
        p.pet.keyPressed("shift", true, false);
        p.pet.engine()->moveTo({beyond, p.centre().y});
        letGo = [&] { p.pet.keyReleased("shift", false, false); };
    } else if (hold == "talking") {
        p.pet.setState("talking");
        p.pet.engine()->moveTo({beyond, p.centre().y});
        letGo = [&] { p.pet.setState("idle"); };
    } else {
        p.pet.wave();
        p.pet.engine()->moveTo({beyond, p.centre().y});
    }

    // Held, hanging or busy beyond the edge, the pet is left where the user or the root keeps it.
    const double heldUntil = p.elapsed() + holdMs;
    while (p.elapsed() < heldUntil) {
        p.scheduler.advance(10);
        QCOMPARE(p.pet.horizontalDrive(), 0.0);
        QVERIFY(!p.pet.returning());
    }
    QVERIFY2(p.centre().x > kWidth, qPrintable(QString::number(p.centre().x)));

    letGo();
    QVERIFY(p.advanceUntil([&] { return boxInside(p, kWidth) && atRest(p); }, 4000));
}

void TestPetController::noResizeOrInsetChangeLosesThePet_data()
{
    // Overlay sizes as WxH, "insets" for a work area of 30 px at the top and 40 at the bottom,
    // "tall-insets" for one that leaves no room in the overlay, "sleep" to put the pet to sleep.
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("floorTop");
    QTest::addRow("narrower under a resting pet") << "600x400" << 700.0 << 390.0;
    QTest::addRow("narrower, past the wrap") << "500x400" << 700.0 << 390.0;
    QTest::addRow("narrower and lower under a sleeping pet") << "sleep 600x300" << 700.0 << 290.0;
    QTest::addRow("no size, then back") << "0x0 800x400" << 400.0 << 390.0;
    QTest::addRow("no size, an inset change, then back") << "0x0 insets 800x400" << 400.0 << 350.0;
    QTest::addRow("wider and taller, then an inset change") << "1000x700 insets" << 400.0 << 650.0;
    QTest::addRow("an inset change, then narrower") << "insets 300x400" << 400.0 << 350.0;
    QTest::addRow("a work area that does not fit") << "tall-insets" << 400.0 << 390.0;
    QTest::addRow("shrunk under the work area") << "insets 800x120" << 400.0 << 110.0;
    QTest::addRow("shrunk under the work area and back") << "insets 800x120 800x400" << 400.0 << 350.0;
}

void TestPetController::noResizeOrInsetChangeLosesThePet()
{
    QFETCH(QString, sequence);
    QFETCH(double, x);
    QFETCH(double, floorTop);
    Pet p;
    p.startStanding();
    p.pet.engine()->moveTo({x, p.centre().y});
    p.scheduler.advance(500);
    double width = kWidth;
    double height = kHeight;
    for (const QString &change : sequence.split(' ')) {
        if (change == "sleep") {
            p.pet.setState("sleeping");
        } else if (change == "insets") {
            p.pet.setInsets({30, 40, 0, 0});
        } else if (change == "tall-insets") {
            p.pet.setInsets({300, 200, 0, 0});
        } else {
            const QStringList size = change.split('x');
            p.pet.setOverlaySize(size[0].toDouble(), size[1].toDouble());
            if (size[0].toDouble() > 0) {
                width = size[0].toDouble();
                height = size[1].toDouble();
            }
        }
        p.scheduler.advance(300);
    }
    p.pet.stop(); // a new pet after a rebuild stands still where it lands

    // Standing on the floor of the last real size, wholly on the screen across, and more than half
    // of it down to the floor.
    QVERIFY(p.advanceUntil([&] { return atRest(p) && boxInside(p, width); }, 5000));
    const double bottom = p.centre().y + physics::kPetHeight / 2;
    QVERIFY2(std::abs(bottom - floorTop) < 0.2, qPrintable(QString::number(bottom)));
    QVERIFY(p.centre().y > 0 && p.centre().y < height);
}

void TestPetController::placedFromTheFirstStep()
{
    Pet p;
    QSignalSpy placedSpy(&p.pet, &PetController::placedChanged);
    QPointF placedAt;
    connect(&p.pet, &PetController::placedChanged, &p.pet, [&] { placedAt = p.pet.position(); });
    // An overlay of no size yet: nothing is built, nothing is placed.
    p.pet.start(0, 0, {});
    QCOMPARE(p.pet.engine(), nullptr);
    p.scheduler.advance(500);
    QVERIFY(!p.pet.placed());

    p.start();
    QVERIFY(p.pet.engine());
    QVERIFY(!p.pet.placed());
    QVERIFY(p.advanceUntil([&] { return p.pet.placed(); }, 100, 1));
    // Placed where the first step put it, which is already published when the news comes.
    QCOMPARE(placedSpy.count(), 1);
    QCOMPARE(placedAt, p.pet.position());
    QCOMPARE(placedAt, QPointF(p.centre().x - 32, p.centre().y - 32));
    QVERIFY(placedAt.x() + 32 >= 64 && placedAt.x() + 32 < kWidth - 64);

    // A rebuild keeps the pet placed: the old place shows until the new pet's first step.
    p.pet.setInsets({30, 0, 0, 0});
    p.scheduler.advance(100);
    QVERIFY(p.pet.placed());
    QCOMPARE(placedSpy.count(), 1);
}

void TestPetController::restingPetStopsStepping_data()
{
    QTest::addColumn<QString>("disturbance");
    QTest::addRow("a walk") << "walk";
    QTest::addRow("its support goes") << "floor removed";
    QTest::addRow("a ledge appears under it") << "ledge";
    QTest::addRow("the overlay grows") << "resize";
}

void TestPetController::restingPetStopsStepping()
{
    QFETCH(QString, disturbance);
    Pet p;
    p.startStanding();
    // A pet standing still takes no display frames at all.
    QVERIFY(p.restingOnFloor());
    QVERIFY(!p.pet.stepping());
    QCOMPARE(p.scheduler.frameSubscribers(), 0);
    const QPointF before = p.pet.position();

    if (disturbance == "walk")
        p.pet.walkTo(before.x() + 400);
    else if (disturbance == "floor removed")
        p.pet.engine()->removeStatic(p.pet.engine()->floorId());
    else if (disturbance == "ledge")
        p.pet.engine()->addStatic({before.x() + 32, before.y() + 50}, 200, 10);
    else
        p.pet.setOverlaySize(kWidth, kHeight + 100);
    QVERIFY(p.pet.stepping());
    p.scheduler.advanceFrames(2);
    QVERIFY(p.pet.position() != before);
}

void TestPetController::stillPetStaysStill_data()
{
    QTest::addColumn<QString>("call");
    QTest::addRow("stop") << "stop";
    QTest::addRow("wave") << "wave";
    QTest::addRow("activity") << "resetIdleTimer";
    QTest::addRow("asleep and woken") << "sleep";
}

// What leaves a pet standing where it stands takes no display frames: nothing would move.
void TestPetController::stillPetStaysStill()
{
    QFETCH(QString, call);
    Pet p;
    p.startStanding();
    QVERIFY(!p.pet.stepping());
    const QPointF before = p.pet.position();
    if (call == "stop") {
        p.pet.stop();
    } else if (call == "wave") {
        p.pet.wave();
    } else if (call == "resetIdleTimer") {
        p.pet.resetIdleTimer();
    } else {
        p.pet.setState("sleeping");
        p.pet.resetIdleTimer();
    }
    QVERIFY(!p.pet.stepping());
    QCOMPARE(p.scheduler.frameSubscribers(), 0);
    p.scheduler.advance(500);
    QCOMPARE(p.pet.position(), before);
}

void TestPetController::waitingLoopLooksOnlyWhenItCanAct_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("freeAt");
    QTest::addColumn<int>("lookAt");
    // The loop has waited since its first tick at 2000 ms, so it looks on whole seconds from
    // there. A stop at 3000 ms pauses it until 63000 ms ("walking": a state in which no idle
    // animation plays, so the idle-animation delays are the only other timers).
    QTest::addRow("paused for a minute") << "walking" << 63000 << 63000;
    QTest::addRow("asleep, woken between looks") << "sleeping" << 600500 << 601000;
    // A look has been made at that very moment and found the pet asleep.
    QTest::addRow("asleep, woken on a look") << "sleeping" << 601000 << 602000;
    QTest::addRow("talking, then idle") << "talking" << 300200 << 301000;
}

// While the action loop waits, the controller wakes only for what can change something: the
// idle-animation delays (at least 5 s apart), no look of the loop until the first that finds it
// free, and no sleep check while the pet is not idle.
void TestPetController::waitingLoopLooksOnlyWhenItCanAct()
{
    QFETCH(QString, state);
    QFETCH(int, freeAt);
    QFETCH(int, lookAt);
    VirtualScheduler clock;
    RunLog log(clock);
    RandomSource random(7);
    PetController pet(log, random);
    const double t0 = clock.now();
    auto advanceTo = [&](double ms) { clock.advance(t0 + ms - clock.now()); };
    pet.start(kWidth, kHeight, {});
    advanceTo(1500);
    pet.stop(); // the first tick, at 2000 ms, finds the loop paused
    advanceTo(3000);
    pet.stop();
    pet.setState(state);
    log.runs.clear();

    advanceTo(freeAt);
    QList<double> waiting;
    for (const double run : std::as_const(log.runs))
        if (run - t0 < freeAt)
            waiting.append(run - t0);
    for (qsizetype i = 1; i < waiting.size(); ++i)
        QVERIFY2(waiting[i] - waiting[i - 1] >= 5000,
                 qPrintable(QStringLiteral("%1 ms, %2 ms").arg(waiting[i - 1]).arg(waiting[i])));
    if (state == "sleeping")
        pet.resetIdleTimer();
    else if (state == "talking")
        pet.setState("idle");
    advanceTo(lookAt);
    QVERIFY(log.runs.contains(t0 + lookAt));
}

QTEST_GUILESS_MAIN(TestPetController)
#include "tst_petcontroller.moc"
