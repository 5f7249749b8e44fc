#include "PetViewModel.h"

#include "PetController.h"
#include <QJSValue>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace bk {

namespace {

// Distance from the body's pivot (bottom centre) to its top corners, in points: a turn of one
// quantum moves those corners by about one device pixel.
constexpr double kPivotReach = 72;
// The body's height: a scale change of one quantum moves its top edge by one device pixel.
constexpr double kBodySize = 64;
// A visible change at most this far off is met by the display frames anyway; one further off is
// waited for with a timer. Two frames at 60 Hz: fast animations (a walk's bounce) stay on frames.
constexpr double kFrameHorizonMs = 2000.0 / 60.0;
// A one-shot counts as ended this much before its end, so that the whole-millisecond timer that
// ends it never shows the last pose later than the end itself.
constexpr double kOneShotEndSlackMs = 1.0;
// The letters start 0.6 s apart, top letter first.
constexpr std::array<double, 3> kLetterDelaysMs = {0, 600, 1200};

// The first time from + first, from + first + 1, ... up to from + limit (whole milliseconds on,
// so that a timer can be set for it) at which `keyAt` differs from `shown`. It looks every few
// milliseconds and then back for the exact one, so a search across a second evaluates a few
// hundred poses; a change that is undone within those few milliseconds is not seen, as it would
// fall between two display frames anyway.
template <typename Key, typename KeyAt>
std::optional<double> firstChange(double from, int first, int limit, const Key &shown, KeyAt keyAt)
{
    constexpr int kStride = 4;
    for (int coarse = first; coarse < limit + kStride; coarse += kStride) {
        const int step = std::min(coarse, limit);
        if (keyAt(from + step) == shown)
            continue;
        int found = step;
        for (int back = step - 1; back >= std::max(first, step - kStride + 1); --back) {
            if (keyAt(from + back) == shown)
                break;
            found = back;
        }
        return from + found;
    }
    return std::nullopt;
}

// A delay in whole milliseconds that ends at or just after `due`.
int delayUntil(double due, double now)
{
    return static_cast<int>(std::max(std::ceil(due - now - 1e-6), 0.0));
}

std::optional<std::pair<QString, QString>> readReaction(const QVariant &value)
{
    QVariant v = value;
    if (v.metaType() == QMetaType::fromType<QJSValue>())
        v = v.value<QJSValue>().toVariant();
    if (!v.isValid() || v.isNull() || v.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = v.toMap();
    return std::make_pair(map.value(QStringLiteral("type")).toString(),
                          map.value(QStringLiteral("emoji")).toString());
}

} // namespace

PetViewModel::PetViewModel(QObject *parent) : QObject(parent)
{
    for (std::size_t i = 0; i < m_letters.size(); ++i)
        m_letters[i] = new SleepLetter(kLetterDelaysMs[i], this);
}

PetViewModel::~PetViewModel()
{
    // The subscriptions call back into this object; end them before the members go.
    m_frames.cancel();
    m_bodyTimer.cancel();
    m_letterTimer.cancel();
}

void PetViewModel::setFrameSource(FrameSource *source)
{
    if (source == m_frameSource)
        return;
    m_frames.cancel();
    m_bodyTimer.cancel();
    m_letterTimer.cancel();
    m_frameSource = source;
    // The clocks of a new source need not match the old one's: the body and the letters restart.
    restartBody();
    updateLetters(true);
    updateFrames();
    emit frameSourceChanged();
}

QPoint PetViewModel::roundBoxPosition(QPointF position)
{
    return {static_cast<int>(std::floor(position.x() + 0.5)),
            static_cast<int>(std::floor(position.y() + 0.5))};
}

void PetViewModel::setPosition(QPointF position)
{
    if (position == m_position)
        return;
    m_position = position;
    emit positionChanged();
    const QPoint box = roundBoxPosition(position);
    if (box != m_boxPosition) {
        m_boxPosition = box;
        placeBox();
        emit boxPositionChanged();
    }
}

PetController *PetViewModel::pet() const
{
    return m_pet;
}

void PetViewModel::setPet(PetController *pet)
{
    if (pet == m_pet)
        return;
    disconnect(m_petMoves);
    m_pet = pet;
    if (pet) {
        m_petMoves = connect(pet, &PetController::positionChanged, this, &PetViewModel::followPet);
        followPet();
    }
    emit petChanged();
}

void PetViewModel::followPet()
{
    if (m_pet)
        setPosition(m_pet->position());
}

void PetViewModel::setBox(QQuickItem *box)
{
    if (box == m_box)
        return;
    m_box = box;
    placeBox();
    emit boxChanged();
}

void PetViewModel::setBoxFollows(bool follows)
{
    if (follows == m_boxFollows)
        return;
    m_boxFollows = follows;
    placeBox();
    emit boxFollowsChanged();
}

void PetViewModel::placeBox()
{
    if (m_box && m_boxFollows)
        m_box->setPosition(QPointF(m_boxPosition));
}

void PetViewModel::setPetState(const QString &state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit petStateChanged();
    updateLetters();
    const BodyAnimation animation = bodyAnimationForState(state);
    if (animation == m_animation)
        return; // the same animation runs on: idle and yawning breathe alike
    m_animation = animation;
    restartBody();
    emit bodyAnimationChanged();
    updateFrames();
}

void PetViewModel::restartBody()
{
    m_bodyTimer.cancel();
    m_bodyDue.reset();
    m_animationStart.reset();
    m_animationMoving = bodyAnimationMoving(m_animation, 0);
    // The clock starts on the next display frame.
    m_bodyOnFrames = m_animationMoving;
    // The new animation's first keyframe shows at once (a jump starts squashed), not a frame later.
    showPose(bodyTransformAt(m_animation, 0), true);
}

void PetViewModel::setColorFilter(const QString &key)
{
    if (key == m_colorFilter)
        return;
    m_colorFilter = key;
    // The hue angle survives leaving the rainbow; only the frame clock restarts with it.
    m_hueFrame.reset();
    emit colorFilterChanged();
    updateFrames();
}

void PetViewModel::setReaction(const QVariant &reaction)
{
    m_reaction = reaction;
    const auto wanted = readReaction(reaction);

    bool listChanged = false;
    ReactionBubble *keep = nullptr;
    for (ReactionBubble *bubble : std::as_const(m_bubbles)) {
        if (wanted && bubble->type() == wanted->first && !keep) {
            // Same type: the bubble stays (or turns back if it was leaving); only the emoji changes.
            keep = bubble;
            bubble->setEmoji(wanted->second);
            bubble->setLeaving(false);
        } else {
            bubble->setLeaving(true);
        }
    }
    if (wanted && !keep) {
        m_bubbles.append(new ReactionBubble(wanted->first, wanted->second, this));
        listChanged = true;
    }
    emit reactionChanged();
    if (listChanged)
        emit bubblesChanged();
    updateFrames();
}

void PetViewModel::setDevicePixelRatio(qreal ratio)
{
    if (!(ratio > 0) || ratio == m_dpr)
        return;
    m_dpr = ratio;
    emit devicePixelRatioChanged();
    showPose(m_shown, true);
    // What counts as a visible change has changed with the ratio: look again from now.
    if (m_frameSource && m_animationStart && m_animationMoving && !m_bodyOnFrames) {
        stepBody(m_frameSource->now());
        updateFrames();
    }
    if (m_lettersStart)
        stepLetters();
}

QString PetViewModel::bodyAnimation() const
{
    const std::string_view name = bk::bodyAnimationName(m_animation);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QList<QObject *> PetViewModel::sleepLetters() const
{
    QList<QObject *> list;
    for (SleepLetter *letter : m_letters)
        list.append(letter);
    return list;
}

QList<QObject *> PetViewModel::bubbles() const
{
    QList<QObject *> list;
    list.reserve(m_bubbles.size());
    for (ReactionBubble *bubble : m_bubbles)
        list.append(bubble);
    return list;
}

double PetViewModel::rotationQuantum() const
{
    return 180.0 / std::numbers::pi / (kPivotReach * m_dpr);
}

double PetViewModel::scaleSteps() const
{
    return kBodySize * m_dpr;
}

PetViewModel::VisibleKey PetViewModel::visibleKey(const BodyTransform &pose) const
{
    const double rotationQuantum = this->rotationQuantum();
    const double scaleSteps = this->scaleSteps();
    return {
        std::llround(pose.translateY * m_dpr),
        std::llround(pose.rotationDeg / rotationQuantum),
        std::llround(pose.scaleX * scaleSteps),
        std::llround(pose.scaleY * scaleSteps),
    };
}

void PetViewModel::showPose(const BodyTransform &pose, bool exact)
{
    const VisibleKey key = visibleKey(pose);
    if (!exact && key == m_shownKey)
        return;
    // Translation stays on whole device pixels so the pixel art is never resampled; turns and
    // scales move in steps of about a device pixel at the body's edge. Poses between keyframes
    // thus repeat exactly from one cycle to the next, so the window's cut for each is worked out
    // once. A pose that ends an animation is shown exactly.
    BodyTransform shown = pose;
    shown.translateY = static_cast<double>(key.translate) / m_dpr;
    if (!exact) {
        shown.rotationDeg = static_cast<double>(key.rotation) * rotationQuantum();
        shown.scaleX = static_cast<double>(key.scaleX) / scaleSteps();
        shown.scaleY = static_cast<double>(key.scaleY) / scaleSteps();
    }
    m_shownKey = key;
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit bodyTransformChanged();
}

void PetViewModel::updateFrames()
{
    const bool wanted = m_frameSource && ((m_animationMoving && m_bodyOnFrames) ||
                                          m_colorFilter == QLatin1String("rainbow") || bubblesMoving());
    if (!wanted) {
        m_frames.cancel();
        m_bubbleFrame.reset();
        m_hueFrame.reset();
        return;
    }
    if (!m_frames.active())
        m_frames = m_frameSource->subscribe([this](double timestamp) { onFrame(timestamp); });
}

void PetViewModel::onFrame(double timestamp)
{
    if (m_bodyOnFrames && m_frameSource)
        stepBody(m_frameSource->now());
    stepRainbow(timestamp);
    stepBubbles(timestamp);
    updateFrames();
}

// The body runs on the scheduler's clock rather than on frame time stamps, so that a timer and a
// display frame agree on where the animation stands.
void PetViewModel::stepBody(double now)
{
    m_bodyTimer.cancel();
    m_bodyDue.reset();
    if (!m_animationMoving)
        return;
    if (!m_animationStart || now < *m_animationStart)
        m_animationStart = now; // a clock set back restarts the cycle rather than freezing it
    const double elapsed = now - *m_animationStart;
    const bool loops = bodyAnimationLoops(m_animation);
    m_animationMoving = bodyAnimationMoving(m_animation, loops ? elapsed : elapsed + kOneShotEndSlackMs);
    // A one-shot's last pose is shown exactly, so a finished jump holds 0.95 by 1.05.
    showPose(m_animationMoving ? bodyTransformAt(m_animation, elapsed)
                               : bodyTransformAt(m_animation, bodyAnimationCycleMs(m_animation)),
             !m_animationMoving);
    const std::optional<double> next = m_animationMoving ? nextBodyChange(elapsed) : std::nullopt;
    if (!next) {
        m_bodyOnFrames = false;
        return;
    }
    // Each visible change is waited for with a timer, so a slow breath or a long stretch wakes the
    // program only when it shows something new. Only a loop whose next change is a frame or two
    // away (a walk's bounce) runs on display frames. While the letters drift, their steps carry
    // the body's too, so that a sleeping pet repaints once per step and never on display frames.
    m_bodyOnFrames = loops && !m_lettersStart && *next - elapsed <= kFrameHorizonMs;
    if (m_bodyOnFrames)
        return;
    m_bodyDue = *m_animationStart + *next;
    if (m_lettersStart || !m_frameSource)
        return;
    m_bodyTimer = m_frameSource->after(delayUntil(*next, elapsed), [this] {
        if (!m_frameSource)
            return;
        stepBody(m_frameSource->now());
        updateFrames();
    });
}

// When, in the animation's own time, the shown pose next changes; none when it never will (a one-shot
// that has ended, or a loop whose whole cycle stays within one device pixel).
std::optional<double> PetViewModel::nextBodyChange(double elapsed) const
{
    if (!bodyAnimationMoving(m_animation, elapsed))
        return std::nullopt;
    const double cycle = bodyAnimationCycleMs(m_animation);
    const auto keyAt = [this](double t) { return visibleKey(bodyTransformAt(m_animation, t)); };
    if (bodyAnimationLoops(m_animation))
        return firstChange(elapsed, 1, cycle, m_shownKey, keyAt);
    // A one-shot changes at its end at the latest, where its last pose is shown exactly. The
    // search stops at whole milliseconds short of the end.
    const double end = cycle - kOneShotEndSlackMs;
    const int remaining = static_cast<int>(std::floor(end - elapsed));
    const std::optional<double> change =
        remaining >= 1 ? firstChange(elapsed, 1, remaining, m_shownKey, keyAt) : std::nullopt;
    return change.value_or(end);
}

void PetViewModel::updateLetters(bool restart)
{
    const bool drifting = m_frameSource && m_state == QLatin1String("sleeping");
    if (!restart && drifting == m_lettersStart.has_value())
        return;
    m_letterTimer.cancel();
    m_lettersStart.reset();
    if (!drifting) {
        // Hidden now; at rest again for the next sleep.
        for (SleepLetter *letter : m_letters)
            letter->showAt(0, m_dpr);
        // A body that waited for the letters' steps sets its own timer again.
        if (m_bodyDue && m_frameSource) {
            stepBody(m_frameSource->now());
            updateFrames();
        }
        return;
    }
    m_lettersStart = m_frameSource->now();
    stepLetters();
}

void PetViewModel::stepLetters()
{
    m_letterTimer.cancel();
    if (!m_frameSource || !m_lettersStart)
        return;
    const double now = m_frameSource->now();
    if (now < *m_lettersStart)
        m_lettersStart = now;
    const double since = now - *m_lettersStart;
    for (SleepLetter *letter : m_letters)
        letter->showAt(since, m_dpr);
    if (m_bodyDue && now >= *m_bodyDue) {
        stepBody(now);
        updateFrames();
    }

    // All three letters move together on the next step that changes any of them, so the scene
    // repaints at most once per step for the lot.
    std::array<SleepLetter::Key, 3> shown;
    for (std::size_t i = 0; i < m_letters.size(); ++i)
        shown[i] = m_letters[i]->shownKey();
    const auto keysAt = [this](double t) {
        std::array<SleepLetter::Key, 3> keys;
        for (std::size_t i = 0; i < m_letters.size(); ++i)
            keys[i] = m_letters[i]->keyAt(t, m_dpr);
        return keys;
    };
    std::optional<double> next =
        firstChange(since, kLetterStepMs, kLetterStepMs + int(SleepLetter::kCycleMs), shown, keysAt);
    // A body change due sooner than that still waits for a step of the letters' rhythm.
    if (m_bodyDue) {
        const double bodyAt = std::max(*m_bodyDue - *m_lettersStart, since + kLetterStepMs);
        next = next ? std::min(*next, bodyAt) : bodyAt;
    }
    if (next)
        m_letterTimer = m_frameSource->after(delayUntil(*next, since), [this] { stepLetters(); });
}

void PetViewModel::stepRainbow(double timestamp)
{
    if (m_colorFilter != QLatin1String("rainbow"))
        return;
    const double previous = m_hueFrame.value_or(timestamp);
    m_hueFrame = timestamp;
    if (timestamp == previous)
        return;
    m_hue = std::fmod(m_hue + 360.0 * (timestamp - previous) / 1000.0, 360.0);
    emit rainbowHueChanged();
}

void PetViewModel::stepBubbles(double timestamp)
{
    if (!bubblesMoving()) {
        m_bubbleFrame.reset();
        return;
    }
    const double previous = m_bubbleFrame.value_or(timestamp);
    m_bubbleFrame = timestamp;
    const double seconds = (timestamp - previous) / 1000.0;
    bool removed = false;
    for (qsizetype i = 0; i < m_bubbles.size();) {
        ReactionBubble *bubble = m_bubbles[i];
        if (!bubble->step(seconds) && bubble->leaving()) {
            m_bubbles.removeAt(i);
            bubble->deleteLater(); // the view's delegate may still hold it during this frame
            removed = true;
            continue;
        }
        ++i;
    }
    if (removed)
        emit bubblesChanged();
}

bool PetViewModel::bubblesMoving() const
{
    for (const ReactionBubble *bubble : m_bubbles)
        if (bubble->moving())
            return true;
    return false;
}

} // namespace bk
