#include "ReactionBubble.h"

#include <algorithm>

namespace bk {

// Rest thresholds: a thousandth of the scale and opacity range, a twentieth of a point for the
// offset; both are below what the picture can show.
ReactionBubble::ReactionBubble(QString type, QString emoji, QObject *parent)
    : QObject(parent), m_type(std::move(type)), m_emoji(std::move(emoji)), m_scale(0, 0.001),
      m_offset(0, 0.05), m_opacity(0, 0.001)
{
    m_scale.setTarget(1);
    m_offset.setTarget(kShownOffset);
    m_opacity.setTarget(1);
}

void ReactionBubble::setEmoji(const QString &emoji)
{
    if (emoji == m_emoji)
        return;
    m_emoji = emoji;
    emit emojiChanged();
}

qreal ReactionBubble::scale() const
{
    return std::max(m_scale.value(), 0.0);
}

qreal ReactionBubble::opacity() const
{
    return std::clamp(m_opacity.value(), 0.0, 1.0);
}

void ReactionBubble::setLeaving(bool leaving)
{
    if (leaving == m_leaving)
        return;
    m_leaving = leaving;
    m_scale.setTarget(leaving ? 0 : 1);
    m_offset.setTarget(leaving ? kLeftOffset : kShownOffset);
    m_opacity.setTarget(leaving ? 0 : 1);
    emit leavingChanged();
}

bool ReactionBubble::step(double seconds)
{
    if (!moving())
        return false;
    bool still = m_scale.step(seconds);
    still = m_offset.step(seconds) || still;
    still = m_opacity.step(seconds) || still;
    emit motionChanged();
    return still;
}

bool ReactionBubble::moving() const
{
    return !m_scale.atRest() || !m_offset.atRest() || !m_opacity.atRest();
}

} // namespace bk
