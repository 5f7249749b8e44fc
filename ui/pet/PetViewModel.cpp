#include "PetViewModel.h"

#include <QJSValue>
#include <QVariantMap>
#include <cmath>
#include <numbers>

namespace bk {

namespace {

// Distance from the body's pivot (bottom centre) to its top corners, in points: a turn of one
// quantum moves those corners by about one device pixel.
constexpr double kPivotReach = 72;
// The body's height: a scale change of one quantum moves its top edge by one device pixel.
constexpr double kBodySize = 64;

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

PetViewModel::PetViewModel(QObject *parent) : QObject(parent) {}

PetViewModel::~PetViewModel()
{
    // The frame subscription calls back into this object; end it before the members go.
    m_frames.cancel();
}

void PetViewModel::setFrameSource(FrameSource *source)
{
    if (source == m_frameSource)
        return;
    m_frames.cancel();
    m_frameSource = source;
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
        emit boxPositionChanged();
    }
}

void PetViewModel::setPetState(const QString &state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit petStateChanged();
    const BodyAnimation animation = bodyAnimationForState(state);
    if (animation == m_animation)
        return; // the same animation runs on: idle and yawning breathe alike
    m_animation = animation;
    m_animationStart.reset();
    m_animationMoving = bodyAnimationMoving(animation, 0);
    // The new animation's first keyframe shows at once (a jump starts squashed), not a frame later.
    showPose(bodyTransformAt(animation, 0), true);
    emit bodyAnimationChanged();
    updateFrames();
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
}

QString PetViewModel::bodyAnimation() const
{
    const std::string_view name = bk::bodyAnimationName(m_animation);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QList<QObject *> PetViewModel::bubbles() const
{
    QList<QObject *> list;
    list.reserve(m_bubbles.size());
    for (ReactionBubble *bubble : m_bubbles)
        list.append(bubble);
    return list;
}

PetViewModel::VisibleKey PetViewModel::visibleKey(const BodyTransform &pose) const
{
    const double rotationQuantum = 180.0 / std::numbers::pi / (kPivotReach * m_dpr);
    const double scaleSteps = kBodySize * m_dpr;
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
    // scales are shown as computed once they are far enough from the last shown pose.
    BodyTransform shown = pose;
    shown.translateY = static_cast<double>(key.translate) / m_dpr;
    m_shownKey = key;
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit bodyTransformChanged();
}

void PetViewModel::updateFrames()
{
    const bool wanted =
        m_frameSource && (m_animationMoving || m_colorFilter == QLatin1String("rainbow") || bubblesMoving());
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
    stepBody(timestamp);
    stepRainbow(timestamp);
    stepBubbles(timestamp);
    updateFrames();
}

void PetViewModel::stepBody(double timestamp)
{
    if (!m_animationMoving)
        return;
    if (!m_animationStart)
        m_animationStart = timestamp;
    const double elapsed = timestamp - *m_animationStart;
    m_animationMoving = bodyAnimationMoving(m_animation, elapsed);
    // A one-shot's last pose is shown exactly, so a finished jump holds 0.95 by 1.05.
    showPose(bodyTransformAt(m_animation, elapsed), !m_animationMoving);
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
