#pragma once

namespace bk {

// A damped spring of unit mass pulling one value toward its target: acceleration =
// −stiffness × (value − target) − damping × speed. With the defaults (400, 15) it is underdamped,
// so a value overshoots a little and settles within about half a second. step() integrates in
// sub-steps of at most one millisecond, so the motion does not depend on the display's frame rate
// and a long stall cannot make it explode. The spring counts as at rest once both its distance to
// the target and its speed fall below thresholds scaled by `restDelta`; it then sits exactly on
// the target.
class Spring {
public:
    explicit Spring(double value = 0, double restDelta = 0.001, double stiffness = kStiffness,
                    double damping = kDamping)
        : m_value(value), m_target(value), m_restDelta(restDelta), m_stiffness(stiffness), m_damping(damping)
    {}

    double value() const { return m_value; }
    double speed() const { return m_speed; }
    double target() const { return m_target; }
    void setTarget(double target) { m_target = target; }
    // Puts the value somewhere at once, at rest.
    void jumpTo(double value)
    {
        m_value = value;
        m_speed = 0;
    }
    void setStiffness(double stiffness) { m_stiffness = stiffness; }
    void setDamping(double damping) { m_damping = damping; }
    bool atRest() const { return m_value == m_target && m_speed == 0; }

    // Advances the motion by `seconds`; returns whether the spring still moves afterwards.
    bool step(double seconds);

    static constexpr double kStiffness = 400;
    static constexpr double kDamping = 15;

private:
    double m_value;
    double m_speed = 0;
    double m_target;
    double m_restDelta;
    double m_stiffness;
    double m_damping;
};

} // namespace bk
