#include "MonitorWatcher.h"
#include "PetFixture.h"
#include "PhysicsWorld.h"

#include <QtTest>
#include <cmath>
#include <vector>

using namespace bk;
using physics::kAllowedPenetration;
using physics::kPetHeight;

Q_DECLARE_METATYPE(std::vector<bk::MonitorArea>)
Q_DECLARE_METATYPE(bk::Vec2)

namespace {

using Monitors = std::vector<MonitorArea>;

MonitorArea monitor(double x, double y, double w, double h, double dockBottom = 0)
{
    return {x, y, w, h, y, y + h - dockBottom};
}

// 1920x1080 at the origin, primary, and 1280x1024 to its right, 56 px lower at the top: the strip
// above the second belongs to no monitor.
const Monitors kSideBySide{monitor(0, 0, 1920, 1080), monitor(1920, 56, 1280, 1024)};

double restingY(double surfaceTop)
{
    return surfaceTop - kPetHeight / 2 + kAllowedPenetration;
}

// A world driven by `drive` for `steps` steps. After every step the pet's centre is on a monitor
// or outside the desktop's bounding box, never in the area inside it that no monitor shows.
struct Run {
    PhysicsWorld world;
    bool everInDeadArea = false;

    Run(const Monitors &monitors, Vec2 centre, Vec2 velocity = {}) : world(monitors, {centre, velocity}) {}

    void steps(int count, double drive = 0)
    {
        AfterStepInput in{PetState::Falling, Facing::Right, drive, false};
        for (int i = 0; i < count; ++i) {
            world.step();
            in.state = world.afterStep(in).state;
            const Vec2 c = world.centre();
            const bool insideBox =
                c.x >= world.left() && c.x < world.right() && c.y >= 0 && c.y < world.height();
            if (insideBox && world.monitorAt(c) < 0)
                everInDeadArea = true;
        }
    }
    bool restingOn(double floorTop) const
    {
        return world.onGround() && std::abs(world.centre().y - restingY(floorTop)) < 0.2;
    }
};

} // namespace

class TestMonitors : public QObject {
    Q_OBJECT

private slots:
    void floorUnderEachWorkArea();
    void walksAcross_data();
    void walksAcross();
    void neverStaysWhereNoMonitorShows_data();
    void neverStaysWhereNoMonitorShows();
    void wrapJoinsOuterEdges();
    void carriedBetweenStackedMonitors();
    void badLayoutsKeepThePetOnAMonitor_data();
    void badLayoutsKeepThePetOnAMonitor();

    void controllerFollowsLayoutChanges();
    void workAreaChangeRespawnsOnPrimary();

    void parseAnswers_data();
    void parseAnswers();
};

void TestMonitors::floorUnderEachWorkArea()
{
    // A 40-px dock on the first monitor lifts its floor only.
    const Monitors monitors{monitor(0, 0, 1920, 1080, 40), monitor(1920, 56, 1280, 1024)};
    Run first(monitors, {900, 500});
    first.steps(200);
    QVERIFY(first.restingOn(1080 - 40 - 10));
    Run second(monitors, {2500, 500});
    second.steps(200);
    QVERIFY(second.restingOn(1080 - 10));
    // Two floors, since they lie at different heights; one ceiling each as their tops differ too.
    QCOMPARE(first.world.floorIds().size(), 2u);
    QCOMPARE(first.world.ceilingIds().size(), 2u);
}

void TestMonitors::walksAcross_data()
{
    QTest::addColumn<Monitors>("monitors");
    QTest::addColumn<double>("drive");
    QTest::addColumn<double>("startX");
    QTest::addColumn<double>("endFloorTop");
    QTest::addColumn<double>("endMonitorX");
    QTest::addRow("bottoms level, rightwards") << kSideBySide << 2.0 << 1850.0 << 1070.0 << 1920.0;
    QTest::addRow("bottoms level, leftwards") << kSideBySide << -2.0 << 1990.0 << 1070.0 << 0.0;
    QTest::addRow("down onto a taller monitor")
        << Monitors{monitor(0, 0, 1920, 1080), monitor(1920, 0, 1280, 1200)} << 2.0 << 1850.0 << 1190.0
        << 1920.0;
    QTest::addRow("down onto a monitor to the left")
        << Monitors{monitor(1280, 0, 1920, 1080), monitor(0, 0, 1280, 1200)} << -2.0 << 1350.0 << 1190.0
        << 0.0;
}

void TestMonitors::walksAcross()
{
    QFETCH(Monitors, monitors);
    QFETCH(double, drive);
    QFETCH(double, startX);
    QFETCH(double, endFloorTop);
    QFETCH(double, endMonitorX);
    Run run(monitors, {startX, 900});
    run.steps(120);
    run.steps(150, drive);
    QCOMPARE(run.world.monitorAt(run.world.centre()), run.world.monitorAt({endMonitorX + 1, 500}));
    run.steps(60);
    QVERIFY(run.restingOn(endFloorTop));
    QVERIFY(!run.everInDeadArea);
}

void TestMonitors::neverStaysWhereNoMonitorShows_data()
{
    QTest::addColumn<Monitors>("monitors");
    QTest::addColumn<Vec2>("centre");
    QTest::addColumn<Vec2>("velocity");
    QTest::addColumn<double>("drive");
    QTest::addColumn<int>("endMonitor");
    // Thrown into the strip above the shorter monitor: it falls in on that monitor.
    QTest::addRow("thrown into the strip") << kSideBySide << Vec2{2000, 300} << Vec2{6, -30} << 0.0 << 1;
    QTest::addRow("dropped in the strip") << kSideBySide << Vec2{2500, 20} << Vec2{} << 0.0 << 1;
    // Walking off a monitor toward another far away: the edge holds it.
    QTest::addRow("a gap of 10,000 px") << Monitors{monitor(0, 0, 1920, 1080), monitor(11920, 0, 1920, 1080)}
                                        << Vec2{1800, 1000} << Vec2{} << 3.0 << 0;
    // Beside a shorter monitor, below its bottom: that area shows nothing either.
    QTest::addRow("walking under a shorter monitor")
        << Monitors{monitor(0, 0, 1920, 1080), monitor(1920, 0, 1280, 720)} << Vec2{1800, 1000} << Vec2{}
        << 3.0 << 0;
}

void TestMonitors::neverStaysWhereNoMonitorShows()
{
    QFETCH(Monitors, monitors);
    QFETCH(Vec2, centre);
    QFETCH(Vec2, velocity);
    QFETCH(double, drive);
    QFETCH(int, endMonitor);
    Run run(monitors, centre, velocity);
    run.steps(400, drive);
    QVERIFY(!run.everInDeadArea);
    QCOMPARE(run.world.monitorAt(run.world.centre()), endMonitor);
    QVERIFY(run.world.onGround());
}

void TestMonitors::wrapJoinsOuterEdges()
{
    Run right(kSideBySide, {3200 + 63, 800}, {3 / 0.99, 0});
    right.steps(1);
    QCOMPARE(right.world.centre().x, -64.0);
    Run left(kSideBySide, {-63, 800}, {-3 / 0.99, 0});
    left.steps(1);
    QCOMPARE(left.world.centre().x, 3200 + 64.0);
    // The floor reaches past both outer edges, so a pet walking off either side keeps walking.
    Run walker(kSideBySide, {3100, 900});
    walker.steps(100);
    walker.steps(120, 2);
    QVERIFY(walker.world.centre().x < 1920);
    QVERIFY(walker.world.onGround());
}

void TestMonitors::carriedBetweenStackedMonitors()
{
    // A laptop below an external monitor: the upper floor holds a pet left to itself, and one in
    // the hand is carried through it, and through the ceiling below, onto the lower monitor.
    const Monitors stacked{monitor(0, 0, 1920, 1080), monitor(0, 1080, 1920, 1200)};
    Run run(stacked, {900, 900});
    run.steps(200);
    QVERIFY(run.restingOn(1070));
    run.world.addDragSpring({900, 1700});
    run.steps(200);
    QCOMPARE(run.world.monitorAt(run.world.centre()), 1);
    run.world.removeDragSpring();
    run.steps(300);
    QVERIFY(run.restingOn(2280 - 10));
    // Carried back up, it is let go on the upper monitor and lands on its floor again.
    run.world.addDragSpring({900, 600});
    run.steps(200);
    QCOMPARE(run.world.monitorAt(run.world.centre()), 0);
    run.world.removeDragSpring();
    run.steps(300);
    QVERIFY(run.restingOn(1070));
}

void TestMonitors::badLayoutsKeepThePetOnAMonitor_data()
{
    QTest::addColumn<Monitors>("monitors");
    QTest::addColumn<Vec2>("centre");
    QTest::addRow("overlapping") << Monitors{monitor(0, 0, 1920, 1080), monitor(960, 200, 1920, 1080)}
                                 << Vec2{1500, 100};
    QTest::addRow("mirrored") << Monitors{monitor(0, 0, 1920, 1080), monitor(0, 0, 1920, 1080)}
                              << Vec2{500, 100};
    QTest::addRow("far below") << Monitors{monitor(0, 0, 1920, 1080), monitor(0, 5000, 800, 600)}
                               << Vec2{1000, 3000};
    QTest::addRow("lost far above") << kSideBySide << Vec2{2500, -40000};
    QTest::addRow("lost far below") << kSideBySide << Vec2{2500, 40000};
}

void TestMonitors::badLayoutsKeepThePetOnAMonitor()
{
    QFETCH(Monitors, monitors);
    QFETCH(Vec2, centre);
    Run run(monitors, centre);
    run.steps(600);
    QVERIFY(run.world.monitorAt(run.world.centre()) >= 0);
    QVERIFY(run.world.onGround());
}

void TestMonitors::controllerFollowsLayoutChanges()
{
    test::Pet p;
    p.start();
    p.pet.setMonitors(kSideBySide);
    QCOMPARE(p.pet.engine()->monitors().size(), 2u);
    // On the second monitor, at rest.
    p.pet.engine()->moveTo({2500, 900});
    QVERIFY(p.advanceUntil([&] { return p.pet.onGround(); }, 3000));
    QCOMPARE(p.pet.monitorIndex(), 1);

    // A monitor added elsewhere leaves the pet where it is.
    const Vec2 before = p.centre();
    Monitors three = kSideBySide;
    three.push_back(monitor(-1280, 0, 1280, 1024));
    p.pet.setMonitors(three);
    QCOMPARE(p.centre(), before);

    // Its monitor goes: it falls in on the one that remains, and lands on that one's floor.
    p.pet.setMonitors({monitor(0, 0, 1920, 1080)});
    QCOMPARE(p.pet.monitorIndex(), 0);
    QVERIFY(p.centre().x < 1920);
    QVERIFY(p.advanceUntil([&] { return p.pet.onGround() && std::abs(p.velocity().y) < 0.05; }, 5000));
    QCOMPARE_LE(std::abs(p.centre().y - restingY(1070)), 0.2);
}

void TestMonitors::workAreaChangeRespawnsOnPrimary()
{
    test::Pet p;
    p.start();
    p.pet.setMonitors(kSideBySide);
    p.pet.engine()->moveTo({2500, 900});
    // A panel appears on the second monitor: a new world, whose new pet falls in on the primary.
    p.pet.setMonitors({monitor(0, 0, 1920, 1080), monitor(1920, 56, 1280, 1024, 30)});
    const SpawnRanges spawn = PhysicsWorld::spawnRanges(kSideBySide.front());
    QCOMPARE_GE(p.centre().x, spawn.xMin);
    QCOMPARE_LT(p.centre().x, spawn.xMax);
    QCOMPARE_LT(p.centre().y, spawn.yMax + 1);
}

void TestMonitors::parseAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<Monitors>("expected");
    const auto entry = [](int x, int y, int w, int h, int workY, int workH, bool primary) {
        return QStringLiteral(
                   R"({"x":%1,"y":%2,"width":%3,"height":%4,"workArea":{"x":%1,"y":%5,"width":%3,"height":%6},"primary":%7})")
            .arg(x)
            .arg(y)
            .arg(w)
            .arg(h)
            .arg(workY)
            .arg(workH)
            .arg(primary ? "true" : "false");
    };
    QTest::addRow("primary first") << ("[" + entry(0, 0, 1280, 1024, 0, 1024, false) + "," +
                                       entry(1280, 0, 1920, 1080, 30, 1020, true) + "]")
                                          .toUtf8()
                                   << Monitors{{1280, 0, 1920, 1080, 30, 1050}, {0, 0, 1280, 1024, 0, 1024}};
    QTest::addRow("a 1x1 output is left out")
        << ("[" + entry(0, 0, 1920, 1080, 0, 1080, true) + "," + entry(1920, 0, 1, 1, 0, 1, false) + "]")
               .toUtf8()
        << Monitors{{0, 0, 1920, 1080, 0, 1080}};
    QTest::addRow("only tiny outputs: the largest stays")
        << ("[" + entry(0, 0, 1, 1, 0, 1, true) + "," + entry(10, 0, 40, 30, 0, 30, false) + "]").toUtf8()
        << Monitors{{10, 0, 40, 30, 0, 30}};
    QTest::addRow("work area past the monitor is cut")
        << ("[" + entry(0, 0, 1920, 1080, -20, 2000, true) + "]").toUtf8()
        << Monitors{{0, 0, 1920, 1080, 0, 1080}};
    QTest::addRow("empty list") << QByteArray("[]") << Monitors{};
    QTest::addRow("not a list") << QByteArray(R"({"x":0})") << Monitors{};
    QTest::addRow("no work area") << QByteArray(R"([{"x":0,"y":0,"width":800,"height":600}])") << Monitors{};
    QTest::addRow("a string for a number")
        << QByteArray(
               R"([{"x":"0","y":0,"width":800,"height":600,"workArea":{"x":0,"y":0,"width":800,"height":600}}])")
        << Monitors{};
    QTest::addRow("negative size")
        << QByteArray(
               R"([{"x":0,"y":0,"width":-800,"height":600,"workArea":{"x":0,"y":0,"width":800,"height":600}}])")
        << Monitors{};
}

void TestMonitors::parseAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(Monitors, expected);
    const auto parsed = MonitorWatcher::parse(nlohmann::json::parse(answer.constData()));
    QCOMPARE(parsed.has_value(), !expected.empty());
    if (parsed)
        QVERIFY(*parsed == expected);
}

QTEST_GUILESS_MAIN(TestMonitors)
#include "tst_monitors.moc"
