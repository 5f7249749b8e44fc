#pragma once

#include "PetState.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace bk {

class RandomSource;

// A plain 2D vector in overlay pixels (x right, y down); velocities are pixels per step.
struct Vec2 {
    double x = 0.0;
    double y = 0.0;

    friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
    constexpr Vec2 &operator+=(Vec2 b)
    {
        x += b.x;
        y += b.y;
        return *this;
    }
    constexpr Vec2 &operator-=(Vec2 b)
    {
        x -= b.x;
        y -= b.y;
        return *this;
    }
    friend constexpr bool operator==(Vec2, Vec2) = default;
};

enum class Facing { Left, Right };

// Identifies a static body of one world. Ids are never reused within a world; 0 is no body.
using BodyId = std::uint32_t;

struct ContactEvent {
    enum class Kind { Begin, End };
    Kind kind = Kind::Begin;
    BodyId body = 0;
    bool ground = false; // the contact is (Begin) or was (End) one of the pet's supports
};

namespace physics {
inline constexpr double kStepMs = 1000.0 / 60.0;
inline constexpr double kGravity = 5.0 / 9.0; // px per step per step
inline constexpr double kAirFriction = 0.01;
inline constexpr int kPositionPasses = 6;
inline constexpr int kVelocityPasses = 4;
inline constexpr int kSpringPasses = 2;
inline constexpr double kAllowedPenetration = 0.05;
inline constexpr double kRestingSpeed = 2.0; // slower approaches come to rest instead of bouncing
inline constexpr double kRestitution = 0.5;
inline constexpr double kFriction = 0.2;
inline constexpr double kStaticFriction = 0.5;
inline constexpr double kPetSize = 64.0;
inline constexpr double kPetWidth = 0.52 * kPetSize;
inline constexpr double kPetHeight = 0.575 * kPetSize;
inline constexpr double kSpringRestLength = 2.0;
inline constexpr double kSpringStiffness = 0.2;
inline constexpr double kSpringCarryOver = 0.4;
inline constexpr double kWrapMargin = 64.0;
inline constexpr double kBoundaryThickness = 50.0;
// The floor's surface lies this far above the bottom edge of the work area: the feet, drawn below the
// body, then end on the work area's last pixel row.
inline constexpr double kFloorClearance = 10.0;
inline constexpr double kWalkingThreshold = 0.1; // |vx| above this on the ground is walking
inline constexpr double kJumpingThreshold = 1.0; // upward speed above this in the air is jumping
inline constexpr double kFacingThreshold = 0.3;
} // namespace physics

// Where a new pet appears: centre uniform in [xMin, xMax) x [yMin, yMax), horizontal speed uniform
// in [vxMin, vxMax), vertical speed vy.
struct SpawnRanges {
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    double vxMin = 0, vxMax = 0, vy = 0;
};

struct Spawn {
    Vec2 centre;
    Vec2 velocity;
};

// One monitor as the pet's world sees it, in desktop points: its rectangle, and the top and bottom
// of its work area (absolute y), which panels and docks on that monitor alone move.
struct MonitorArea {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double workTop = 0;
    double workBottom = 0;

    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool contains(Vec2 p) const { return p.x >= x && p.x < right() && p.y >= y && p.y < bottom(); }
    // How far p lies outside the rectangle (0 inside).
    double distanceTo(Vec2 p) const;

    friend bool operator==(const MonitorArea &, const MonitorArea &) = default;
};

// What the after-step routine needs from the pet's owner, and what it hands back to publish.
struct AfterStepInput {
    PetState state = PetState::Falling;
    Facing direction = Facing::Right;
    double horizontalDrive = 0.0;
    bool moonwalk = false;
};

struct AfterStepResult {
    PetState state = PetState::Falling;
    Facing direction = Facing::Right;
    Vec2 position; // top-left of the pet's 64 x 64 box
    Vec2 velocity;
};

// Pure rules of the after-step routine, usable without a world.
bool driveImposedIn(PetState state);
bool stateDerivedIn(PetState state);
PetState derivePhysicalState(PetState current, bool onGround, Vec2 velocity);
Facing facingFor(Facing current, double vx, bool moonwalk);

// The pet's world: one box that moves and never rotates, among static axis-aligned rectangles (floors,
// ceilings, window platforms), in desktop points with y down and one step of 1000/60 ms as the unit of
// time. Each monitor has a floor at the bottom of its own work area and a ceiling at its top; floors
// (and ceilings) of monitors side by side at the same height are one body, so nothing catches at the
// seam. The area no monitor shows inside the desktop's bounding box holds no pet: one that gets there
// is put back on the nearest monitor. The edge wrap joins the outer left and right edges.
// Motion is position based: the pet keeps its previous position and its velocity is the difference, so
// moving it directly (the drag spring) turns into speed, while teleports move both positions together.
// Contacts are solved with full position corrections down to the allowed penetration and with sequential
// impulses for velocity: a bounce target along the normal for fast approaches, and Coulomb friction whose
// limit is the normal impulse of the same step (static limit 0.5 x N stops a slide outright, otherwise
// kinetic friction 0.2 x N brakes it). All storage is made when bodies are added; step() never allocates.
class PhysicsWorld {
public:
    // One monitor of width x height at the origin, its work area `insetTop` and `insetBottom`
    // inside its top and bottom edges.
    PhysicsWorld(double width, double height, double insetTop, double insetBottom, Spawn spawn);
    // Several monitors; the first is where a new pet falls in. An empty list is one monitor of no area.
    PhysicsWorld(std::vector<MonitorArea> monitors, Spawn spawn);

    static SpawnRanges spawnRanges(double width, double insetTop);
    static SpawnRanges spawnRanges(const MonitorArea &monitor);
    // Draws x, y and horizontal speed in that order.
    static Spawn drawSpawn(double width, double insetTop, RandomSource &random);
    static Spawn drawSpawn(const MonitorArea &monitor, RandomSource &random);

    // The desktop's bounding box.
    double left() const { return m_left; }
    double right() const { return m_right; }
    double width() const { return m_right - m_left; }
    double height() const { return m_bottom - m_top; }
    // The first monitor's insets.
    double insetTop() const { return m_monitors.front().workTop - m_monitors.front().y; }
    double insetBottom() const { return m_monitors.front().bottom() - m_monitors.front().workBottom; }
    const std::vector<MonitorArea> &monitors() const { return m_monitors; }
    // The monitor holding p, or -1.
    int monitorAt(Vec2 p) const;
    // The monitor holding p, or else the nearest one.
    int nearestMonitor(Vec2 p) const;

    // A world of one monitor whose size changed: floor and ceiling follow, the pet and the
    // platforms stay. A world of several monitors is rebuilt for a new layout instead.
    void resize(double width, double height);

    // Static bodies. Moving, resizing or removing an unknown id does nothing and returns false.
    BodyId addStatic(Vec2 centre, double width, double height);
    bool moveStatic(BodyId id, Vec2 centre);
    bool resizeStatic(BodyId id, double width, double height);
    bool removeStatic(BodyId id);
    bool hasStatic(BodyId id) const;
    Vec2 staticCentre(BodyId id) const;
    Vec2 staticSize(BodyId id) const;
    // The floor and ceiling under and over the first monitor.
    BodyId floorId() const { return m_floorIds.front(); }
    BodyId ceilingId() const { return m_ceilingIds.front(); }
    const std::vector<BodyId> &floorIds() const { return m_floorIds; }
    const std::vector<BodyId> &ceilingIds() const { return m_ceilingIds; }

    // The pet body.
    Vec2 centre() const { return m_pos; }
    Vec2 velocity() const { return m_pos - m_prev; }
    void setVelocity(Vec2 v)
    {
        m_prev = m_pos - v;
        worldChanged();
    }
    // Teleports keep the velocity.
    void moveTo(Vec2 centre);

    // The drag spring: joins a world point (the pointer) to the pet's centre.
    void addDragSpring(Vec2 anchor);
    void moveDragSpring(Vec2 anchor);
    void removeDragSpring()
    {
        m_springActive = false;
        worldChanged();
    }
    bool hasDragSpring() const { return m_springActive; }
    Vec2 dragAnchor() const { return m_anchor; }

    // Contacts and the ground.
    bool onGround() const { return m_groundCount > 0; }
    int groundContactCount() const { return m_groundCount; }
    bool inContact(BodyId id) const;
    bool isGroundContact(BodyId id) const;
    int jumpCount() const { return m_jumpCount; }
    void setJumpCount(int n) { m_jumpCount = n; }
    // Called within step() for every contact that begins or ends. The handler must not add, move or
    // remove bodies; it may read the world.
    void setContactHandler(std::function<void(const ContactEvent &)> handler)
    {
        m_onContact = std::move(handler);
    }
    // Called after every change made from outside a step (static bodies added, moved, resized or
    // removed, the floor and ceiling resized, the pet's velocity or place set, the drag spring
    // added, moved or removed), so an owner that stopped stepping a pet at rest steps it again.
    void setChangeHandler(std::function<void()> handler) { m_onChange = std::move(handler); }

    // One fixed step: integrate; spring; detect and report begins; position passes; spring; velocity
    // passes; report ends. The after-step routine is separate so that its owner supplies the pet's state.
    void step();

    // Upright, edge wrap, recovery, drive, state, facing and the values to publish.
    AfterStepResult afterStep(const AfterStepInput &in);

private:
    struct StaticBody {
        BodyId id = 0;
        Vec2 centre;
        Vec2 half;
        bool present = true; // false once removed; kept only until its contact end is reported
        // A floor or ceiling between two monitors, one above the other: a pet in the hand is
        // carried through it to the other monitor.
        bool passableWhenHeld = false;
        bool touching = false;
        bool ground = false;
        bool active = false; // overlapping in this step: solved
        bool ending = false; // contact ends in this step
        Vec2 normal;         // from the body toward the pet
        double bounceTarget = 0.0;
        double normalImpulse = 0.0;
        double tangentImpulse = 0.0;
    };

    StaticBody *find(BodyId id);
    const StaticBody *find(BodyId id) const;
    void springPhase();
    void detect(Vec2 stepStart);
    void solvePositions();
    void solveVelocities();
    void reportEnds();
    void report(ContactEvent::Kind kind, const StaticBody &b);
    void placeBoundaries();
    // Back below the ceiling of monitor `index`, keeping the horizontal speed, to fall in again.
    void recoverInto(int index);
    // The pet's centre lies inside the desktop's bounding box but on no monitor.
    void containInDesktop();

    std::vector<MonitorArea> m_monitors;
    double m_left = 0;
    double m_top = 0;
    double m_right = 0;
    double m_bottom = 0;
    Vec2 m_pos;
    Vec2 m_prev;
    Vec2 m_half{physics::kPetWidth / 2, physics::kPetHeight / 2};

    std::vector<StaticBody> m_bodies;
    BodyId m_nextId = 1;
    std::vector<BodyId> m_floorIds;
    std::vector<BodyId> m_ceilingIds;
    int m_groundCount = 0;
    int m_jumpCount = 0;
    std::function<void(const ContactEvent &)> m_onContact;
    std::function<void()> m_onChange;
    void worldChanged()
    {
        if (m_onChange)
            m_onChange();
    }

    bool m_springActive = false;
    Vec2 m_anchor;
    Vec2 m_springCarry;
};

// Paces fixed steps by the display: each frame adds its duration to a budget and steps are taken while
// the budget holds 1.5 steps, at most two a frame. A stalled frame (over 66.7 ms) counts as the frame
// before it, and the budget is capped, so a hitch slows the world instead of making it jump.
class StepClock {
public:
    static constexpr double kMaxFrameMs = 66.7;
    static constexpr int kMaxStepsPerFrame = 2;
    static constexpr double kMargin = 1.5;

    // Frame time stamp in ms; returns how many steps to run now.
    int advance(double timestampMs);
    double budget() const { return m_budget; }
    void reset();

private:
    bool m_started = false;
    double m_last = 0.0;
    double m_frameMs = physics::kStepMs;
    double m_budget = 0.0;
};

} // namespace bk
