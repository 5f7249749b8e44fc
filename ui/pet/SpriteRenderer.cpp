/*
 * Chooses which sprite frame is current and paints it cell by cell. A pet state maps to an
 * animation, SpriteAnimation walks that animation's frames by timestamp, and drawFrame turns a
 * frame and a palette into solid rectangles. The painting keeps no state between calls; the frame
 * index and the clock live in SpriteAnimation, whose select must run before advance or frame can
 * reflect a new character or animation.
 */
#include "SpriteRenderer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace bk {

namespace {

// Indexed by the numeric value of Animation, so the order here must follow that enum.
constexpr std::array<int, kAnimationCount> kFrameDurations = {600, 150, 200, 200, 800, 300,
                                                              250, 400, 350, 500, 400};

constexpr QRgb kDarkMark = 0xFF2C2C2C;

int pixelEdge(int cell, qreal cellSize)
{
    // Neighbouring cells share an edge computed from the same product. At cell size 1.5 the edges
    // fall at 0, 2, 3, 5, so the cells are 2, 1 and 2 px wide and still meet exactly.
    return static_cast<int>(std::floor(cell * cellSize + 0.5));
}

} // namespace

int animationFrameDuration(Animation animation)
{
    return kFrameDurations[static_cast<std::size_t>(animation)];
}

Animation animationForState(PetState state)
{
    switch (state) {
    case PetState::Idle:
    case PetState::Dragging:
        return Animation::Idle;
    case PetState::Walking:
    case PetState::Extinguishing:
        return Animation::Walk;
    case PetState::Jumping:
        return Animation::Jump;
    case PetState::Falling:
        return Animation::Fall;
    case PetState::Sleeping:
        return Animation::Sleep;
    case PetState::Waving:
        return Animation::Wave;
    case PetState::Talking:
        return Animation::Talk;
    case PetState::Stretching:
        return Animation::Stretch;
    case PetState::LookingAround:
        return Animation::LookAround;
    case PetState::Yawning:
        return Animation::Yawn;
    case PetState::Tripping:
        return Animation::Trip;
    }
    return Animation::Idle;
}

Animation animationForStateName(std::string_view stateName)
{
    const std::optional<PetState> state = petStateFromName(stateName);
    return state ? animationForState(*state) : Animation::Idle;
}

void drawFrame(QPainter &surface, const SpriteFrame &frame, std::span<const PaletteEntry> palette,
               qreal cellSize, const ColorFilter &filter)
{
    // The palette is filtered once per paint rather than once per cell.
    std::array<PaletteEntry, 16> colours{};
    std::size_t colourCount = 0;
    for (const PaletteEntry &entry : palette) {
        // Entries past the sixteenth are dropped, and cells that use them stay transparent.
        if (colourCount == colours.size())
            break;
        colours[colourCount++] = {entry.cell, filter.apply(entry.colour)};
    }
    const QRgb darkMark = filter.apply(kDarkMark);

    const int side = pixelEdge(kFrameCells, cellSize);
    const QPainter::CompositionMode mode = surface.compositionMode();
    // Source mode makes the transparent fill erase what was there; blended over the old pixels it
    // would change nothing. Translucent cell colours likewise replace rather than blend.
    surface.setCompositionMode(QPainter::CompositionMode_Source);
    surface.fillRect(0, 0, side, side, Qt::transparent);

    for (int r = 0; r < kFrameCells; ++r) {
        const std::string_view row = frame.rows[static_cast<std::size_t>(r)];
        // A row shorter than the frame leaves its remaining cells cleared, and a longer one is cut
        // at the frame's edge.
        const int columns = std::min<int>(static_cast<int>(row.size()), kFrameCells);
        const int top = pixelEdge(r, cellSize);
        const int bottom = pixelEdge(r + 1, cellSize);
        for (int c = 0; c < columns; ++c) {
            const char cell = row[static_cast<std::size_t>(c)];
            if (cell == ' ' || cell == '.')
                continue;
            QRgb colour = darkMark;
            // The mark skips the palette search, so a palette entry for "_" has no effect. For
            // other characters the first matching entry wins.
            if (cell != '_') {
                std::size_t i = 0;
                while (i < colourCount && colours[i].cell != cell)
                    ++i;
                if (i == colourCount)
                    continue;
                colour = colours[i].colour;
            }
            const int left = pixelEdge(c, cellSize);
            surface.fillRect(left, top, pixelEdge(c + 1, cellSize) - left, bottom - top,
                             QColor::fromRgba(colour));
        }
    }
    surface.setCompositionMode(mode);
}

SpriteAnimation::SpriteAnimation() : m_key("sheep"), m_sheet(&characterSheet("sheep")) {}

bool SpriteAnimation::select(std::string_view characterKey, Animation animation)
{
    if (characterKey == m_key && animation == m_animation)
        return false;
    m_key = std::string(characterKey);
    m_sheet = &characterSheet(characterKey);
    m_animation = animation;
    // The new animation may have fewer frames than the old index, and frame() does not check its
    // range.
    m_index = 0;
    m_lastChange.reset();
    return true;
}

bool SpriteAnimation::advance(double timestamp)
{
    if (!m_lastChange) {
        m_lastChange = timestamp;
        return false;
    }
    if (timestamp - *m_lastChange < animationFrameDuration(m_animation))
        return false;
    m_lastChange = timestamp;
    const int count = static_cast<int>(m_sheet->animation(m_animation).size());
    // Needs at least one frame, since the count is the divisor. With exactly one, the index stays
    // 0 and the call returns false, although the clock has restarted.
    const int next = (m_index + 1) % count;
    const bool changed = next != m_index;
    m_index = next;
    return changed;
}

const SpriteFrame &SpriteAnimation::frame() const
{
    return m_sheet->animation(m_animation)[static_cast<std::size_t>(m_index)];
}

bool SpriteAnimation::changesPicture() const
{
    const std::span<const SpriteFrame> frames = m_sheet->animation(m_animation);
    // Comparing with the first frame is enough: if none differs from it, they are all equal. An
    // empty animation gives false without touching frames[0].
    return std::any_of(frames.begin(), frames.end(), [&](const SpriteFrame &f) { return !(f == frames[0]); });
}

} // namespace bk
