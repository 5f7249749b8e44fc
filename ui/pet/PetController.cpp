#include "PetController.h"

#include "RandomSource.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace bk {

namespace {

struct IdleAnimation {
    PetState state;
    int durationMs;
};

constexpr std::array<IdleAnimation, 3> kIdleAnimations = {{
    {PetState::Stretching, 800},
    {PetState::LookingAround, 700},
    {PetState::Yawning, 1000},
}};

constexpr int kIdleDelayMinMs = 5000;
constexpr int kIdleDelayMaxMs = 10000;
constexpr int kWaveMs = 1000;
constexpr int kTripMs = 1200;
constexpr int kBusyRetryMs = 1000;
constexpr int kAfterTripMs = 2200;
constexpr int kAfterWalkMs = 1000;
constexpr int kAfterJumpMs = 1000;
constexpr int kAfterWaveMs = 3000;
constexpr int kMaxWalkMs = 5000;
constexpr int kStopPauseMs = 60000;
constexpr int kWavePauseMs = 3000;
constexpr int kWalkToPauseMs = 30000;

// States in which the action loop waits for the pet to be free again.
bool actionLoopWaitsIn(PetState state)
{
    switch (state) {
    case PetState::Dragging:
    case PetState::Talking:
    case PetState::Sleeping:
    case PetState::Tripping:
    case PetState::Extinguishing:
        return true;
    default:
        return false;
    }
}

// Whole milliseconds of a uniform draw in [low, high).
int drawMs(RandomSource &random, double low, double high)
{
    return static_cast<int>(random.uniform(low, high));
}

QPointF toPoint(Vec2 v)
{
    return {v.x, v.y};
}

} // namespace

PetController::PetController(Scheduler &scheduler, RandomSource &random, QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_random(random)
{}

PetController::~PetController() = default;

void PetController::start(double width, double height, const ScreenInsets &insets)
{
    if (m_started)
        return;
    m_started = true;
    m_width = width;
    m_height = height;
    m_insets = insets;
    m_lastActivityAt = m_scheduler.now();
    buildWorld();

    scheduleAction(kFirstActionMs);
    scheduleIdleAnimation();
    m_sleepTimer = m_scheduler.every(kSleepCheckMs, [this] { sleepCheck(); });
}

void PetController::setOverlaySize(double width, double height)
{
    m_width = width;
    m_height = height;
    if (m_world)
        m_world->resize(width, height);
}

void PetController::setInsets(const ScreenInsets &insets)
{
    const bool boundariesMove = insets.top != m_insets.top || insets.bottom != m_insets.bottom;
    m_insets = insets;
    if (m_world && boundariesMove)
        buildWorld();
}

void PetController::buildWorld()
{
    // Ground contacts belong to the old world and go with it, unreported; the jump count is the
    // pet's own and carries over.
    const int jumps = jumpCount();
    m_frame.cancel();
    const Spawn spawn = PhysicsWorld::drawSpawn(m_width, m_insets.top, m_random);
    auto previous = std::exchange(
        m_world, std::make_unique<PhysicsWorld>(m_width, m_height, m_insets.top, m_insets.bottom, spawn));
    m_world->setJumpCount(jumps);
    m_clock.reset();
    m_frame = m_scheduler.onFrame([this](double timestamp) { onFrame(timestamp); });
    // The old world lives until everyone holding it has heard of the new one, so that a listener
    // tidying up its bodies there touches nothing freed.
    emit engineChanged();
    previous.reset();
}

void PetController::onFrame(double timestamp)
{
    const int steps = m_clock.advance(timestamp);
    for (int i = 0; i < steps && m_world; ++i)
        stepOnce();
}

void PetController::stepOnce()
{
    m_world->step();
    const AfterStepResult r = m_world->afterStep({m_state, m_direction, m_horizontalDrive, false});
    setPetState(r.state);
    setDirection(r.direction);
    const QPointF position = toPoint(r.position);
    if (position != m_position) {
        m_position = position;
        emit positionChanged();
    }
    const QPointF velocity = toPoint(r.velocity);
    if (velocity != m_velocity) {
        m_velocity = velocity;
        emit velocityChanged();
    }
}

QString PetController::directionName() const
{
    return m_direction == Facing::Left ? QStringLiteral("left") : QStringLiteral("right");
}

QString PetController::stateName() const
{
    const std::string_view name = petStateName(m_state);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

int PetController::jumpCount() const
{
    return m_world ? m_world->jumpCount() : 0;
}

void PetController::setState(const QString &name)
{
    const QByteArray latin = name.toLatin1();
    if (const auto state = petStateFromName(std::string_view(latin.constData(), latin.size())))
        setPetState(*state);
}

void PetController::setPetState(PetState state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

void PetController::setDirection(Facing facing)
{
    if (facing == m_direction)
        return;
    m_direction = facing;
    emit directionChanged();
}

void PetController::resetIdleTimer()
{
    m_lastActivityAt = m_scheduler.now();
    if (m_state == PetState::Sleeping)
        setPetState(PetState::Idle);
}

void PetController::stop()
{
    m_horizontalDrive = 0;
    pauseBehaviour(kStopPauseMs);
    if (m_world)
        m_world->setVelocity({0.0, m_world->velocity().y});
    if (m_state != PetState::Talking && m_state != PetState::Sleeping)
        setPetState(PetState::Idle);
}

void PetController::wave()
{
    if (m_state == PetState::Dragging || m_state == PetState::Waving || m_state == PetState::Talking)
        return;
    m_horizontalDrive = 0;
    setPetState(PetState::Waving);
    pauseBehaviour(kWavePauseMs);
    endTransientLater(PetState::Waving, kWaveMs);
}

void PetController::walkTo(double x)
{
    if (!m_world)
        return;
    m_walkTarget = x;
    const double direction = x > m_world->centre().x ? 1.0 : -1.0;
    pauseBehaviour(kWalkToPauseMs);
    m_horizontalDrive = direction * kWalkToSpeed;
    m_walkCheck = m_scheduler.every(kWalkCheckMs, [this] { walkCheck(); });
}

void PetController::walkCheck()
{
    if (!m_world || !m_walkTarget) {
        m_walkCheck.cancel();
        return;
    }
    if (std::abs(m_world->centre().x - *m_walkTarget) < kArrivalDistance) {
        m_horizontalDrive = 0;
        m_walkTarget.reset();
        m_walkCheck.cancel();
    }
}

void PetController::setColorFilter(const QString &name)
{
    if (name == m_colorFilter)
        return;
    m_colorFilter = name;
    emit colorFilterChanged();
}

void PetController::pauseBehaviour(int ms)
{
    m_pausedUntil = m_scheduler.now() + ms;
    m_horizontalDrive = 0;
}

void PetController::scheduleAction(int ms)
{
    m_actionTimer = m_scheduler.after(ms, [this] { actionTick(); });
}

void PetController::actionTick()
{
    if (m_scheduler.now() < m_pausedUntil || actionLoopWaitsIn(m_state)) {
        scheduleAction(kBusyRetryMs);
        return;
    }
    runAction(chooseAction(m_random.uniform(0, kActionWeightTotal)));
}

void PetController::runAction(PetAction action)
{
    switch (action) {
    case PetAction::Walk: {
        if (onGround() && m_random.unit() < kTripChance) {
            m_horizontalDrive = 0;
            setPetState(PetState::Tripping);
            endTransientLater(PetState::Tripping, kTripMs);
            scheduleAction(kAfterTripMs);
            return;
        }
        const double direction = m_random.unit() < 0.5 ? -1.0 : 1.0;
        m_horizontalDrive = direction * kWalkSpeed;
        const int duration = drawMs(m_random, 0, kMaxWalkMs);
        // Ends the walk whoever has set the drive since: a walk never outlasts its duration.
        oneShot(duration, [this] { m_horizontalDrive = 0; });
        scheduleAction(duration + kAfterWalkMs);
        return;
    }
    case PetAction::Wait:
        m_horizontalDrive = 0;
        scheduleAction(drawMs(m_random, 0, kMaxWalkMs) + kAfterWalkMs);
        return;
    case PetAction::Jump:
        if (onGround()) {
            m_world->setVelocity({m_world->velocity().x, kJumpSpeed});
            m_world->setJumpCount(m_world->jumpCount() + 1);
        }
        scheduleAction(kAfterJumpMs);
        return;
    case PetAction::Wave:
        m_horizontalDrive = 0;
        setPetState(PetState::Waving);
        endTransientLater(PetState::Waving, kWaveMs);
        scheduleAction(kAfterWaveMs);
        return;
    }
}

void PetController::scheduleIdleAnimation()
{
    m_idleTimer = m_scheduler.after(drawMs(m_random, kIdleDelayMinMs, kIdleDelayMaxMs),
                                    [this] { idleAnimationTick(); });
}

void PetController::idleAnimationTick()
{
    if (m_state == PetState::Idle && onGround()) {
        const auto pick = std::min(static_cast<std::size_t>(m_random.unit() * kIdleAnimations.size()),
                                   kIdleAnimations.size() - 1);
        const IdleAnimation &animation = kIdleAnimations[pick];
        m_horizontalDrive = 0;
        setPetState(animation.state);
        endTransientLater(animation.state, animation.durationMs);
    }
    scheduleIdleAnimation();
}

void PetController::sleepCheck()
{
    if (m_state == PetState::Idle && m_scheduler.now() - m_lastActivityAt > kSleepAfterMs) {
        setPetState(PetState::Sleeping);
        m_horizontalDrive = 0;
    }
}

void PetController::endTransientLater(PetState transient, int ms)
{
    oneShot(ms, [this, transient] {
        if (m_state == transient)
            setPetState(PetState::Idle);
    });
}

void PetController::oneShot(int ms, std::function<void()> callback)
{
    const std::uint64_t id = m_nextOneShot++;
    m_oneShots.emplace(id, m_scheduler.after(ms, [this, id, callback = std::move(callback)] {
        // Taken out first, so the map holds only pending timers; the handle of a timer that has
        // run cancels nothing.
        auto node = m_oneShots.extract(id);
        callback();
    }));
}

} // namespace bk
