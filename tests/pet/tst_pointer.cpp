#include "PetFixture.h"

#include <QLineF>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <vector>

using namespace bk;
using bk::test::kHeight;
using bk::test::kWidth;
using bk::test::Pet;

namespace {

QPointF toPoint(Vec2 v)
{
    return {v.x, v.y};
}

// A pet standing idle on the floor at x = 200, well inside the edge wrap.
void standAt200(Pet &p)
{
    p.startStanding();
    p.pet.engine()->moveTo({200, p.centre().y});
    p.scheduler.advance(500);
}

// The pointer moves from `from` to `to` at `speed` px per display frame, as a mouse does.
// `afterFrame` runs after every frame.
void movePointer(Pet &p, QPointF from, QPointF to, double speed, const std::function<void()> &afterFrame = {})
{
    const double length = QLineF(from, to).length();
    const int frames = std::max(1, static_cast<int>(std::ceil(length / speed)));
    for (int i = 1; i <= frames; ++i) {
        p.pet.pointerMoved(from + (to - from) * (static_cast<double>(i) / frames));
        p.scheduler.advanceFrames(1);
        if (afterFrame)
            afterFrame();
    }
}

// Picks the standing pet up by its centre and lifts it to hang from `at`, at rest.
QPointF pickUp(
    Pet &p, QPointF at, std::function<void()> onClick = [] {})
{
    const QPointF grip = toPoint(p.centre());
    p.pet.onPointerDown(grip, std::move(onClick));
    movePointer(p, grip, at, 4);
    p.scheduler.advanceFrames(90);
    return at;
}

} // namespace

class TestPointer : public QObject {
    Q_OBJECT
private slots:
    void clickOrDrag_data();
    void clickOrDrag();
    void clickThroughSignal();
    void releaseEndsOnlyTheDragState_data();
    void releaseEndsOnlyTheDragState();
    void draggedPetFollowsThePointer();
    void heldBackBySurfaces_data();
    void heldBackBySurfaces();
    void throwKeepsTheVelocity_data();
    void throwKeepsTheVelocity();
    void pressWithoutWorldOnlyWakes();
    void pauseCountsFromThePress();
    void dragOutlivesAWorldRebuild();
};

void TestPointer::clickOrDrag_data()
{
    QTest::addColumn<QList<QPointF>>("path"); // pointer moves, relative to the press point
    QTest::addColumn<bool>("drag");
    QTest::addRow("no move") << QList<QPointF>{} << false;
    QTest::addRow("9 px away and back") << QList<QPointF>{{5, 0}, {9, 0}, {0, 0}} << false;
    QTest::addRow("9.9 px diagonally") << QList<QPointF>{{7, 7}} << false;
    QTest::addRow("10 px away and back") << QList<QPointF>{{5, 0}, {10, 0}, {0, 0}} << true;
    QTest::addRow("10 px up, released there") << QList<QPointF>{{0, -10}} << true;
    QTest::addRow("far away") << QList<QPointF>{{60, -80}, {120, -90}} << true;
}

void TestPointer::clickOrDrag()
{
    QFETCH(QList<QPointF>, path);
    QFETCH(bool, drag);
    Pet p;
    standAt200(p);
    const QPointF press = toPoint(p.centre());
    int clicks = 0;
    p.pet.onPointerDown(press, [&] { ++clicks; });
    QVERIFY(!p.pet.didDrag());
    for (const QPointF &offset : path) {
        p.pet.pointerMoved(press + offset);
        p.scheduler.advanceFrames(1);
    }
    QCOMPARE(p.pet.didDrag(), drag);
    QCOMPARE(p.state(), drag ? "dragging" : "idle");
    QCOMPARE(p.pet.engine()->hasDragSpring(), drag);
    p.pet.pointerReleased(press + (path.isEmpty() ? QPointF() : path.last()));
    QCOMPARE(clicks, drag ? 0 : 1);
    QCOMPARE(p.pet.didDrag(), drag);
    QVERIFY(!p.pet.engine()->hasDragSpring());

    // A click does not move the pet; moves after the release are not followed.
    p.pet.pointerMoved(press + QPointF(200, -200));
    p.scheduler.advance(1000);
    QVERIFY(!p.pet.engine()->hasDragSpring());
    if (!drag)
        QCOMPARE(p.centre().x, press.x());
    QCOMPARE(clicks, drag ? 0 : 1);
}

void TestPointer::clickThroughSignal()
{
    Pet p;
    standAt200(p);
    QSignalSpy clicked(&p.pet, &PetController::clicked);
    const QPointF press = toPoint(p.centre());
    p.pet.pointerPressed(press);
    p.pet.pointerReleased(press);
    QCOMPARE(clicked.count(), 1);

    p.pet.pointerPressed(press);
    p.pet.pointerMoved(press + QPointF(0, -30));
    p.pet.pointerReleased(press + QPointF(0, -30));
    QCOMPARE(clicked.count(), 1);
    QVERIFY(p.pet.didDrag());
}

void TestPointer::releaseEndsOnlyTheDragState_data()
{
    QTest::addColumn<QString>("setDuringDrag");
    QTest::addColumn<QString>("afterRelease");
    QTest::addRow("nothing else") << ""
                                  << "falling";
    QTest::addRow("the fire sequence") << "extinguishing"
                                       << "extinguishing";
    QTest::addRow("a chat request") << "talking"
                                    << "talking";
}

void TestPointer::releaseEndsOnlyTheDragState()
{
    QFETCH(QString, setDuringDrag);
    QFETCH(QString, afterRelease);
    Pet p;
    standAt200(p);
    const QPointF at = pickUp(p, {300, 200});
    QCOMPARE(p.state(), "dragging");
    if (!setDuringDrag.isEmpty())
        p.pet.setState(setDuringDrag);
    p.pet.pointerReleased(at);
    QCOMPARE(p.state(), afterRelease);
    // From the next step on the after-step routine decides, where it may.
    p.scheduler.advanceFrames(2);
    QCOMPARE(p.state(), setDuringDrag.isEmpty() ? "falling" : afterRelease);
}

void TestPointer::draggedPetFollowsThePointer()
{
    Pet p;
    standAt200(p);
    QSignalSpy stateSpy(&p.pet, &PetController::stateChanged);
    const QPointF at = pickUp(p, {450, 150});
    // Hanging at rest from the pointer, a little below it, in "dragging" throughout.
    QVERIFY2(QLineF(toPoint(p.centre()), at).length() < 4,
             qPrintable(QStringLiteral("%1, %2").arg(p.centre().x).arg(p.centre().y)));
    QVERIFY(std::hypot(p.velocity().x, p.velocity().y) < 0.1);
    QCOMPARE(stateSpy.count(), 1);
    QCOMPARE(p.state(), "dragging");
    // The action loop waits meanwhile, long after the press's pause is over.
    p.scheduler.advance(20000);
    QCOMPARE(p.state(), "dragging");
    QCOMPARE(p.pet.horizontalDrive(), 0.0);
}

void TestPointer::heldBackBySurfaces_data()
{
    QTest::addColumn<QString>("surface");
    QTest::addColumn<QList<QPointF>>("path"); // pointer waypoints after the pick-up at (200, 250)
    // The floor's top is at 390 px, the ceiling's underside at 50 px; the platform spans x 300 to
    // 600 with its top at 200. The pointer goes on beyond each surface and then along it.
    QTest::addRow("floor") << "floor" << QList<QPointF>{{200, 398}, {450, 398}};
    QTest::addRow("ceiling") << "ceiling" << QList<QPointF>{{200, 15}, {450, 15}};
    QTest::addRow("platform") << "platform" << QList<QPointF>{{200, 120}, {400, 120}, {400, 230}, {550, 230}};
}

void TestPointer::heldBackBySurfaces()
{
    QFETCH(QString, surface);
    QFETCH(QList<QPointF>, path);
    Pet p;
    standAt200(p);
    PhysicsWorld *world = p.pet.engine();
    BodyId body = world->floorId();
    bool fromAbove = true;
    if (surface == "ceiling") {
        body = world->ceilingId();
        fromAbove = false;
    } else if (surface == "platform") {
        body = world->addStatic({450, 205}, 300, 10);
    }
    QPointF pointer = pickUp(p, {200, 250});

    // The spring pulls after the contacts are solved too, so a pet pulled against a surface shows
    // sunk into it by what the last pull gave, but never pulled through: its centre stays on its
    // side of the surface body's middle, from where the contacts push it back out.
    const double middle = world->staticCentre(body).y;
    double worst = -1e9; // how far the centre went toward the middle, signed
    for (qsizetype i = 0; i < path.size(); ++i) {
        // On the platform only the last two legs, over it, count.
        const bool check = surface != "platform" || i >= path.size() - 2;
        movePointer(p, pointer, path[i], 3, [&] {
            if (check)
                worst = std::max(worst, fromAbove ? p.centre().y - middle : middle - p.centre().y);
        });
        pointer = path[i];
    }
    p.scheduler.advanceFrames(30);
    QVERIFY2(worst < 0, qPrintable(QString::number(worst)));
    // Held back, pulled along: it lies against the surface under the pointer.
    QVERIFY(world->inContact(body));
    QVERIFY2(std::abs(p.centre().x - pointer.x()) < 3, qPrintable(QString::number(p.centre().x)));
    QCOMPARE(p.state(), "dragging");
}

void TestPointer::throwKeepsTheVelocity_data()
{
    QTest::addColumn<QPointF>("flick"); // pointer move per frame, for four frames before the release
    QTest::addRow("to the right") << QPointF(25, 0);
    QTest::addRow("to the left") << QPointF(-25, 0);
    QTest::addRow("up and to the right") << QPointF(10, -20);
    QTest::addRow("at rest") << QPointF(0, 0);
}

void TestPointer::throwKeepsTheVelocity()
{
    QFETCH(QPointF, flick);
    Pet p;
    standAt200(p);
    QPointF pointer = pickUp(p, {400, 200});
    for (int i = 0; i < 4; ++i) {
        pointer += flick;
        p.pet.pointerMoved(pointer);
        p.scheduler.advanceFrames(1);
    }
    const Vec2 thrown = p.velocity();
    const Vec2 from = p.centre();
    p.pet.pointerReleased(pointer);
    QCOMPARE(p.velocity(), thrown);

    if (flick.isNull()) {
        QVERIFY(std::hypot(thrown.x, thrown.y) < 0.1);
    } else {
        // The pet leaves in the pointer's direction, with what the spring has given it.
        QVERIFY2(thrown.x * flick.x() > 0 && (flick.y() == 0 || thrown.y * flick.y() > 0),
                 qPrintable(QStringLiteral("%1, %2").arg(thrown.x).arg(thrown.y)));
    }
    // Free flight from here: it lands where the throw carried it.
    QVERIFY(p.advanceUntil([&] { return p.restingOnFloor(); }, 5000));
    if (flick.isNull())
        QVERIFY(std::abs(p.centre().x - from.x) < 1);
    else
        QVERIFY((p.centre().x - from.x) * flick.x() > 50);
}

void TestPointer::pressWithoutWorldOnlyWakes()
{
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        Pet p(seed);
        p.pet.setState("sleeping");
        int clicks = 0;
        p.pet.onPointerDown({200, 30}, [&] { ++clicks; });
        QCOMPARE(p.state(), "idle");
        p.pet.pointerMoved({300, 100});
        QCOMPARE(p.state(), "idle");
        QVERIFY(!p.pet.didDrag());
        p.pet.pointerReleased({200, 30});
        QCOMPARE(clicks, 0);

        // Its pause holds: started one second later, the pet's first action waits for the
        // press's five seconds instead of coming 2000 ms after the start.
        p.advanceTo(1000);
        p.start();
        p.advanceTo(4999);
        QCOMPARE(p.pet.horizontalDrive(), 0.0);
        QVERIFY(p.state() != "waving" && p.state() != "tripping");
        QCOMPARE(p.pet.jumpCount(), 0);
    }
}

void TestPointer::pauseCountsFromThePress()
{
    // A press at 1500 ms held without moving until 4000 ms: the action loop, ticking every second
    // while paused, acts first at 7000 ms (the first tick past 6500), not at 9000 ms.
    int actedAt7000 = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        Pet p(seed);
        p.start();
        p.advanceTo(1500);
        const QPointF press = toPoint(p.centre());
        p.pet.onPointerDown(press, [] {});
        p.advanceTo(4000);
        p.pet.pointerReleased(press);
        const int jumps = p.pet.jumpCount();
        auto acted = [&] {
            return p.pet.horizontalDrive() != 0 || p.state() == "waving" || p.state() == "tripping" ||
                   p.pet.jumpCount() != jumps;
        };
        p.advanceTo(6999);
        QVERIFY2(!acted(), qPrintable(QStringLiteral("seed %1").arg(seed)));
        p.advanceTo(7000);
        actedAt7000 += acted();
    }
    QVERIFY(actedAt7000 >= 6);
}

void TestPointer::dragOutlivesAWorldRebuild()
{
    Pet p;
    standAt200(p);
    const QPointF at = pickUp(p, {500, 200});
    p.pet.setInsets({30, 0, 0, 0});
    // The new pet spawns somewhere near the top and is pulled to the pointer still holding it.
    p.scheduler.advanceFrames(120);
    QVERIFY(QLineF(toPoint(p.centre()), at).length() < 4);
    p.pet.pointerReleased(at);
    QVERIFY(!p.pet.engine()->hasDragSpring());
    QCOMPARE(p.state(), "falling");
}

QTEST_GUILESS_MAIN(TestPointer)
#include "tst_pointer.moc"
