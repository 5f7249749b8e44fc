#include "PhysicsWorld.h"

#include "RandomSource.h"

#include <algorithm>
#include <cmath>

namespace bk {

namespace {

double dot(Vec2 a, Vec2 b)
{
    return a.x * b.x + a.y * b.y;
}

} // namespace

bool driveImposedIn(PetState state)
{
    return state != PetState::Dragging && state != PetState::Waving;
}

bool stateDerivedIn(PetState state)
{
    switch (state) {
    case PetState::Falling:
    case PetState::Jumping:
    case PetState::Walking:
    case PetState::Idle:
        return true;
    default:
        return false;
    }
}

PetState derivePhysicalState(PetState current, bool onGround, Vec2 velocity)
{
    if (onGround) {
        if (std::abs(velocity.x) > physics::kWalkingThreshold)
            return PetState::Walking;
        // A walker that has come to rest keeps walking until someone else sets its state.
        if (current == PetState::Falling || current == PetState::Jumping)
            return PetState::Idle;
        return current;
    }
    return velocity.y < -physics::kJumpingThreshold ? PetState::Jumping : PetState::Falling;
}

Facing facingFor(Facing current, double vx, bool moonwalk)
{
    if (moonwalk || std::abs(vx) <= physics::kFacingThreshold)
        return current;
    return vx > 0 ? Facing::Right : Facing::Left;
}

double MonitorArea::distanceTo(Vec2 p) const
{
    const double dx = std::max({x - p.x, 0.0, p.x - right()});
    const double dy = std::max({y - p.y, 0.0, p.y - bottom()});
    return std::hypot(dx, dy);
}

namespace {

MonitorArea singleMonitor(double width, double height, double insetTop, double insetBottom)
{
    return {0, 0, width, height, insetTop, height - insetBottom};
}

// A horizontal run of floor or ceiling: its top edge (floors) or middle (ceilings) at y.
struct Run {
    double x0 = 0;
    double x1 = 0;
    double y = 0;
};

// One run per monitor, the outermost reaching a whole desktop's width beyond the outer edges so
// that it lies under (or over) the pet wherever the edge wrap puts it; runs that meet at the same
// height become one.
std::vector<Run> boundaryRuns(const std::vector<MonitorArea> &monitors, double left, double right,
                              double (*heightOf)(const MonitorArea &))
{
    const double reach = right - left;
    std::vector<Run> runs;
    for (const MonitorArea &m : monitors) {
        Run run{m.x, m.right(), heightOf(m)};
        if (m.x <= left)
            run.x0 -= reach;
        if (m.right() >= right)
            run.x1 += reach;
        runs.push_back(run);
    }
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.x0 < b.x0; });
    std::vector<Run> merged;
    constexpr double Tolerance = 0.01;
    for (const Run &run : runs) {
        if (!merged.empty() && std::abs(merged.back().y - run.y) < Tolerance &&
            run.x0 <= merged.back().x1 + Tolerance)
            merged.back().x1 = std::max(merged.back().x1, run.x1);
        else
            merged.push_back(run);
    }
    return merged;
}

double floorTop(const MonitorArea &m)
{
    return m.workBottom - physics::kFloorClearance;
}

double ceilingMiddle(const MonitorArea &m)
{
    return m.workTop + physics::kBoundaryThickness / 2;
}

} // namespace

PhysicsWorld::PhysicsWorld(double width, double height, double insetTop, double insetBottom, Spawn spawn)
    : PhysicsWorld(std::vector<MonitorArea>{singleMonitor(width, height, insetTop, insetBottom)}, spawn)
{}

PhysicsWorld::PhysicsWorld(std::vector<MonitorArea> monitors, Spawn spawn)
    : m_monitors(std::move(monitors)), m_pos(spawn.centre), m_prev(spawn.centre - spawn.velocity)
{
    if (m_monitors.empty())
        m_monitors.push_back({});
    // Room for a desktop's worth of window platforms, so that adding them rarely reallocates.
    m_bodies.reserve(64);
    placeBoundaries();
}

SpawnRanges PhysicsWorld::spawnRanges(double width, double insetTop)
{
    return spawnRanges(MonitorArea{0, 0, width, 0, insetTop, 0});
}

SpawnRanges PhysicsWorld::spawnRanges(const MonitorArea &monitor)
{
    SpawnRanges r;
    r.xMin = monitor.x + physics::kWrapMargin;
    r.xMax = monitor.right() - physics::kWrapMargin;
    r.yMin = monitor.workTop + 50;
    r.yMax = monitor.workTop + 250;
    r.vxMin = -2.5;
    r.vxMax = 2.5;
    r.vy = -5;
    return r;
}

Spawn PhysicsWorld::drawSpawn(double width, double insetTop, RandomSource &random)
{
    return drawSpawn(MonitorArea{0, 0, width, 0, insetTop, 0}, random);
}

Spawn PhysicsWorld::drawSpawn(const MonitorArea &monitor, RandomSource &random)
{
    const SpawnRanges r = spawnRanges(monitor);
    Spawn s;
    s.centre.x = random.uniform(r.xMin, r.xMax);
    s.centre.y = random.uniform(r.yMin, r.yMax);
    s.velocity.x = random.uniform(r.vxMin, r.vxMax);
    s.velocity.y = r.vy;
    return s;
}

int PhysicsWorld::monitorAt(Vec2 p) const
{
    for (std::size_t i = 0; i < m_monitors.size(); ++i)
        if (m_monitors[i].contains(p))
            return int(i);
    return -1;
}

int PhysicsWorld::nearestMonitor(Vec2 p) const
{
    int best = 0;
    double bestDistance = m_monitors.front().distanceTo(p);
    for (std::size_t i = 1; i < m_monitors.size(); ++i) {
        const double d = m_monitors[i].distanceTo(p);
        if (d < bestDistance) {
            best = int(i);
            bestDistance = d;
        }
    }
    return best;
}

void PhysicsWorld::placeBoundaries()
{
    m_left = m_monitors.front().x;
    m_top = m_monitors.front().y;
    m_right = m_monitors.front().right();
    m_bottom = m_monitors.front().bottom();
    for (const MonitorArea &m : m_monitors) {
        m_left = std::min(m_left, m.x);
        m_top = std::min(m_top, m.y);
        m_right = std::max(m_right, m.right());
        m_bottom = std::max(m_bottom, m.bottom());
    }
    const double t = physics::kBoundaryThickness;
    const std::vector<Run> floors = boundaryRuns(m_monitors, m_left, m_right, floorTop);
    const std::vector<Run> ceilings = boundaryRuns(m_monitors, m_left, m_right, ceilingMiddle);
    // The first world, or one monitor resized: the bodies stay and move, as contacts expect.
    // Whether a monitor lies beyond a run, below a floor or above a ceiling.
    const auto monitorBelow = [this](const Run &run) {
        return std::any_of(m_monitors.begin(), m_monitors.end(), [&run](const MonitorArea &m) {
            return m.y >= run.y && m.x < run.x1 && m.right() > run.x0;
        });
    };
    const auto monitorAbove = [this](const Run &run) {
        const double underside = run.y + physics::kBoundaryThickness / 2;
        return std::any_of(m_monitors.begin(), m_monitors.end(), [&](const MonitorArea &m) {
            return m.bottom() <= underside && m.x < run.x1 && m.right() > run.x0;
        });
    };
    auto place = [this](std::vector<BodyId> &ids, const std::vector<Run> &runs, double offset,
                        const auto &inner) {
        if (ids.size() != runs.size()) {
            for (BodyId id : ids)
                removeStatic(id);
            ids.clear();
            for (std::size_t i = 0; i < runs.size(); ++i)
                ids.push_back(addStatic({}, 0, 0));
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            StaticBody *body = find(ids[i]);
            if (!body)
                continue;
            body->centre = {(runs[i].x0 + runs[i].x1) / 2, runs[i].y + offset};
            body->half = {(runs[i].x1 - runs[i].x0) / 2, physics::kBoundaryThickness / 2};
            body->passableWhenHeld = inner(runs[i]);
        }
    };
    place(m_floorIds, floors, t / 2, monitorBelow);
    place(m_ceilingIds, ceilings, 0.0, monitorAbove);
}

void PhysicsWorld::resize(double width, double height)
{
    if (m_monitors.size() != 1)
        return;
    const MonitorArea old = m_monitors.front();
    m_monitors.front() = singleMonitor(width, height, old.workTop - old.y, old.bottom() - old.workBottom);
    placeBoundaries();
    worldChanged();
}

PhysicsWorld::StaticBody *PhysicsWorld::find(BodyId id)
{
    for (StaticBody &b : m_bodies)
        if (b.id == id && b.present)
            return &b;
    return nullptr;
}

const PhysicsWorld::StaticBody *PhysicsWorld::find(BodyId id) const
{
    for (const StaticBody &b : m_bodies)
        if (b.id == id && b.present)
            return &b;
    return nullptr;
}

BodyId PhysicsWorld::addStatic(Vec2 centre, double width, double height)
{
    StaticBody b;
    b.id = m_nextId++;
    b.centre = centre;
    b.half = {width / 2, height / 2};
    m_bodies.push_back(b);
    worldChanged();
    return b.id;
}

bool PhysicsWorld::moveStatic(BodyId id, Vec2 centre)
{
    StaticBody *b = find(id);
    if (!b)
        return false;
    b->centre = centre;
    worldChanged();
    return true;
}

bool PhysicsWorld::resizeStatic(BodyId id, double width, double height)
{
    StaticBody *b = find(id);
    if (!b)
        return false;
    b->half = {width / 2, height / 2};
    worldChanged();
    return true;
}

bool PhysicsWorld::removeStatic(BodyId id)
{
    for (auto it = m_bodies.begin(); it != m_bodies.end(); ++it) {
        if (it->id != id || !it->present)
            continue;
        // A touching body stays until the next step has reported the end of its contact.
        if (it->touching)
            it->present = false;
        else
            m_bodies.erase(it);
        for (std::vector<BodyId> *ids : {&m_floorIds, &m_ceilingIds})
            std::replace(ids->begin(), ids->end(), id, BodyId(0));
        worldChanged();
        return true;
    }
    return false;
}

bool PhysicsWorld::hasStatic(BodyId id) const
{
    return find(id) != nullptr;
}

Vec2 PhysicsWorld::staticCentre(BodyId id) const
{
    const StaticBody *b = find(id);
    return b ? b->centre : Vec2{};
}

Vec2 PhysicsWorld::staticSize(BodyId id) const
{
    const StaticBody *b = find(id);
    return b ? b->half * 2.0 : Vec2{};
}

bool PhysicsWorld::inContact(BodyId id) const
{
    for (const StaticBody &b : m_bodies)
        if (b.id == id)
            return b.touching;
    return false;
}

bool PhysicsWorld::isGroundContact(BodyId id) const
{
    for (const StaticBody &b : m_bodies)
        if (b.id == id)
            return b.ground;
    return false;
}

void PhysicsWorld::moveTo(Vec2 centre)
{
    const Vec2 d = centre - m_pos;
    m_pos += d;
    m_prev += d;
    worldChanged();
}

void PhysicsWorld::addDragSpring(Vec2 anchor)
{
    m_springActive = true;
    m_anchor = anchor;
    worldChanged();
}

void PhysicsWorld::moveDragSpring(Vec2 anchor)
{
    m_anchor = anchor;
    worldChanged();
}

void PhysicsWorld::report(ContactEvent::Kind kind, const StaticBody &b)
{
    if (m_onContact)
        m_onContact(ContactEvent{kind, b.id, b.ground});
}

void PhysicsWorld::step()
{
    const Vec2 start = m_pos;

    const Vec2 v = (m_pos - m_prev) * (1.0 - physics::kAirFriction) + Vec2{0.0, physics::kGravity};
    m_prev = m_pos;
    m_pos += v;

    springPhase();
    detect(start);
    solvePositions();
    springPhase();
    solveVelocities();
    reportEnds();
}

// The spring moves the pet's position only, so what it moves becomes velocity. A share of each phase's
// movement is replayed at the start of the next phase, fading by the same share every phase whether or
// not the spring still exists; that keeps a dragged pet from lagging a whole phase behind the pointer.
void PhysicsWorld::springPhase()
{
    m_pos += m_springCarry;
    if (m_springActive) {
        for (int pass = 0; pass < physics::kSpringPasses; ++pass) {
            const Vec2 toAnchor = m_anchor - m_pos;
            const double d = std::hypot(toAnchor.x, toAnchor.y);
            if (d < 1e-9)
                continue;
            const Vec2 n = toAnchor * (1.0 / d);
            // Damping 1: nothing is left of the speed along the spring.
            const double along = dot(m_pos - m_prev, n);
            m_prev += n * along;
            const Vec2 move = n * (physics::kSpringStiffness * (d - physics::kSpringRestLength));
            m_pos += move;
            m_springCarry += move;
        }
    }
    m_springCarry = m_springCarry * physics::kSpringCarryOver;
}

void PhysicsWorld::detect(Vec2 start)
{
    for (StaticBody &b : m_bodies) {
        b.active = false;
        b.ending = false;
        if (!b.present || (b.passableWhenHeld && m_springActive)) {
            b.ending = b.touching;
            continue;
        }
        const Vec2 reach = m_half + b.half;
        const Vec2 d = m_pos - b.centre;
        const double ox = reach.x - std::abs(d.x);
        const double oy = reach.y - std::abs(d.y);
        if (ox <= 0 || oy <= 0) {
            b.ending = b.touching;
            continue;
        }
        // The normal comes from how the pet stood at the start of the step: the axis along which it was
        // still apart is the one it crossed. This keeps a fast fall onto a thin ledge, or a pet resting
        // near a ledge's end, from being pushed out sideways as the shallowest overlap would suggest.
        const Vec2 pd = start - b.centre;
        const double px = reach.x - std::abs(pd.x);
        const double py = reach.y - std::abs(pd.y);
        // A pet that stood level with the body's top (within the allowed penetration) steps onto it: two
        // ledges side by side at one height are walked across as one.
        const bool level = pd.y < 0 && py > 0 && py <= physics::kAllowedPenetration + 1e-9;
        bool alongY;
        if (level)
            alongY = true;
        else if ((px <= 0) != (py <= 0))
            alongY = py <= 0;
        else if (px <= 0)
            alongY = -py / (oy - py) >= -px / (ox - px); // entered diagonally: the later crossing
        else
            alongY = py <= px;
        if (alongY)
            b.normal = {0.0, (pd.y != 0 ? pd.y : d.y) >= 0 ? 1.0 : -1.0};
        else
            b.normal = {(pd.x != 0 ? pd.x : d.x) >= 0 ? 1.0 : -1.0, 0.0};
        b.active = true;
        b.normalImpulse = 0;
        b.tangentImpulse = 0;
        if (!b.touching) {
            b.touching = true;
            b.ground = b.centre.y >= m_pos.y;
            if (b.ground) {
                ++m_groundCount;
                m_jumpCount = 0;
            }
            report(ContactEvent::Kind::Begin, b);
        }
    }
}

// Full corrections down to the allowed penetration; the previous position moves along so that pushing
// the pet out leaves its velocity to the velocity passes.
void PhysicsWorld::solvePositions()
{
    for (int pass = 0; pass < physics::kPositionPasses; ++pass) {
        for (const StaticBody &b : m_bodies) {
            if (!b.active)
                continue;
            const Vec2 reach = m_half + b.half;
            const Vec2 d = m_pos - b.centre;
            // Another contact may already have pushed the pet clear of this one.
            const double across = b.normal.x != 0 ? reach.y - std::abs(d.y) : reach.x - std::abs(d.x);
            if (across <= 0)
                continue;
            const double depth = b.normal.x != 0 ? reach.x - b.normal.x * d.x : reach.y - b.normal.y * d.y;
            if (depth <= physics::kAllowedPenetration)
                continue;
            const Vec2 push = b.normal * (depth - physics::kAllowedPenetration);
            m_pos += push;
            m_prev += push;
        }
    }
}

// Sequential impulses with accumulated, clamped totals per contact, so that several contacts (a corner,
// a floor and a ledge) settle without fighting. Friction is Coulomb: the tangential impulse that would
// stop the slide is taken whole if it is within 0.5 x the normal impulse; otherwise only 0.2 x the
// normal impulse brakes the slide.
void PhysicsWorld::solveVelocities()
{
    Vec2 v = m_pos - m_prev;
    for (StaticBody &b : m_bodies) {
        if (!b.active)
            continue;
        const double approach = -dot(v, b.normal);
        b.bounceTarget = approach > physics::kRestingSpeed ? physics::kRestitution * approach : 0.0;
    }
    for (int pass = 0; pass < physics::kVelocityPasses; ++pass) {
        for (StaticBody &b : m_bodies) {
            if (!b.active)
                continue;
            const double vn = dot(v, b.normal);
            const double normalTotal = std::max(b.normalImpulse + (b.bounceTarget - vn), 0.0);
            v += b.normal * (normalTotal - b.normalImpulse);
            b.normalImpulse = normalTotal;

            const Vec2 t{-b.normal.y, b.normal.x};
            const double stopping = b.tangentImpulse - dot(v, t);
            double tangentTotal = stopping;
            if (std::abs(stopping) > physics::kStaticFriction * normalTotal) {
                const double limit = physics::kFriction * normalTotal;
                tangentTotal = std::clamp(stopping, -limit, limit);
            }
            v += t * (tangentTotal - b.tangentImpulse);
            b.tangentImpulse = tangentTotal;
        }
    }
    m_prev = m_pos - v;
}

void PhysicsWorld::reportEnds()
{
    for (std::size_t i = 0; i < m_bodies.size();) {
        StaticBody &b = m_bodies[i];
        if (b.ending) {
            report(ContactEvent::Kind::End, b);
            b.ending = false;
            b.touching = false;
            if (b.ground) {
                b.ground = false;
                --m_groundCount;
            }
        }
        if (!b.present && !b.touching)
            m_bodies.erase(m_bodies.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void PhysicsWorld::recoverInto(int index)
{
    const MonitorArea &m = m_monitors[std::size_t(index)];
    const double margin = physics::kWrapMargin;
    // Where the pet already is, when that is above this monitor (or beside it, within the wrap).
    const double x =
        m_pos.x >= m.x - margin && m_pos.x <= m.right() + margin
            ? m_pos.x
            : std::clamp(m_pos.x, m.x + m_half.x, std::max(m.x + m_half.x, m.right() - m_half.x));
    // Wholly below the ceiling's underside, so it falls back into the work area.
    moveTo({x, m.workTop + physics::kBoundaryThickness + m_half.y + 1});
    setVelocity({velocity().x, 0.0});
}

void PhysicsWorld::containInDesktop()
{
    const int index = nearestMonitor(m_pos);
    const MonitorArea &m = m_monitors[std::size_t(index)];
    // Above or below the nearest monitor: it falls in on that one. Beside it: its edge holds the
    // pet like a wall, as the dark area beyond shows nothing the pet could stand on.
    if (m_pos.y >= m.bottom() || m_pos.y < m.y) {
        recoverInto(index);
        return;
    }
    const double x = m_pos.x < m.x ? m.x : std::nextafter(m.right(), m.x);
    moveTo({x, m_pos.y});
    setVelocity({0.0, velocity().y});
}

AfterStepResult PhysicsWorld::afterStep(const AfterStepInput &in)
{
    // Upright: the box is built without rotation, so there is no angle to reset.
    const double m = physics::kWrapMargin;
    if (m_pos.x < m_left - m)
        moveTo({m_right + m, m_pos.y});
    else if (m_pos.x > m_right + m)
        moveTo({m_left - m, m_pos.y});

    // Lost below the screen, or thrown up through the ceiling: a centre above the ceiling's middle
    // is pushed out on its top side, where the pet would rest out of sight for ever.
    const int inside = monitorAt(m_pos);
    const int nearest = inside >= 0 ? inside : nearestMonitor(m_pos);
    const bool inDeadArea =
        inside < 0 && m_pos.x >= m_left && m_pos.x < m_right && m_pos.y >= m_top && m_pos.y < m_bottom;
    if (m_pos.y > m_bottom + m)
        recoverInto(nearest);
    else if (inDeadArea)
        containInDesktop();
    else if (m_pos.y < ceilingMiddle(m_monitors[std::size_t(nearest)]))
        recoverInto(nearest);

    if (in.horizontalDrive != 0 && driveImposedIn(in.state))
        setVelocity({in.horizontalDrive, velocity().y});

    AfterStepResult out;
    out.velocity = velocity();
    out.state = stateDerivedIn(in.state) ? derivePhysicalState(in.state, onGround(), out.velocity) : in.state;
    out.direction = facingFor(in.direction, out.velocity.x, in.moonwalk);
    out.position = m_pos - Vec2{physics::kPetSize / 2, physics::kPetSize / 2};
    return out;
}

int StepClock::advance(double timestampMs)
{
    double frame = m_started ? timestampMs - m_last : m_frameMs;
    m_started = true;
    m_last = timestampMs;
    if (frame > kMaxFrameMs)
        frame = m_frameMs;
    frame = std::max(frame, 0.0);
    m_frameMs = frame;

    m_budget = std::min(m_budget + frame, frame + kMargin * physics::kStepMs);
    // After the cap the budget lands exactly on the threshold at 60 Hz; the tolerance keeps rounding
    // from turning one step a frame into an alternation of two and none.
    const double threshold = kMargin * physics::kStepMs - 1e-6;
    int steps = 0;
    while (steps < kMaxStepsPerFrame && m_budget >= threshold) {
        m_budget -= physics::kStepMs;
        ++steps;
    }
    return steps;
}

void StepClock::reset()
{
    *this = StepClock();
}

} // namespace bk
