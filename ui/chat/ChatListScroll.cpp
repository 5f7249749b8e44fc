/*
 * Moves a scroll position along an easing curve, one step per frame. glideToEnd records the start
 * position and time and subscribes to the frame source; step then sets the position until the
 * duration has passed and stop cancels the subscription.
 */
#include "ChatListScroll.h"

#include <QPointF>
#include <algorithm>

namespace bk {

ChatListScroll::ChatListScroll(QObject *parent) : QObject(parent), m_curve(QEasingCurve::BezierSpline)
{
    // The panels' ease: quick start, soft landing.
    m_curve.addCubicBezierSegment(QPointF(0.4, 0), QPointF(0.2, 1), QPointF(1, 1));
}

void ChatListScroll::setFrameSource(FrameSource *frames)
{
    if (m_frames == frames)
        return;
    m_frames = frames;
    emit frameSourceChanged();
}

void ChatListScroll::setEnd(qreal end)
{
    if (m_end == end)
        return;
    m_end = end;
    emit endChanged();
}

void ChatListScroll::glideToEnd(qreal from)
{
    m_from = from;
    setPosition(from);
    if (!m_frames) {
        setPosition(m_end);
        return;
    }
    m_start = m_frames->now();
    // A restart keeps the running subscription, so movingChanged is not emitted again.
    if (!m_subscription.active()) {
        m_subscription = m_frames->subscribe([this](double) { step(m_frames->now()); });
        emit movingChanged();
    }
}

void ChatListScroll::stop()
{
    if (!m_subscription.active())
        return;
    m_subscription.cancel();
    emit movingChanged();
}

void ChatListScroll::step(double now)
{
    // With m_start 1000, a now of 1150 gives 150 / 300 = 0.5. The clamp keeps a late frame from
    // passing the end.
    const double progress = std::clamp((now - m_start) / kDuration, 0.0, 1.0);
    setPosition(m_from + (m_end - m_from) * m_curve.valueForProgress(progress));
    if (progress >= 1.0)
        stop();
}

void ChatListScroll::setPosition(qreal position)
{
    if (m_position == position)
        return;
    m_position = position;
    emit positionChanged();
}

} // namespace bk
