#include "PetController.h"

#include "RandomSource.h"

#include <QKeyEvent>
#include <QLineF>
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

Vec2 toVec(QPointF p)
{
    return {p.x(), p.y()};
}

bool isJumpKey(const QString &key)
{
    return key == QLatin1String("arrowup") || key == QLatin1String("w") || key == QLatin1String(" ");
}

} // namespace

PetController::PetController(Scheduler &scheduler, RandomSource &random, QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_random(random)
{}

PetController::~PetController() = default;

void PetController::start(double width, double height, const ScreenInsets &insets)
{
    if (m_started || width <= 0 || height <= 0)
        return;
    m_started = true;
    m_width = width;
    m_height = height;
    m_insets = insets;
    m_startedAt = m_scheduler.now();
    m_lastActivityAt = m_startedAt;
    buildWorld();

    scheduleAction(kFirstActionMs);
    scheduleIdleAnimation();
    scheduleSleepCheck();
}

void PetController::setOverlaySize(double width, double height)
{
    // An overlay of no area is a window between two sizes; a world that took it would wrap the pet
    // to the left edge and lose it below a floor at the top of the screen.
    if (width <= 0 || height <= 0)
        return;
    m_width = width;
    m_height = height;
    if (!m_world || !m_monitors.empty())
        return;
    // A work area that fits the overlay no more (or fits it again) moves the ceiling and the floor
    // to other insets, which only a new world can do.
    const WorkArea area = workArea();
    if (area.top != m_world->insetTop() || area.bottom != m_world->insetBottom())
        buildWorld();
    else
        m_world->resize(width, height);
}

PetController::WorkArea PetController::workArea() const
{
    // The floor's top lies 10 px above the work area's bottom, the ceiling's underside one
    // boundary's thickness below its top; between them the 64-px box must fit.
    const double room = (m_height - m_insets.bottom - 10) - (m_insets.top + physics::kBoundaryThickness);
    if (room >= physics::kPetSize)
        return {m_insets.top, m_insets.bottom};
    return {};
}

void PetController::setInsets(const ScreenInsets &insets)
{
    const bool boundariesMove = insets.top != m_insets.top || insets.bottom != m_insets.bottom;
    m_insets = insets;
    if (m_world && boundariesMove && m_monitors.empty())
        buildWorld();
}

void PetController::setMonitors(std::vector<MonitorArea> monitors)
{
    if (monitors == m_monitors)
        return;
    const auto sameRectangle = [](const MonitorArea &a, const MonitorArea &b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    // The first layout replaces a world made for the overlay's size alone: its pet falls in on the
    // primary monitor, where a new pet belongs.
    const bool first = m_monitors.empty();
    const bool workAreasOnly =
        monitors.size() == m_monitors.size() &&
        std::equal(monitors.begin(), monitors.end(), m_monitors.begin(), sameRectangle);
    m_monitors = std::move(monitors);
    if (!m_world)
        return;
    if (m_monitors.empty()) {
        buildWorld();
        return;
    }
    std::optional<Spawn> keep;
    const Vec2 centre = m_world->centre();
    const bool stillShown = std::any_of(m_monitors.begin(), m_monitors.end(),
                                        [centre](const MonitorArea &m) { return m.contains(centre); });
    if (!first && !workAreasOnly && stillShown)
        keep = Spawn{centre, m_world->velocity()};
    buildWorld(keep);
}

int PetController::monitorIndex() const
{
    return m_world ? m_world->nearestMonitor(m_world->centre()) : -1;
}

void PetController::buildWorld(std::optional<Spawn> keep)
{
    // Ground contacts belong to the old world and go with it, unreported; the jump count is the
    // pet's own and carries over.
    const int jumps = jumpCount();
    m_frame.cancel();
    std::unique_ptr<PhysicsWorld> world;
    if (m_monitors.empty()) {
        const WorkArea area = workArea();
        const Spawn spawn = keep ? *keep : PhysicsWorld::drawSpawn(m_width, area.top, m_random);
        world = std::make_unique<PhysicsWorld>(m_width, m_height, area.top, area.bottom, spawn);
    } else {
        const Spawn spawn = keep ? *keep : PhysicsWorld::drawSpawn(m_monitors.front(), m_random);
        world = std::make_unique<PhysicsWorld>(m_monitors, spawn);
    }
    auto previous = std::exchange(m_world, std::move(world));
    m_world->setJumpCount(jumps);
    m_world->setChangeHandler([this] { wake(); });
    // A pet held in the hand stays held: the new pet hangs from the pointer where the old one did.
    if (m_dragSpring)
        m_world->addDragSpring(toVec(m_dragAnchor));
    m_restingSteps = 0;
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
    // A pet standing still on its support with nothing driving or holding it would step to the
    // same place every frame: stop taking frames until something can move it again. Unless it
    // stands beyond an edge, where nothing else would ever fetch it.
    if (m_world && m_restingSteps >= kRestingStepsBeforeSleep)
        returnIfLost();
    if (m_world && m_restingSteps >= kRestingStepsBeforeSleep)
        m_frame.cancel();
}

void PetController::wake()
{
    m_restingSteps = 0;
    if (!m_world || m_frame.active())
        return;
    // The clock is not reset: the long gap counts as one ordinary frame, so the first frame after
    // waking takes a step at once.
    m_frame = m_scheduler.onFrame([this](double timestamp) { onFrame(timestamp); });
}

void PetController::setWorldVelocity(Vec2 velocity)
{
    if (!m_world)
        return;
    // A pet at rest told to stay at rest (stop() on a still pet) would only be stepped to the
    // same place until it counted as resting again.
    if (!stepping() && m_world->velocity() == velocity)
        return;
    m_world->setVelocity(velocity);
    wake();
}

void PetController::stepOnce()
{
    m_world->step();
    const AfterStepResult r = m_world->afterStep({m_state, m_direction, m_horizontalDrive, m_moonwalk});
    setPetState(r.state);
    setDirection(r.direction);
    const QPointF position = toPoint(r.position);
    if (position != m_position) {
        m_position = position;
        emit positionChanged();
    }
    // After the position, so that a view shown on this signal shows the pet where it is.
    if (!m_placed) {
        m_placed = true;
        emit placedChanged();
    }
    if (m_returning)
        endReturnOnceInside();
    const bool still = m_world->onGround() && r.velocity == Vec2{} && r.position == m_lastStepPosition &&
                       m_horizontalDrive == 0.0 && !m_dragSpring;
    m_restingSteps = still ? m_restingSteps + 1 : 0;
    m_lastStepPosition = r.position;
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
    // What the loops wait for may have come, or gone.
    waitForAction();
    scheduleSleepCheck();
    // The end of a state that kept a resting pet where it was (a wave, a chat, a trip) moves
    // nothing in the world, so the pet would not come to rest again to be looked at.
    if (m_world && !stepping())
        returnIfLost();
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
    scheduleSleepCheck();
}

void PetController::stop()
{
    setDrive(0);
    pauseBehaviour(kStopPauseMs);
    if (m_world)
        setWorldVelocity({0.0, m_world->velocity().y});
    if (m_state != PetState::Talking && m_state != PetState::Sleeping)
        setPetState(PetState::Idle);
}

void PetController::wave()
{
    if (m_state == PetState::Dragging || m_state == PetState::Waving || m_state == PetState::Talking)
        return;
    setDrive(0);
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
    setDrive(direction * kWalkToSpeed);
    m_walkCheck = m_scheduler.every(kWalkCheckMs, [this] { walkCheck(); });
}

void PetController::returnIfLost()
{
    if (!m_world || !m_world->onGround() || m_horizontalDrive != 0.0 || m_dragSpring || m_pressActive ||
        !m_heldKeys.isEmpty())
        return;
    const double x = m_world->centre().x;
    // More than half of the 64-px box outside: its centre is beyond the desktop's edge.
    if (x >= m_world->left() && x <= m_world->right())
        return;
    bool wakes = false;
    switch (m_state) {
    case PetState::Idle:
    case PetState::Walking:
    case PetState::Falling:
    case PetState::Jumping:
        break;
    // The pet's own quiet states: it gets up and walks back rather than gliding in asleep.
    case PetState::Sleeping:
    case PetState::Stretching:
    case PetState::LookingAround:
    case PetState::Yawning:
        wakes = true;
        break;
    // Held by the user or the root, or ended by its own timer: the walk waits for the state to end.
    default:
        return;
    }
    setDrive(x < 0 ? kWalkSpeed : -kWalkSpeed);
    m_returning = true;
    // After the drive, which has woken the world: the state change then finds the pet stepping.
    if (wakes)
        setPetState(PetState::Idle);
}

void PetController::endReturnOnceInside()
{
    // The whole box inside, or as near to that as an overlay narrower than the box allows.
    const double margin = std::min(physics::kPetSize / 2, m_width / 2);
    const double x = m_world->centre().x;
    const bool inside = m_horizontalDrive > 0 ? x >= margin : x <= m_width - margin;
    if (inside)
        setDrive(0);
}

void PetController::walkCheck()
{
    if (!m_world || !m_walkTarget) {
        m_walkCheck.cancel();
        return;
    }
    if (std::abs(m_world->centre().x - *m_walkTarget) < kArrivalDistance) {
        setDrive(0);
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
    setDrive(0);
    waitForAction();
}

void PetController::setDrive(double drive)
{
    m_horizontalDrive = drive;
    m_moonwalk = false;
    m_returning = false;
    if (drive != 0.0)
        wake();
}

void PetController::onPointerDown(QPointF point, std::function<void()> onClick)
{
    resetIdleTimer();
    pauseBehaviour(kPressPauseMs);
    if (!m_world)
        return;
    m_pressActive = true;
    m_didDrag = false;
    m_pressPoint = point;
    m_onClick = std::move(onClick);
}

void PetController::pointerPressed(QPointF point)
{
    onPointerDown(point, [this] { emit clicked(); });
}

void PetController::pointerMoved(QPointF point)
{
    if (!m_pressActive || !m_world)
        return;
    if (!m_dragSpring && QLineF(m_pressPoint, point).length() >= kDragThreshold) {
        m_didDrag = true;
        setDrive(0);
        setPetState(PetState::Dragging);
        m_dragSpring = true;
        m_world->addDragSpring(toVec(point));
    }
    if (m_dragSpring) {
        m_dragAnchor = point;
        m_world->moveDragSpring(toVec(point));
        wake();
    }
}

void PetController::pointerReleased(QPointF)
{
    if (!m_pressActive)
        return;
    m_pressActive = false;
    if (m_dragSpring) {
        m_dragSpring = false;
        if (m_world) {
            m_world->removeDragSpring();
            wake();
        }
    }
    if (m_state == PetState::Dragging)
        setPetState(PetState::Falling);
    // Taken out before the call: the click may well start the next press.
    auto onClick = std::exchange(m_onClick, nullptr);
    if (!m_didDrag && onClick)
        onClick();
}

void PetController::toggleKeyboard(bool on)
{
    if (on != m_keyboardEnabled) {
        m_keyboardEnabled = on;
        emit keyboardEnabledChanged();
    }
    if (on)
        return;
    m_heldKeys.clear();
    m_keyboardDriving = false;
    setDrive(0);
}

bool PetController::held(const char *key) const
{
    return m_heldKeys.contains(QLatin1String(key));
}

void PetController::recomputeDrive(bool shiftDown, bool altDown)
{
    const bool left = held("arrowleft") || held("a");
    const bool right = held("arrowright") || held("d");
    const bool shift = shiftDown || held("shift");
    const bool alt = altDown || held("alt");
    if (left && right) {
        setDrive(0);
        return;
    }
    if (!left && !right)
        return;
    double speed = kWalkSpeed;
    if (shift)
        speed *= kRunFactor;
    if (alt)
        speed *= kMoonwalkFactor;
    setDrive(left ? -speed : speed);
    if (alt) {
        m_moonwalk = true;
        setDirection(left ? Facing::Right : Facing::Left);
    }
}

void PetController::keyPressed(const QString &key, bool shift, bool alt)
{
    if (!m_keyboardEnabled)
        return;
    const QString k = key.toLower();
    if (m_heldKeys.contains(k))
        return;
    m_heldKeys.insert(k);
    resetIdleTimer();
    pauseBehaviour(kKeyPauseMs);
    m_keyboardDriving = true;
    recomputeDrive(shift, alt);

    if (k == QLatin1String("t")) {
        setDrive(0);
        setPetState(PetState::Tripping);
        endTransientLater(PetState::Tripping, kTripMs);
    }
    if (isJumpKey(k)) {
        // No ground test: both jumps may start in the air, and a landing allows two again.
        if (m_world && m_world->jumpCount() < kMaxJumps) {
            setWorldVelocity({m_world->velocity().x, kJumpSpeed});
            m_world->setJumpCount(m_world->jumpCount() + 1);
        }
        m_shortJumpCut.cancel();
    }
}

void PetController::keyReleased(const QString &key, bool shift, bool alt)
{
    if (!m_keyboardEnabled)
        return;
    const QString k = key.toLower();
    m_heldKeys.remove(k);
    recomputeDrive(shift, alt);

    if (isJumpKey(k)) {
        // A tap cuts the rise short; a key held through the rise gives the full jump.
        m_shortJumpCut = m_scheduler.after(kShortJumpCutMs, [this] {
            if (m_world && m_world->velocity().y < 0)
                setWorldVelocity({m_world->velocity().x, 0.0});
        });
    }
    const bool moving = held("arrowleft") || held("a") || held("arrowright") || held("d");
    if (!moving && m_keyboardDriving) {
        setDrive(0);
        m_keyboardDriving = false;
    }
    // The user has let go of a pet that stands still: it may stand beyond an edge.
    if (m_heldKeys.isEmpty() && m_world && !stepping())
        returnIfLost();
}

QString PetController::keyName(int qtKey, const QString &text)
{
    switch (qtKey) {
    case Qt::Key_Left:
        return QStringLiteral("arrowleft");
    case Qt::Key_Right:
        return QStringLiteral("arrowright");
    case Qt::Key_Up:
        return QStringLiteral("arrowup");
    case Qt::Key_Down:
        return QStringLiteral("arrowdown");
    case Qt::Key_Shift:
        return QStringLiteral("shift");
    case Qt::Key_Alt:
        return QStringLiteral("alt");
    case Qt::Key_Control:
        return QStringLiteral("control");
    case Qt::Key_Meta:
        return QStringLiteral("meta");
    case Qt::Key_Space:
        return QStringLiteral(" ");
    default:
        break;
    }
    // Letters by their key, not their text: with Alt or Ctrl down the text may be empty or
    // another character, and a letter released after its modifier must match its press.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return QChar(u'a' + (qtKey - Qt::Key_A));
    return text.toLower();
}

void PetController::handleKeyEvent(const QKeyEvent &event)
{
    if (event.isAutoRepeat())
        return;
    const QString name = keyName(event.key(), event.text());
    if (name.isEmpty())
        return;
    const bool shift = event.modifiers().testFlag(Qt::ShiftModifier);
    const bool alt = event.modifiers().testFlag(Qt::AltModifier);
    if (event.type() == QEvent::KeyPress)
        keyPressed(name, shift, alt);
    else if (event.type() == QEvent::KeyRelease)
        keyReleased(name, shift, alt);
}

bool PetController::eventFilter(QObject *watched, QEvent *event)
{
    if (m_keyboardEnabled && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
        handleKeyEvent(*static_cast<QKeyEvent *>(event));
    return QObject::eventFilter(watched, event);
}

void PetController::scheduleAction(int ms)
{
    m_waitingSince.reset();
    m_nextLook.reset();
    m_actionTimer = m_scheduler.after(ms, [this] { actionTick(); });
}

void PetController::actionTick()
{
    const double now = m_scheduler.now();
    if (now < m_pausedUntil || actionLoopWaitsIn(m_state)) {
        if (!m_waitingSince)
            m_waitingSince = now;
        waitForAction();
        return;
    }
    m_waitingSince.reset();
    runAction(chooseAction(m_random.uniform(0, kActionWeightTotal)));
}

void PetController::waitForAction()
{
    // A loop that is not waiting has its next tick set already.
    if (!m_waitingSince)
        return;
    // A sleeping pet may wait for hours: no look until the state has let the loop go.
    if (actionLoopWaitsIn(m_state)) {
        m_actionTimer.cancel();
        m_nextLook.reset();
        return;
    }
    // The first look still to come (a look that has happened at this very moment found the loop
    // waiting) that finds the pause over.
    const double now = m_scheduler.now();
    const double first = *m_waitingSince;
    const double looks = std::max(std::floor((now - first) / kBusyRetryMs) + 1,
                                  std::ceil((m_pausedUntil - first) / kBusyRetryMs));
    lookAt(m_actionTimer, m_nextLook, first + looks * kBusyRetryMs, [this] { actionTick(); });
}

void PetController::runAction(PetAction action)
{
    switch (action) {
    case PetAction::Walk: {
        if (onGround() && m_random.unit() < kTripChance) {
            setDrive(0);
            setPetState(PetState::Tripping);
            endTransientLater(PetState::Tripping, kTripMs);
            scheduleAction(kAfterTripMs);
            return;
        }
        const double direction = m_random.unit() < 0.5 ? -1.0 : 1.0;
        setDrive(direction * kWalkSpeed);
        const int duration = drawMs(m_random, 0, kMaxWalkMs);
        // Ends the walk whoever has set the drive since: a walk never outlasts its duration.
        oneShot(duration, [this] { setDrive(0); });
        scheduleAction(duration + kAfterWalkMs);
        return;
    }
    case PetAction::Wait:
        setDrive(0);
        scheduleAction(drawMs(m_random, 0, kMaxWalkMs) + kAfterWalkMs);
        return;
    case PetAction::Jump:
        if (onGround()) {
            setWorldVelocity({m_world->velocity().x, kJumpSpeed});
            m_world->setJumpCount(m_world->jumpCount() + 1);
        }
        scheduleAction(kAfterJumpMs);
        return;
    case PetAction::Wave:
        setDrive(0);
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
        setDrive(0);
        setPetState(animation.state);
        endTransientLater(animation.state, animation.durationMs);
    }
    scheduleIdleAnimation();
}

void PetController::scheduleSleepCheck()
{
    // Only an idle pet falls asleep; any other state will come back here when it ends.
    if (!m_started || m_state != PetState::Idle) {
        m_sleepTimer.cancel();
        m_nextSleepCheck.reset();
        return;
    }
    // The first look still to come (a look at this very moment has been made) that finds more
    // than a minute since the last activity.
    const double now = m_scheduler.now();
    const double looks =
        std::max(std::floor((now - m_startedAt) / kSleepCheckMs),
                 std::floor((m_lastActivityAt + kSleepAfterMs - m_startedAt) / kSleepCheckMs)) +
        1;
    lookAt(m_sleepTimer, m_nextSleepCheck, m_startedAt + looks * kSleepCheckMs, [this] { sleepCheck(); });
}

void PetController::lookAt(TimerHandle &timer, std::optional<double> &due, double at,
                           std::function<void()> look)
{
    // A look already set for that moment stays: set again from a display frame, between two
    // whole milliseconds, it would come a fraction of one late. (`due` holds only while it is set.)
    if (due == at)
        return;
    const double now = m_scheduler.now();
    due = at;
    timer = m_scheduler.after(static_cast<int>(std::ceil(at - now)), [&due, look = std::move(look)] {
        due.reset();
        look();
    });
}

void PetController::sleepCheck()
{
    // The time of day may have been set back since the look was planned.
    if (m_state == PetState::Idle && m_scheduler.now() - m_lastActivityAt > kSleepAfterMs) {
        setPetState(PetState::Sleeping);
        setDrive(0);
        return;
    }
    scheduleSleepCheck();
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
