/*
 * A new target records the current value and clock time and subscribes to frames; each frame
 * computes the value afresh from those two, so late frames do not stretch the movement. Arriving
 * or jumping cancels the subscription, which is also what counts as moving.
 */
#include "EasedMotion.h"

#include <QPointF>
#include <algorithm>

namespace bk {

namespace {

QEasingCurve bezier(const QVariantList &points)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    if (points.size() == 4)
        curve.addCubicBezierSegment(QPointF(points[0].toReal(), points[1].toReal()),
                                    QPointF(points[2].toReal(), points[3].toReal()), QPointF(1, 1));
    else
        curve = QEasingCurve(QEasingCurve::Linear);
    return curve;
}

} // namespace

// m_curvePoints must stay declared before m_curve, which is built from it here.
EasedMotion::EasedMotion(QObject *parent) : QObject(parent), m_curve(bezier(m_curvePoints)) {}

void EasedMotion::setFrameSource(FrameSource *frames)
{
    if (m_frames == frames)
        return;
    m_frames = frames;
    emit frameSourceChanged();
}

void EasedMotion::setDuration(int ms)
{
    if (m_duration == ms)
        return;
    m_duration = ms;
    emit parametersChanged();
}

void EasedMotion::setCurve(const QVariantList &points)
{
    if (m_curvePoints == points)
        return;
    m_curvePoints = points;
    m_curve = bezier(points);
    emit parametersChanged();
}

void EasedMotion::setTarget(qreal target)
{
    if (m_hasTarget && target == m_target)
        return;
    const bool first = !m_hasTarget;
    m_hasTarget = true;
    m_target = target;
    emit targetChanged();
    if (first || !m_frames || m_duration <= 0) {
        jumpTo(target);
        emit finished();
        return;
    }
    m_from = m_value;
    m_start = m_frames->now();
    // A target changed mid-movement keeps the running subscription, so the replaced movement emits
    // no finished().
    if (!m_subscription.active()) {
        m_subscription = m_frames->subscribe([this](double) { step(m_frames->now()); });
        emit movingChanged();
    }
}

void EasedMotion::jumpTo(qreal value)
{
    stop();
    setValue(value);
}

void EasedMotion::step(double now)
{
    const double progress = std::clamp((now - m_start) / m_duration, 0.0, 1.0);
    // With start 1000 and duration 250, a clock of 1125 gives progress 0.5; the last frame takes
    // m_target itself, leaving no rounding error.
    setValue(progress >= 1.0 ? m_target : m_from + (m_target - m_from) * m_curve.valueForProgress(progress));
    if (progress >= 1.0) {
        // Stopping first lets a finished() handler see moving as false and start a new movement.
        stop();
        emit finished();
    }
}

void EasedMotion::setValue(qreal value)
{
    if (m_value == value)
        return;
    m_value = value;
    emit valueChanged();
}

void EasedMotion::stop()
{
    if (!m_subscription.active())
        return;
    m_subscription.cancel();
    emit movingChanged();
}

} // namespace bk
