/*
 * Advances a particle fire as plain numbers, one display frame per step. A step turns the time it
 * is given into growth and dying-down progress, derives from these how many particles to add, how
 * widely, and how quickly they move and fade, then ages the living ones. The glow and the bounding
 * box are worked out on request from the progress and particles the last step left behind.
 */
#include "CampfireParticles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bk::tools {

CampfireParticles::CampfireParticles(Uniform unit) : m_unit(std::move(unit))
{
    // The step never allocates: the list never holds more than this.
    m_particles.reserve(kMaxParticles);
}

void CampfireParticles::setOrigin(double x, double y)
{
    m_originX = x;
    m_originY = y;
}

// The extinguishing order is not touched here: a fire lit while it still stands begins to die down
// at its first step.
void CampfireParticles::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (!active) {
        m_particles.clear();
        m_litAt.reset();
        m_extinguishStart.reset();
        m_reported = false;
        m_growth = 0;
        m_progressOut = 0;
        m_palette = &kFirePalette;
    }
}

void CampfireParticles::setExtinguishing(bool extinguishing)
{
    if (extinguishing == m_extinguishing)
        return;
    m_extinguishing = extinguishing;
    if (!extinguishing)
        m_extinguishStart.reset();
}

CampfireParticles::StepResult CampfireParticles::step(double t)
{
    if (!m_active)
        return {};
    if (!m_litAt)
        m_litAt = t;
    m_growth = std::clamp((t - *m_litAt) / kGrowthMs, 0.0, 1.0);
    if (m_extinguishing && !m_extinguishStart)
        m_extinguishStart = t;
    m_progressOut = m_extinguishing ? std::clamp((t - *m_extinguishStart) / kExtinguishMs, 0.0, 1.0) : 0.0;

    const double g = m_growth;
    const double e = m_progressOut;
    double rate, radius, decay, speed;
    // Halfway through growth (g = 0.5) this gives 3 spawns a frame within 30 px. Dying down starts
    // from those same two values however far the fire had grown, and spawning stops at e = 0.75,
    // so the last particles have time to fade.
    if (!m_extinguishing) {
        rate = 1 + 4 * g;
        radius = 10 + 40 * g;
        decay = 1;
        speed = 1;
        m_palette = &kFirePalette;
    } else {
        rate = std::max(0.0, 3 - 4 * e);
        radius = 30 * (1 - e);
        decay = 1 + 2 * e;
        speed = 0.5 + 0.5 * (1 - e);
        m_palette = e > 0.3 ? &kSmokePalette : &kFirePalette;
    }

    const double whole = std::floor(rate);
    for (int i = 0; i < int(whole); ++i)
        spawn(radius);
    // A rate of 2.4 spawns two particles and a third in about 40 % of the frames.
    if (const double chance = rate - whole; chance > 0 && m_unit() < chance)
        spawn(radius);

    // Newest first, as the particles are drawn: the oldest end up on top.
    for (std::size_t i = m_particles.size(); i-- > 0;) {
        // Going down by index keeps the erase below harmless: it shifts only particles already
        // handled. With a maxLife of 1 and no extra decay a particle lasts about 67 frames.
        FireParticle &p = m_particles[i];
        p.x += p.vx * speed;
        p.y += p.vy * speed;
        p.vx += (m_unit() - 0.5) * 0.3;
        p.life -= 0.015 * decay / p.maxLife;
        if (p.life <= 0)
            m_particles.erase(m_particles.begin() + std::ptrdiff_t(i));
    }

    if (m_extinguishing && e >= 1 && m_particles.empty()) {
        const bool first = !m_reported;
        m_reported = true;
        return {false, first};
    }
    return {true, false};
}

void CampfireParticles::spawn(double radius)
{
    if (m_particles.size() >= kMaxParticles)
        return;
    FireParticle p;
    const double angle = m_unit() * 2 * std::numbers::pi;
    const double distance = m_unit() * radius;
    p.x = m_originX + std::cos(angle) * distance;
    // A flat ellipse: the fire's bed lies on the ground.
    p.y = m_originY + std::sin(angle) * distance * 0.3;
    p.vx = -1 + 2 * m_unit();
    p.vy = -(1 + 3 * m_unit());
    p.life = 1;
    p.maxLife = 0.8 + 0.4 * m_unit();
    p.size = 3 + 6 * m_unit();
    // The clamp keeps the index inside the four-colour palette even if the source returns exactly
    // 1.
    p.colorIdx = std::clamp(int(std::floor(4 * m_unit())), 0, 3);
    m_particles.push_back(p);
}

std::optional<FireGlow> CampfireParticles::glow() const
{
    if (!m_active || !m_litAt)
        return std::nullopt;
    if (m_extinguishing && m_progressOut >= 0.8)
        return std::nullopt;
    if (!m_extinguishing)
        return FireGlow{0.05 + 0.15 * m_growth, 30 + 50 * m_growth};
    return FireGlow{0.15 * (1 - m_progressOut), 60 * (1 - m_progressOut)};
}

FireBounds CampfireParticles::bounds() const
{
    // Left unset until something is added, since a zero box to start from would stretch the result
    // to the overlay's corner.
    std::optional<FireBounds> box;
    auto add = [&box](double left, double top, double right, double bottom) {
        if (!box) {
            box = FireBounds{left, top, right, bottom};
            return;
        }
        box->left = std::min(box->left, left);
        box->top = std::min(box->top, top);
        box->right = std::max(box->right, right);
        box->bottom = std::max(box->bottom, bottom);
    };
    for (const FireParticle &p : m_particles) {
        const double r = p.radius();
        add(p.x - r, p.y - r, p.x + r, p.y + r);
    }
    if (const auto light = glow())
        add(m_originX - light->radius, m_originY - light->radius, m_originX + light->radius,
            m_originY + light->radius);
    return box.value_or(FireBounds{});
}

} // namespace bk::tools
