/*
 * Exercises the pet's physics world, its state and facing rules and its frame-to-step clock, with
 * numbers worked out by hand. A test builds its own PhysicsWorld, places the pet, calls step() to
 * move it and resolve contacts, and then, where state, drive speed, edge wrap or recovery matter,
 * calls afterStep() on the outcome. Tests that track the pet's state feed the state returned by
 * one afterStep() into the next. Contact handlers record begin and end events, and are often
 * installed late so that the settling phase is not recorded. The replaced global allocation
 * operators share one counter, which the allocation test reads before and after a run of steps.
 */
#include "PhysicsWorld.h"
#include "RandomSource.h"

#include <QtTest>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

// Counts heap allocations so that a test can show a step allocates nothing.
static std::atomic<long> g_allocations{0};

// Replaces the global operator for the whole test program. The default array form forwards here
// too, so containers and new[] are counted, while code that calls malloc directly is not.
void *operator new(std::size_t size)
{
    // Counted before the attempt, so a failed allocation counts as well.
    ++g_allocations;
    // malloc(0) may return null, which would be taken for lack of memory here; asking for at least
    // one byte gives a zero-size request a real pointer, as operator new must.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Must pair with the malloc above: once operator new is replaced, the library's own delete may not
// match the memory it is given. Freeing null does nothing.
void operator delete(void *p) noexcept
{
    std::free(p);
}

// The sized form, which the compiler may choose when it knows the object's size. It has to release
// memory in the same way as the unsized one.
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

using namespace bk;
using physics::kAllowedPenetration;
using physics::kGravity;
using physics::kPetHeight;
using physics::kPetWidth;

// Registers the type with Qt's meta-type system, through which addColumn and QFETCH handle table
// values. The macro specialises a global template, so it stays outside the namespace and ahead of
// the first use.
Q_DECLARE_METATYPE(bk::PetState)
Q_DECLARE_METATYPE(bk::Vec2)
Q_DECLARE_METATYPE(bk::Facing)

namespace bk {
// Found by argument-dependent lookup when a QCOMPARE fails, which is why these overloads live in
// the namespace of their types. QTest frees the returned string with delete[], so it has to come
// from new[], as it does from QTest::toString and qstrdup.
char *toString(const Vec2 &v)
{
    // 17 significant digits tell any two different doubles apart, so a failure by the last bit
    // does not print two equal-looking values.
    return QTest::toString(QStringLiteral("(%1, %2)").arg(v.x, 0, 'g', 17).arg(v.y, 0, 'g', 17));
}
char *toString(PetState s)
{
    // qstrdup copies up to the terminating zero, so the state names must be null-terminated.
    return qstrdup(petStateName(s).data());
}
char *toString(Facing f)
{
    return qstrdup(f == Facing::Left ? "left" : "right");
}
} // namespace bk

namespace {

constexpr double W = 800;
constexpr double H = 600;

// Where the pet's centre sits when resting on a surface whose top is at y.
double restingY(double surfaceTop)
{
    return surfaceTop - kPetHeight / 2 + kAllowedPenetration;
}

// The velocity to set now so that the pet moves at `impact` in the next step (air friction and gravity
// act before contacts).
Vec2 beforeIntegration(Vec2 impact)
{
    return {impact.x / 0.99, (impact.y - kGravity) / 0.99};
}

// Recorded contact events in order of arrival.
struct Events {
    std::vector<ContactEvent> list;
    int count(ContactEvent::Kind kind, BodyId id) const
    {
        int n = 0;
        // The product of the two comparisons is 1 only when both kind and body match, so the sum
        // is the number of matches.
        for (const auto &e : list)
            n += e.kind == kind && e.body == id;
        return n;
    }
};

} // namespace

// QTest runs the private slots in order of declaration. A slot with the suffix _data is not a
// test: it fills the table for the slot of the same name, which then runs once per row. A new test
// has to be declared in this section to run at all.
class TestWorld : public QObject {
    Q_OBJECT

private slots:
    void boundariesFollowInsets();
    void jumpRisesAndTurns();
    void terminalFallSpeed();
    void landing_data();
    void landing();
    void fastLandingBouncesUntilSettled();
    void restingKeepsContact_data();
    void restingKeepsContact();
    void ceilingIsNotGround();
    void walkingCrossesLevelSeam();
    void supportGoneEndsContact_data();
    void supportGoneEndsContact();
    void petMovedWithItsSupportKeepsStanding_data();
    void petMovedWithItsSupportKeepsStanding();
    void edgeWrap_data();
    void edgeWrap();
    void recoveryBelowScreen();
    void recoveryAboveCeiling_data();
    void recoveryAboveCeiling();
    void resizeMovesOnlyBoundaries();
    void driveAndDerivation_data();
    void driveAndDerivation();
    void derivationRules_data();
    void derivationRules();
    void facing_data();
    void facing();
    void dragSpringPullsAndCarriesOver();
    void stepDoesNotAllocate();
    void stepClock_data();
    void stepClock();
    void stepClockCapsBudget();
};

void TestWorld::boundariesFollowInsets()
{
    // The floor's top is 10 px above the work area's bottom, the ceiling's underside 50 px below its top.
    const double top = 30, bottom = 70;
    // With these insets the floor's top is at 600 - 70 - 10 = 520 and the ceiling's underside at
    // 30 + 50 = 80.
    PhysicsWorld world(W, H, top, bottom, {{400, 300}, {0, 0}});
    for (int i = 0; i < 300; ++i)
        world.step();
    QVERIFY(world.isGroundContact(world.floorId()));
    QCOMPARE_LE(std::abs(world.centre().y - restingY(H - bottom - 10)), 1e-9);

    world.moveTo({400, top + 100});
    // Sent upwards from just beneath the ceiling, fast enough to reach it within the ten steps
    // below.
    world.setVelocity({0, -20});
    bool hitCeiling = false;
    for (int i = 0; i < 10; ++i) {
        world.step();
        hitCeiling = hitCeiling || world.inContact(world.ceilingId());
        // Checked after each step, not only at the end, so that a head sinking into the ceiling
        // for a single step would show. The overlap allowed for resting bodies is allowed here
        // too.
        QCOMPARE_GE(world.centre().y - kPetHeight / 2, top + 50 - kAllowedPenetration - 1e-9);
    }
    QVERIFY(hitCeiling);

    RandomSource random(7);
    for (int i = 0; i < 200; ++i) {
        // For W = 800 and top = 30 the centre must fall in [64, 736) across and [80, 280) down, so
        // the pet starts inside the side edges and below the ceiling. Only the sideways speed
        // varies; the upward speed is fixed at 5.
        const Spawn s = PhysicsWorld::drawSpawn(W, top, random);
        QVERIFY(s.centre.x >= 64 && s.centre.x < W - 64);
        QVERIFY(s.centre.y >= top + 50 && s.centre.y < top + 250);
        QVERIFY(s.velocity.x >= -2.5 && s.velocity.x < 2.5);
        QCOMPARE(s.velocity.y, -5.0);
    }
}

void TestWorld::jumpRisesAndTurns()
{
    PhysicsWorld world(W, H, 0, 0, {{400, 400}, {0, 0}});
    // From -15 the speed after n steps is 55.56 - 70.56 x 0.99^n: about -1.004 after step 22,
    // -0.44 after step 23 and positive after step 24. The expected step numbers below follow from
    // this.
    world.setVelocity({0, -15});
    const double startY = world.centre().y;
    double highest = startY;
    int highestStep = 0;
    int firstDown = 0;
    PetState state = PetState::Idle;
    for (int n = 1; n <= 30; ++n) {
        world.step();
        // The state goes back in each time, since the rule for the next state also depends on the
        // current one.
        state = world.afterStep({state, Facing::Right, 0, false}).state;
        if (world.centre().y < highest) {
            highest = world.centre().y;
            highestStep = n;
        }
        // Zero means not found yet, which works because steps are numbered from 1.
        if (!firstDown && world.velocity().y > 0)
            firstDown = n;
        // Jumping while rising faster than 1 px per step (up to step 22), falling from then on.
        QCOMPARE(state, n <= 22 ? PetState::Jumping : PetState::Falling);
    }
    QCOMPARE(highestStep, 23);
    QCOMPARE(firstDown, 24);
    QCOMPARE_LE(std::abs((startY - highest) - 163.83), 0.01);
}

void TestWorld::terminalFallSpeed()
{
    // The floor is put ten million px down so that it is out of reach: 1500 steps at no more than
    // 56 px cover less than 84000 px.
    PhysicsWorld world(W, 1e7, 0, 0, {{400, 1000}, {0, 0}});
    for (int i = 0; i < 1500; ++i)
        world.step();
    // The speed settles where air friction takes off what gravity adds, v = 0.99 v + g, so v = 100
    // g. The expected 500 / 9 thus means a gravity of about 0.556 px per step squared. What is
    // still missing after 1500 steps is about 0.00002.
    QCOMPARE_LE(std::abs(world.velocity().y - 500.0 / 9.0), 1e-3);
}

// Each row gives the velocity at the moment of contact, the state derived afterwards and the
// velocity left over. Below 2 px per step the approach is absorbed, above it half the speed comes
// back. In the sliding rows static friction holds up to 0.5 times the normal impulse and kinetic
// friction takes 0.2 times it: 1.0 exceeds 0.75, so it is braked by 0.2 x 1.5 = 0.3.
void TestWorld::landing_data()
{
    QTest::addColumn<Vec2>("impact");
    QTest::addColumn<PetState>("state");
    QTest::addColumn<Vec2>("after");

    QTest::addRow("slow approach comes to rest") << Vec2{0, 1.5} << PetState::Idle << Vec2{0, 0};
    QTest::addRow("just under 2 px per step rests") << Vec2{0, 1.99} << PetState::Idle << Vec2{0, 0};
    QTest::addRow("fast approach bounces at half speed") << Vec2{0, 10} << PetState::Idle << Vec2{0, -5};
    // Normal impulse 1.5: a slide within 0.75 is stopped by static friction.
    QTest::addRow("slow slide stops") << Vec2{0.5, 1.5} << PetState::Idle << Vec2{0, 0};
    // Normal impulse 1.5: kinetic friction takes 0.3 off the slide.
    QTest::addRow("slide braked") << Vec2{1.0, 1.5} << PetState::Walking << Vec2{0.7, 0};
    // Bounce: normal impulse 4.5, so 0.9 off the slide.
    QTest::addRow("bouncing slide") << Vec2{-5, 3} << PetState::Walking << Vec2{-4.1, -1.5};
}

void TestWorld::landing()
{
    QFETCH(Vec2, impact);
    QFETCH(PetState, state);
    QFETCH(Vec2, after);

    // The floor's top lies 10 px above the bottom edge. All rows fall at 1.5 px per step or more,
    // so the 1 px gap closes in a single step.
    const double floorTop = H - 10;
    // One pixel above the floor: the next step lands.
    PhysicsWorld world(W, H, 0, 0, {{400, floorTop - kPetHeight / 2 - 1}, beforeIntegration(impact)});
    int begins = 0;
    world.setContactHandler([&](const ContactEvent &e) { begins += e.kind == ContactEvent::Kind::Begin; });
    // A non-zero count, so that the check below shows that landing resets it.
    world.setJumpCount(2);

    world.step();
    const AfterStepResult r = world.afterStep({PetState::Falling, Facing::Right, 0, false});
    QCOMPARE(begins, 1);
    QVERIFY(world.onGround());
    QCOMPARE(world.jumpCount(), 0);
    QCOMPARE(r.state, state);
    QCOMPARE_LE(std::abs(r.velocity.x - after.x), 1e-9);
    QCOMPARE_LE(std::abs(r.velocity.y - after.y), 1e-9);
    // Holds for the bouncing rows too: the landing step leaves the pet at its resting height, and
    // the rebound speed moves it only from the next step on.
    QCOMPARE_LE(std::abs(world.centre().y - restingY(floorTop)), 1e-9);
}

void TestWorld::fastLandingBouncesUntilSettled()
{
    const double floorTop = H - 10;
    PhysicsWorld world(W, H, 0, 0, {{400, floorTop - 200}, {0, 0}});
    std::vector<PetState> states;
    std::vector<double> impacts, rebounds;
    PetState state = PetState::Falling;
    double lastVy = 0;
    for (int i = 0; i < 400; ++i) {
        // Read before the step: a landing is a step that begins off the ground and ends on it.
        const bool wasOnGround = world.onGround();
        world.step();
        state = world.afterStep({state, Facing::Right, 0, false}).state;
        if (!wasOnGround && world.onGround()) {
            // The impact speed itself cannot be read, because the step has already resolved the
            // contact. It is rebuilt from the last known speed by the step's own update, air
            // friction first and then gravity.
            impacts.push_back(lastVy * 0.99 + kGravity);
            rebounds.push_back(world.velocity().y);
            // Idle even when the pet is about to bounce, because in the landing step it touches
            // the floor. Jumping follows once it has left the floor and still rises faster than 1
            // px per step.
            QCOMPARE(state, PetState::Idle);
        }
        lastVy = world.velocity().y;
        // Keeps only changes of state, so the list reads as a sequence of phases whatever their
        // length.
        if (states.empty() || states.back() != state)
            states.push_back(state);
    }
    QVERIFY(impacts.size() >= 3);
    for (std::size_t i = 0; i < impacts.size(); ++i) {
        if (impacts[i] > 2)
            QCOMPARE_LE(std::abs(rebounds[i] + impacts[i] / 2), 1e-9);
        else
            QCOMPARE(rebounds[i], 0.0);
    }
    QVERIFY(impacts.back() <= 2);
    // Falls in, lands, bounces up and down again until it settles idle on the floor.
    const std::vector<PetState> expectedStart{PetState::Falling, PetState::Idle, PetState::Jumping,
                                              PetState::Falling, PetState::Idle};
    // Also guards the comparison below, which reads as many entries of states as expectedStart
    // holds.
    QVERIFY(states.size() > expectedStart.size());
    QVERIFY(std::equal(expectedStart.begin(), expectedStart.end(), states.begin()));
    QCOMPARE(states.back(), PetState::Idle);
    QVERIFY(world.onGround());
    QCOMPARE(world.velocity(), (Vec2{0, 0}));
}

void TestWorld::restingKeepsContact_data()
{
    QTest::addColumn<bool>("onPlatform");
    QTest::addRow("floor") << false;
    QTest::addRow("window platform") << true;
}

void TestWorld::restingKeepsContact()
{
    QFETCH(bool, onPlatform);
    PhysicsWorld world(W, H, 0, 0, {{400, 100}, {0, 0}});
    // The centre is at y = 305 and the height is 10, so the top is at 300. The platform spans x =
    // 250 to 550, which leaves the floor free at x = 100 for the other row.
    const BodyId platform = world.addStatic({400, 305}, 300, 10);
    const BodyId support = onPlatform ? platform : world.floorId();
    const double top = onPlatform ? 300 : H - 10;
    if (!onPlatform)
        world.moveTo({100, restingY(top) - 30});
    else
        world.moveTo({400, restingY(top) - 30});

    Events events;
    world.setContactHandler([&](const ContactEvent &e) { events.list.push_back(e); });
    PetState state = PetState::Falling;
    // Enough steps for the 30 px drop and its small bounces to die out.
    for (int i = 0; i < 60; ++i) {
        world.step();
        state = world.afterStep({state, Facing::Right, 0, false}).state;
    }
    QCOMPARE(state, PetState::Idle);
    // At least one and not exactly one, because each bounce ends the contact and the next landing
    // begins it again.
    QVERIFY(events.count(ContactEvent::Kind::Begin, support) >= 1);
    // Drops the events of the settling phase; from here on a begin or end would mean that the
    // resting contact flickers.
    events.list.clear();
    for (int i = 0; i < 600; ++i) {
        world.step();
        QVERIFY(world.isGroundContact(support));
        QCOMPARE_LE(std::abs(world.centre().y - restingY(top)), 1e-9);
        // Compared without a tolerance: the contact has to cancel gravity completely in each step,
        // or a drift would build up over 600 steps.
        QCOMPARE(world.velocity(), (Vec2{0, 0}));
    }
    QVERIFY(events.list.empty());
    QCOMPARE(world.groundContactCount(), 1);
}

void TestWorld::ceilingIsNotGround()
{
    PhysicsWorld world(W, H, 0, 0, {{400, 400}, {0, 0}});
    // A ledge met from below stops the head and never counts as ground.
    const BodyId ledge = world.addStatic({400, 300}, 200, 10);
    // Must still be 1 after the hit, since only ground contact gives the jumps back.
    world.setJumpCount(1);
    world.setVelocity({0, -15});
    std::vector<ContactEvent> events;
    world.setContactHandler([&](const ContactEvent &e) { events.push_back(e); });
    // Stops at the first event, so the checks below see the world right after the step in which
    // the head met the ledge.
    for (int i = 0; i < 10 && events.empty(); ++i)
        world.step();
    QCOMPARE(events.size(), std::size_t(1));
    QCOMPARE(events[0].body, ledge);
    QVERIFY(!events[0].ground);
    QVERIFY(!world.onGround());
    QCOMPARE(world.jumpCount(), 1);
    QCOMPARE_GE(world.velocity().y, 0.0);
    // The ledge's underside is at 300 + 5 = 305.
    QCOMPARE_GE(world.centre().y - kPetHeight / 2, 305 - kAllowedPenetration - 1e-9);

    // A side contact with a body whose centre is lower than the pet's counts as ground.
    PhysicsWorld side(W, H, 0, 0, {{400, 400}, {3, 0}});
    // The wall is 100 wide, so its left face is 2 px from the pet's right side. The pet moves 3 x
    // 0.99 = 2.97 px in the step and touches it. The wall's centre at y = 420 is lower than the
    // pet's at about 400, which makes the contact ground.
    const BodyId wall = side.addStatic({400 + kPetWidth / 2 + 50 + 2, 420}, 100, 100);
    events.clear();
    side.setContactHandler([&](const ContactEvent &e) { events.push_back(e); });
    side.step();
    QCOMPARE(events.size(), std::size_t(1));
    QCOMPARE(events[0].body, wall);
    QVERIFY(events[0].ground);
    QVERIFY(side.onGround());
    QCOMPARE_LE(side.centre().x, 400 + 2 + kAllowedPenetration + 1e-9);
}

void TestWorld::walkingCrossesLevelSeam()
{
    // Windows side by side with the same top: the pet walks from one ledge onto the next without a snag.
    PhysicsWorld world(W, H, 0, 0, {{250, restingY(300)}, {0, 0}});
    // The ledges span 50 to 350 and 350 to 650 and meet at x = 350. The pet covers 150 x 1.98 =
    // 297 px from x = 250 and ends at 547, well onto the right one.
    const BodyId left = world.addStatic({200, 305}, 300, 10);
    const BodyId right = world.addStatic({500, 305}, 300, 10);
    AfterStepInput in{PetState::Idle, Facing::Right, 2, false};
    world.step();
    in.state = world.afterStep(in).state;
    for (int i = 0; i < 150; ++i) {
        const double x = world.centre().x;
        world.step();
        in.state = world.afterStep(in).state;
        // afterStep() sets the speed back to 2 each time and air friction leaves 1.98 for the next
        // move. Any contact with the side of the next ledge would shorten a step.
        QCOMPARE_LE(std::abs(world.centre().x - x - 1.98), 1e-9);
        QCOMPARE_LE(std::abs(world.centre().y - restingY(300)), 1e-9);
        QVERIFY(world.onGround());
        QCOMPARE(in.state, PetState::Walking);
    }
    QVERIFY(!world.inContact(left));
    QVERIFY(world.isGroundContact(right));
}

void TestWorld::supportGoneEndsContact_data()
{
    QTest::addColumn<int>("change");
    QTest::addRow("moved sideways") << 0;
    QTest::addRow("moved into the ground") << 1;
    QTest::addRow("removed") << 2;
}

void TestWorld::supportGoneEndsContact()
{
    QFETCH(int, change);
    PhysicsWorld world(W, H, 0, 0, {{400, restingY(300) - 5}, {0, 0}});
    const BodyId platform = world.addStatic({400, 305}, 300, 10);
    // Lets the pet land and settle before the handler is installed, so that only the loss of the
    // support is recorded.
    for (int i = 0; i < 60; ++i)
        world.step();
    QVERIFY(world.isGroundContact(platform));

    Events events;
    world.setContactHandler([&](const ContactEvent &e) { events.list.push_back(e); });
    // Sideways the platform spans 850 to 1150, far from the pet at x = 400; in the second case its
    // top drops from 300 to 495. Either way nothing is left under the pet.
    if (change == 0)
        QVERIFY(world.moveStatic(platform, {1000, 305}));
    else if (change == 1)
        QVERIFY(world.moveStatic(platform, {400, 500}));
    else
        QVERIFY(world.removeStatic(platform));
    QCOMPARE(world.hasStatic(platform), change != 2);

    world.step();
    QCOMPARE(events.list.size(), std::size_t(1));
    QCOMPARE(events.list[0].kind, ContactEvent::Kind::End);
    QCOMPARE(events.list[0].body, platform);
    // The end event still says that the lost contact was a ground contact, although the pet no
    // longer stands on anything.
    QVERIFY(events.list[0].ground);
    QVERIFY(!world.onGround());
    QVERIFY(!world.inContact(platform));
    const AfterStepResult r = world.afterStep({PetState::Idle, Facing::Right, 0, false});
    QCOMPARE(r.state, PetState::Falling);

    // Ids are never reused, so a late move of the removed body cannot hit a new one.
    const BodyId next = world.addStatic({0, 0}, 10, 10);
    QVERIFY(next != platform);
    if (change == 2)
        QVERIFY(!world.moveStatic(platform, {400, 305}));
}

void TestWorld::petMovedWithItsSupportKeepsStanding_data()
{
    // A window moved under a walking pet: its platform and the pet move between two steps by the same
    // amount.
    QTest::addColumn<Vec2>("shift");
    QTest::addRow("up 30") << Vec2{0, -30};
    QTest::addRow("up 100") << Vec2{0, -100};
    QTest::addRow("down 30") << Vec2{0, 30};
    QTest::addRow("sideways") << Vec2{120, 0};
    QTest::addRow("diagonal") << Vec2{-80, -60};
}

void TestWorld::petMovedWithItsSupportKeepsStanding()
{
    QFETCH(Vec2, shift);
    PhysicsWorld world(W, H, 0, 0, {{300, restingY(300)}, {0, 0}});
    const Vec2 at{400, 305};
    // Spans x = 200 to 600, so the pet, starting at 300 with 1 px per step, stays on it for all 60
    // steps.
    const BodyId platform = world.addStatic(at, 400, 10);
    AfterStepInput in{PetState::Idle, Facing::Right, 1, false};
    for (int i = 0; i < 30; ++i) {
        world.step();
        in.state = world.afterStep(in).state;
    }
    QVERIFY(world.isGroundContact(platform));
    QCOMPARE(in.state, PetState::Walking);
    const Vec2 velocity = world.velocity();

    Events events;
    world.setContactHandler([&](const ContactEvent &e) { events.list.push_back(e); });
    // Platform and pet must both be moved before the next step. A step in between would see them
    // apart, or overlapping, and end or disturb the contact.
    QVERIFY(world.moveStatic(platform, at + shift));
    world.moveTo(world.centre() + shift);
    // moveTo() shifts the position only; a speed made from the shift would throw the pet off its
    // platform.
    QCOMPARE(world.velocity(), velocity);
    for (int i = 0; i < 30; ++i) {
        world.step();
        in.state = world.afterStep(in).state;
        QVERIFY(world.isGroundContact(platform));
        QCOMPARE_LE(std::abs(world.centre().y - restingY(300 + shift.y)), 1e-9);
        QCOMPARE(in.state, PetState::Walking);
    }
    // The contact never ended: to the pet nothing happened but the ride.
    QVERIFY(events.list.empty());
}

// The pet wraps when its centre is more than 64 px outside the screen, and comes in 64 px outside
// the opposite edge. From -63 a move of -3 gives -66, past -64, so it goes to 864; from -62 a move
// of -1 gives -63 and it stays.
void TestWorld::edgeWrap_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("vx");
    QTest::addColumn<double>("expectedX");
    QTest::addRow("past the left edge") << -63.0 << -3.0 << W + 64;
    QTest::addRow("past the right edge") << W + 63 << 3.0 << -64.0;
    QTest::addRow("not yet past") << -62.0 << -1.0 << -63.0;
}

void TestWorld::edgeWrap()
{
    QFETCH(double, x);
    QFETCH(double, vx);
    QFETCH(double, expectedX);
    PhysicsWorld world(W, H, 0, 0, {{x, 300}, {vx / 0.99, -4}});
    world.step();
    // Taken between step() and afterStep(), because the wrap happens in the latter and must change
    // x alone.
    const Vec2 v = world.velocity();
    const double y = world.centre().y;
    const AfterStepResult r = world.afterStep({PetState::Falling, Facing::Right, 0, false});
    QCOMPARE_LE(std::abs(world.centre().x - expectedX), 1e-9);
    QCOMPARE(world.centre().y, y);
    QCOMPARE(world.velocity(), v);
    QCOMPARE(r.velocity, v);
    // The reported position is not the centre but the point 32 px to the left of it and 32 px
    // above.
    QCOMPARE(r.position, (world.centre() - Vec2{32, 32}));
}

void TestWorld::recoveryBelowScreen()
{
    const double top = 30;
    // The step adds 0.99 x 10 plus gravity, about 10.5 px, and takes the centre from 663 to about
    // 673.5, below the screen.
    PhysicsWorld world(W, H, top, 0, {{500, H + 63}, {1.5 / 0.99, 10}});
    std::vector<ContactEvent> events;
    world.setContactHandler([&](const ContactEvent &e) { events.push_back(e); });
    world.step();
    world.afterStep({PetState::Falling, Facing::Right, 0, false});
    QCOMPARE_LE(std::abs(world.centre().x - 501.5), 1e-9);
    // Put back just under the top: the head is clear of the ceiling's underside at 80 and the
    // centre is above 280. The sideways motion is kept, while the falling speed is cleared.
    QCOMPARE_GT(world.centre().y - kPetHeight / 2, top + 50);
    QCOMPARE_LT(world.centre().y, top + 250);
    QCOMPARE_LE(std::abs(world.velocity().x - 1.5), 1e-9);
    QCOMPARE(world.velocity().y, 0.0);

    // It falls back into the work area without touching the ceiling.
    for (int i = 0; i < 300; ++i) {
        world.step();
        world.afterStep({PetState::Falling, Facing::Right, 0, false});
    }
    // The handler was installed before the first step, so this covers the return as well as the
    // fall.
    for (const ContactEvent &e : events)
        QVERIFY(e.body != world.ceilingId());
    QVERIFY(world.isGroundContact(world.floorId()));
}

void TestWorld::recoveryAboveCeiling_data()
{
    QTest::addColumn<Vec2>("centre");
    QTest::addColumn<Vec2>("velocity");
    const double top = 30;
    // Places the head 5 px under the ceiling's underside.
    const double below = top + 50 + kPetHeight / 2 + 5;
    // The ceiling is 50 px thick, and at about 148 px in one step the pet can get past it without
    // a contact to stop it. The last row starts on top of the ceiling, which would otherwise carry
    // the pet like a floor.
    QTest::addRow("thrown up at 150 px per step") << Vec2{300, below} << Vec2{-3, -150};
    QTest::addRow("thrown far above the screen") << Vec2{300, below} << Vec2{0, -400};
    QTest::addRow("resting on the ceiling") << Vec2{300, restingY(top)} << Vec2{0, 0};
}

void TestWorld::recoveryAboveCeiling()
{
    QFETCH(Vec2, centre);
    QFETCH(Vec2, velocity);
    const double top = 30;
    PhysicsWorld world(W, H, top, 0, {centre, velocity});
    // After every step the pet is below the ceiling, and it comes down to the floor with the
    // horizontal speed it was thrown with, less air friction and the floor's friction.
    for (int i = 0; i < 400; ++i) {
        world.step();
        world.afterStep({PetState::Falling, Facing::Right, 0, false});
        QCOMPARE_GT(world.centre().y - kPetHeight / 2, top + 50 - 1);
    }
    QVERIFY(world.isGroundContact(world.floorId()));
    QCOMPARE_LT(std::abs(world.centre().y - restingY(H - 10)), 0.2);
}

void TestWorld::resizeMovesOnlyBoundaries()
{
    PhysicsWorld world(W, H, 20, 40, {{300, 200}, {0, 0}});
    const BodyId platform = world.addStatic({300, 400}, 100, 10);
    world.resize(1200, 900);
    // The floor's centre is 15 px below the work area's bottom, 900 - 40 + 15 = 875, and its top
    // 25 px above that. Both boundaries are centred on half the new width.
    QCOMPARE(world.staticCentre(world.floorId()), (Vec2{600, 900 - 40 + 15}));
    QCOMPARE(world.staticCentre(world.ceilingId()), (Vec2{600, 20 + 25}));
    QCOMPARE(world.staticCentre(platform), (Vec2{300, 400}));
    QCOMPARE(world.centre(), (Vec2{300, 200}));

    // The new width rules the wrap, and the pet lands on the moved floor.
    world.moveTo({1000, restingY(900 - 50) - 0.3});
    world.setVelocity({2 / 0.99, 0});
    world.step();
    world.afterStep({PetState::Falling, Facing::Right, 0, false});
    QCOMPARE_LE(std::abs(world.centre().x - 1002), 1e-9);
    QVERIFY(world.isGroundContact(world.floorId()));
}

void TestWorld::driveAndDerivation_data()
{
    QTest::addColumn<PetState>("state");
    QTest::addColumn<bool>("driven");
    QTest::addColumn<PetState>("expected");

    for (std::size_t i = 0; i < kPetStateNames.size(); ++i) {
        // Casts the index to the state, so the table of names must be in the order of the enum.
        // Looping over it gives a newly named state a row of its own.
        const auto s = static_cast<PetState>(i);
        const bool driven = s != PetState::Dragging && s != PetState::Waving;
        const bool derived =
            s == PetState::Falling || s == PetState::Jumping || s == PetState::Walking || s == PetState::Idle;
        // Only the four physical states are replaced by Walking, since the drive of -2 is above
        // the walking threshold. Other states keep their name even when they are driven.
        QTest::addRow("%s", kPetStateNames[i].data()) << s << driven << (derived ? PetState::Walking : s);
    }
}

void TestWorld::driveAndDerivation()
{
    QFETCH(PetState, state);
    QFETCH(bool, driven);
    QFETCH(PetState, expected);

    PhysicsWorld world(W, H, 0, 0, {{400, restingY(H - 10)}, {0, 0}});
    world.step();
    QVERIFY(world.onGround());
    // A drive speed of -2 with the pet facing right: a state that accepts the drive must turn it
    // left, one that ignores it must leave both speed and facing alone.
    const AfterStepResult r = world.afterStep({state, Facing::Right, -2, false});
    QCOMPARE(r.velocity.x, driven ? -2.0 : 0.0);
    QCOMPARE(r.velocity.y, 0.0);
    QCOMPARE(world.velocity().x, r.velocity.x);
    QCOMPARE(r.state, expected);
    QCOMPARE(r.direction, driven ? Facing::Left : Facing::Right);

    // A pet held in the air by no one: the derivation alone decides.
    PhysicsWorld air(W, H, 0, 0, {{400, 300}, {0, 0}});
    air.step();
    const AfterStepResult a = air.afterStep({state, Facing::Right, 0, false});
    QCOMPARE(a.state, stateDerivedIn(state) ? PetState::Falling : state);
}

void TestWorld::derivationRules_data()
{
    QTest::addColumn<PetState>("current");
    QTest::addColumn<bool>("ground");
    QTest::addColumn<Vec2>("velocity");
    QTest::addColumn<PetState>("expected");

    // The rows sit on both sides of the limits: on the ground 0.1 sideways is still rest and 0.11
    // is walking; in the air -1.0 already counts as falling and -1.01 as jumping. On the ground
    // the vertical speed has no say, hence Idle at -5.
    QTest::addRow("landing from a fall") << PetState::Falling << true << Vec2{0.1, 0} << PetState::Idle;
    QTest::addRow("landing from a jump") << PetState::Jumping << true << Vec2{0, -5} << PetState::Idle;
    QTest::addRow("landing with speed") << PetState::Falling << true << Vec2{-0.11, 0} << PetState::Walking;
    // At rest the current state decides: a walker stays walking and an idle pet stays idle, so a
    // short halt does not change the state.
    QTest::addRow("walker at rest stays walking")
        << PetState::Walking << true << Vec2{0, 0} << PetState::Walking;
    QTest::addRow("idle at rest stays idle") << PetState::Idle << true << Vec2{0.05, 0} << PetState::Idle;
    QTest::addRow("idle pushed walks") << PetState::Idle << true << Vec2{0.5, 0} << PetState::Walking;
    QTest::addRow("rising fast") << PetState::Walking << false << Vec2{0, -1.01} << PetState::Jumping;
    QTest::addRow("rising slowly") << PetState::Jumping << false << Vec2{0, -1.0} << PetState::Falling;
    QTest::addRow("walking off a ledge") << PetState::Walking << false << Vec2{2, 0.5} << PetState::Falling;
}

void TestWorld::derivationRules()
{
    QFETCH(PetState, current);
    QFETCH(bool, ground);
    QFETCH(Vec2, velocity);
    QFETCH(PetState, expected);
    QCOMPARE(derivePhysicalState(current, ground, velocity), expected);
}

void TestWorld::facing_data()
{
    QTest::addColumn<Facing>("current");
    QTest::addColumn<double>("vx");
    QTest::addColumn<bool>("moonwalk");
    QTest::addColumn<Facing>("expected");
    // The turning threshold lies between 0.29 and 0.31; below it the pet keeps its facing, so
    // small speeds do not make it flip.
    QTest::addRow("slow keeps facing") << Facing::Left << 0.29 << false << Facing::Left;
    QTest::addRow("right") << Facing::Left << 0.31 << false << Facing::Right;
    QTest::addRow("left") << Facing::Right << -0.31 << false << Facing::Left;
    QTest::addRow("moonwalk keeps facing") << Facing::Left << 1.6 << true << Facing::Left;
}

void TestWorld::facing()
{
    QFETCH(Facing, current);
    QFETCH(double, vx);
    QFETCH(bool, moonwalk);
    QFETCH(Facing, expected);
    QCOMPARE(facingFor(current, vx, moonwalk), expected);

    // The routine applies the same rule to the velocity it leaves behind.
    PhysicsWorld world(W, H, 0, 0, {{400, 300}, {vx / 0.99, 0}});
    world.step();
    QCOMPARE(world.afterStep({PetState::Falling, current, 0, moonwalk}).direction, expected);
}

void TestWorld::dragSpringPullsAndCarriesOver()
{
    const Vec2 start{400, 300};
    PhysicsWorld world(W, H, 0, 0, {start, {0, 0}});
    world.addDragSpring({400, 200});
    world.step();

    // First step from rest, by hand: gravity, then two passes of 0.2 x (d - 2); 40 % of that phase's
    // movement is replayed before two more passes.
    double d = 100 + kGravity;
    double phase = 0;
    double last = 0;
    for (int i = 0; i < 2; ++i) {
        last = 0.2 * (d - 2);
        phase += last;
        d -= last;
    }
    d -= 0.4 * phase;
    for (int i = 0; i < 2; ++i) {
        last = 0.2 * (d - 2);
        d -= last;
    }
    QCOMPARE_LE(std::abs(world.centre().y - (200 + d)), 1e-9);
    QCOMPARE(world.centre().x, 400.0);
    // Each pass cancels the speed along the spring, so only the last pass's move is left as velocity.
    QCOMPARE_LE(std::abs(world.velocity().y + last), 1e-9);

    for (int i = 0; i < 60; ++i)
        world.step();
    QCOMPARE_LE(std::abs(world.centre().x - 400), 1e-9);
    // Not zero, because the spring has a rest length of 2 px and gravity stretches it a little
    // further.
    QCOMPARE_LE(std::abs(world.centre().y - 200), 3.0);

    // Follows the pointer to the side.
    world.moveDragSpring({600, 200});
    for (int i = 0; i < 60; ++i)
        world.step();
    QCOMPARE_LE(std::abs(world.centre().x - 600), 3.0);

    // After release, the carried movement keeps acting and fades to 40 % per phase (16 % per step).
    // Compare with a pet in free flight from the same place and velocity.
    world.moveDragSpring({600, 300});
    // One step with the anchor 100 px lower, so that there is a downward movement left to carry
    // when the spring goes.
    world.step();
    world.removeDragSpring();
    QVERIFY(!world.hasDragSpring());
    // Copies only place and velocity, so it has nothing carried over; any difference between the
    // two worlds comes from the carry.
    PhysicsWorld flight(W, H, 0, 0, {world.centre(), world.velocity()});
    double gap = 0;
    double gapSpeed = 0;
    std::vector<double> extra;
    for (int i = 0; i < 4; ++i) {
        world.step();
        flight.step();
        const double newGap = world.centre().y - flight.centre().y;
        // What the carry added beyond the gap's own inertia.
        extra.push_back((newGap - gap) - 0.99 * gapSpeed);
        // A shift made by the carry lives on as speed in the following step, reduced by air
        // friction. Subtracting 0.99 times the last gap speed leaves what that step itself added.
        gapSpeed = newGap - gap;
        gap = newGap;
    }
    QCOMPARE_GT(extra[0], 1.0); // toward the last anchor, below
    // Two phases per step, each keeping 40 %, give 0.4 x 0.4 = 0.16 from one step to the next.
    for (int i = 1; i < 4; ++i)
        QCOMPARE_LE(std::abs(extra[i] / extra[i - 1] - 0.16), 1e-6);
}

void TestWorld::stepDoesNotAllocate()
{
    PhysicsWorld world(W, H, 0, 0, {{400, 100}, {0, 0}});
    int events = 0;
    world.setContactHandler([&](const ContactEvent &) { ++events; });
    const BodyId platform = world.addStatic({400, 305}, 300, 10);
    for (int i = 0; i < 10; ++i)
        world.addStatic({50.0 * i, 500}, 40, 10);
    world.addDragSpring({400, 50});

    // Read after the handler, the platforms and the spring are set up, because only the running
    // world has to do without allocations, not its setup.
    const long before = g_allocations.load();
    for (int i = 0; i < 300; ++i) {
        // Lets the pet go inside the counted stretch, so that dragging, release, fall and contacts
        // are all covered.
        if (i == 30)
            world.removeDragSpring();
        world.step();
        world.afterStep({PetState::Falling, Facing::Right, 1, false});
    }
    QCOMPARE(g_allocations.load(), before);
    // Shows that the handler did run while allocations were counted; a run without contacts would
    // prove little.
    QVERIFY(events > 0);
    world.removeStatic(platform);
    // A new reading, so that an allocation made by the removal itself is not held against the step
    // after it.
    const long afterRemove = g_allocations.load();
    world.step();
    QCOMPARE(g_allocations.load(), afterRemove);
}

void TestWorld::stepClock_data()
{
    QTest::addColumn<QList<double>>("stamps");
    QTest::addColumn<QList<int>>("steps");
    // Length of a 60 Hz frame in milliseconds, about 16.67.
    constexpr double f = 1000.0 / 60.0;

    QList<double> sixty, thirty, stall, fast;
    for (int i = 0; i < 8; ++i) {
        sixty << 1000 + i * f;
        thirty << 1000 + i * 2 * f;
        fast << 1000 + i * 60.0;
    }
    // The gaps are f, f, 100, f, f and 300 ms. The long ones count as f, like the frame before
    // them, and give one step instead of a burst. The stamps begin at 0, which must count as a
    // real first frame: taken for no stamp, it would make the second call return 0 as well.
    stall << 0 << f << 2 * f << 2 * f + 100 << 3 * f + 100 << 4 * f + 100 << 4 * f + 400;
    QTest::addRow("60 Hz: one step a frame") << sixty << QList<int>{0, 1, 1, 1, 1, 1, 1, 1};
    QTest::addRow("30 Hz: two steps a frame") << thirty << QList<int>{0, 2, 2, 2, 2, 2, 2, 2};
    QTest::addRow("stalled frames count as the one before") << stall << QList<int>{0, 1, 1, 1, 1, 1, 1};
    // A gap of 60 ms is worth 3.6 steps, but no call returns more than 2. The first call returns 0
    // in each row, as there is no earlier stamp to measure from.
    QTest::addRow("never more than two") << fast << QList<int>{0, 2, 2, 2, 2, 2, 2, 2};
}

void TestWorld::stepClock()
{
    QFETCH(QList<double>, stamps);
    QFETCH(QList<int>, steps);
    StepClock clock;
    QList<int> got;
    for (double t : stamps)
        got << clock.advance(t);
    QCOMPARE(got, steps);
}

void TestWorld::stepClockCapsBudget()
{
    // Frames of 60 ms want three steps but get two; the budget must not hoard the rest, or the world
    // would run at double speed for seconds once the display is back to 60 Hz.
    StepClock clock;
    double t = 0;
    // t is raised once more after the last call, so the first gap in the loop below is 60 + 16.7 =
    // 76.7 ms and the others are 16.7 ms.
    for (int i = 0; i < 100; ++i, t += 60)
        clock.advance(t);
    QCOMPARE_LE(clock.budget(), 60 + 1.5 * physics::kStepMs);
    int total = 0;
    for (int i = 0; i < 20; ++i) {
        t += 1000.0 / 60.0;
        total += clock.advance(t);
    }
    // Twenty frames at 60 Hz are worth twenty steps; at most two more may come from what was left
    // in the budget.
    QCOMPARE_LE(total, 22);
    QCOMPARE_GE(total, 20);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because a class with Q_OBJECT that is defined in a source file needs its generated code in
// the same translation unit.
QTEST_GUILESS_MAIN(TestWorld)
#include "tst_world.moc"
