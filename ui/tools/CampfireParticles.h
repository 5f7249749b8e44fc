#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace bk::tools {

// One spark or puff of the campfire. Velocities are per display frame; `vy` is negative (upward).
struct FireParticle {
    double x = 0;
    double y = 0;
    double vx = 0;
    double vy = 0;
    double life = 1;    // 1 at birth; the particle dies at 0 or below
    double maxLife = 1; // 0.8 to 1.2: a larger value makes life fall more slowly
    double size = 3;    // base radius, 3 to 9 px
    int colorIdx = 0;   // into the current palette

    // The radius and opacity it is drawn with at its current life.
    double radius() const { return size * (0.5 + 0.5 * life); }
    double opacity() const { return life > 0 ? 0.8 * life : 0.0; }
};

// The fire's soft light: a radial gradient of rgb(255, 100, 0) from `alpha` at the origin to
// transparent at `radius`, filling the square of side 2 * radius around the origin.
struct FireGlow {
    double alpha = 0;
    double radius = 0;
};

// An axis-aligned box in overlay px.
struct FireBounds {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool isEmpty() const { return !(right > left && bottom > top); }
};

// The campfire as numbers, without drawing or timers: the effect item feeds it one step per display
// frame with the frame's time and draws what it holds afterwards. A fire grows for five seconds
// (more, wider-spawned particles and a larger, brighter glow), and once told to go out it dies down
// over two seconds into grey smoke; the report that it went out comes once, when the last particle
// has died after that. Every per-frame quantity is tuned for 60 frames a second, so a faster
// display runs the fire faster.
//
// Random draws come from `unit` (uniform in [0, 1)), in a fixed order so that a scripted sequence
// gives values one can work out by hand: in a step, first the spawns (for each one, if fewer than
// the maximum are alive: angle, distance, vx, vy, maxLife, size, colour), then one more draw for
// the chance of an extra spawn when the spawn rate has a fractional part (the extra spawn's draws
// follow it), then one draw per living particle, newest first, for its sideways wobble.
class CampfireParticles {
public:
    using Uniform = std::function<double()>;
    // rgb, 0xRRGGBB
    using Palette = std::array<std::uint32_t, 4>;

    static constexpr Palette kFirePalette{0xFF4500, 0xFF6600, 0xFF8800, 0xFFAA00};
    static constexpr Palette kSmokePalette{0x888888, 0x999999, 0xAAAAAA, 0xBBBBBB};
    static constexpr std::uint32_t kGlowColor = 0xFF6400;
    static constexpr std::size_t kMaxParticles = 200;
    static constexpr double kGrowthMs = 5000;
    static constexpr double kExtinguishMs = 2000;

    explicit CampfireParticles(Uniform unit);

    // Base centre of the fire, overlay px.
    void setOrigin(double x, double y);
    double originX() const { return m_originX; }
    double originY() const { return m_originY; }

    // Putting a fire out (false) drops its particles and forgets when it was lit, so the next one
    // starts fresh; lighting one (true) starts its clock at the next step.
    void setActive(bool active);
    bool active() const { return m_active; }
    // Taking the order back (false) forgets when the dying down began.
    void setExtinguishing(bool extinguishing);
    bool extinguishing() const { return m_extinguishing; }

    struct StepResult {
        bool wantsNextFrame = false;
        bool wentOut = false; // true in exactly one step per fire
    };
    // One display frame at time `t` (ms, any steady clock). Does nothing while inactive.
    StepResult step(double t);

    // Oldest first.
    const std::vector<FireParticle> &particles() const { return m_particles; }
    // The palette the particles are drawn in as of the last step: all turn to smoke together.
    const Palette &palette() const { return *m_palette; }
    // None when no glow is drawn (inactive, or mostly put out).
    std::optional<FireGlow> glow() const;
    // Growth progress g and dying-down progress e as of the last step, 0 to 1.
    double growth() const { return m_growth; }
    double extinguishProgress() const { return m_progressOut; }
    // The box that holds everything drawn after the last step: the particles' circles and the
    // glow's square. Empty when nothing is drawn.
    FireBounds bounds() const;

private:
    void spawn(double radius);

    Uniform m_unit;
    double m_originX = 0;
    double m_originY = 0;
    bool m_active = false;
    bool m_extinguishing = false;
    std::optional<double> m_litAt;
    std::optional<double> m_extinguishStart;
    bool m_reported = false;
    double m_growth = 0;
    double m_progressOut = 0;
    const Palette *m_palette = &kFirePalette;
    std::vector<FireParticle> m_particles;
};

} // namespace bk::tools
