/*
 * Moves a spring by display frames: setTarget or jumpTo subscribes through startMoving, step
 * advances the spring by the time since the last frame, and stop drops the subscription once the
 * spring rests. The live subscription is itself the moving state, so movingChanged goes out only
 * when it begins or ends. Signals follow the change they report.
 */
#include "SpringMotion.h"

namespace bk {

SpringMotion::SpringMotion(QObject *parent) : QObject(parent) {}

void SpringMotion::setFrameSource(FrameSource *frames)
{
    if (m_frames == frames)
        return;
    m_frames = frames;
    emit frameSourceChanged();
}

void SpringMotion::setStiffness(qreal stiffness)
{
    if (m_stiffness == stiffness)
        return;
    m_stiffness = stiffness;
    m_spring.setStiffness(stiffness);
    emit parametersChanged();
}

void SpringMotion::setDamping(qreal damping)
{
    if (m_damping == damping)
        return;
    m_damping = damping;
    m_spring.setDamping(damping);
    emit parametersChanged();
}

void SpringMotion::setTarget(qreal target)
{
    if (m_hasTarget && target == m_spring.target())
        return;
    const bool first = !m_hasTarget;
    m_hasTarget = true;
    m_spring.setTarget(target);
    emit targetChanged();
    if (first || !m_frames) {
        jumpTo(target);
        // jumpTo returns early if the value already stands there at zero speed, which would leave
        // a running subscription in place without this call.
        stop();
        emit settled();
        return;
    }
    startMoving();
}

void SpringMotion::jumpTo(qreal value)
{
    if (m_spring.value() == value && m_spring.speed() == 0)
        return;
    m_spring.jumpTo(value);
    emit valueChanged();
    if (m_spring.atRest())
        stop();
    else
        startMoving();
}

void SpringMotion::startMoving()
{
    if (m_subscription.active() || !m_frames || m_spring.atRest())
        return;
    // Elapsed time counts from here, so the first step does not include the time spent at rest.
    m_lastFrame = m_frames->now();
    m_subscription = m_frames->subscribe([this](double) { step(m_frames->now()); });
    emit movingChanged();
}

void SpringMotion::step(double now)
{
    const double seconds = (now - m_lastFrame) / 1000.0;
    m_lastFrame = now;
    const bool stillMoving = m_spring.step(seconds);
    emit valueChanged();
    if (!stillMoving) {
        stop();
        emit settled();
    }
}

void SpringMotion::stop()
{
    if (!m_subscription.active())
        return;
    m_subscription.cancel();
    emit movingChanged();
}

} // namespace bk
