/*
 * Animates step changes with one eased value. moveTo() changes the requested step at once and
 * sends the value towards 1; arrived() then swaps the shown step, jumps the value to -1 and lets
 * it return to 0.
 */
#include "OnboardingFlow.h"

#include <algorithm>
#include <cmath>

namespace bk {

OnboardingFlow::OnboardingFlow(QObject *parent) : QObject(parent)
{
    m_motion.setDuration(250);
    m_motion.setCurve({0.42, 0.0, 0.58, 1.0});
    m_motion.setTarget(0);
    connect(&m_motion, &EasedMotion::frameSourceChanged, this, &OnboardingFlow::frameSourceChanged);
    connect(&m_motion, &EasedMotion::valueChanged, this, &OnboardingFlow::motionChanged);
    connect(&m_motion, &EasedMotion::finished, this, &OnboardingFlow::arrived);
}

qreal OnboardingFlow::offset() const
{
    // After Next, a value of 0.5 gives -100 and -0.5 gives +100; after Back both signs flip.
    return -m_direction * kSlide * m_motion.value();
}

qreal OnboardingFlow::opacity() const
{
    return 1 - std::abs(m_motion.value());
}

void OnboardingFlow::next()
{
    moveTo(std::min(m_step + 1, kLastStep), 1);
}

void OnboardingFlow::back()
{
    moveTo(std::max(m_step - 1, 0), -1);
}

void OnboardingFlow::restart()
{
    m_motion.setTarget(0);
    m_motion.jumpTo(0);
    moveTo(0, 1);
    if (m_shown != 0) {
        m_shown = 0;
        emit shownStepChanged();
    }
}

void OnboardingFlow::moveTo(int step, int direction)
{
    // At either end the clamped step equals the current one. A changed direction is still stored
    // and signalled, but no motion starts.
    if (step == m_step && direction == m_direction)
        return;
    const bool moves = step != m_step;
    m_step = step;
    m_direction = direction;
    emit stepChanged();
    emit motionChanged();
    if (moves)
        m_motion.setTarget(1);
}

void OnboardingFlow::arrived()
{
    if (m_motion.target() != 1)
        return;
    // Out of sight: the new step takes its place on the far side and comes in.
    if (m_shown != m_step) {
        m_shown = m_step;
        emit shownStepChanged();
    }
    m_motion.jumpTo(-1);
    m_motion.setTarget(0);
}

} // namespace bk
