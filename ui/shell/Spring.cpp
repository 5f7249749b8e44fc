#include "Spring.h"

#include <algorithm>
#include <cmath>

namespace bk {

namespace {

constexpr double kMaxSubStep = 0.001;

} // namespace

bool Spring::step(double seconds)
{
    if (atRest())
        return false;
    double remaining = std::max(seconds, 0.0);
    while (remaining > 0) {
        const double h = std::min(remaining, kMaxSubStep);
        // Semi-implicit Euler: the new speed moves the value, which keeps the oscillation's
        // energy from growing.
        const double acceleration = -m_stiffness * (m_value - m_target) - m_damping * m_speed;
        m_speed += acceleration * h;
        m_value += m_speed * h;
        remaining -= h;
    }
    // A speed threshold of ten rest distances per second: the value can no longer travel a
    // visible distance before the damping stops it.
    if (std::abs(m_value - m_target) < m_restDelta && std::abs(m_speed) < 10 * m_restDelta) {
        m_value = m_target;
        m_speed = 0;
        return false;
    }
    return true;
}

} // namespace bk
