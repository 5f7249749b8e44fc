#pragma once

#include "CharacterSheets.h"
#include "ColorFilter.h"
#include "PetState.h"
#include <optional>
#include <span>
#include <string>
#include <string_view>

class QPainter;

namespace bk {

// Milliseconds each frame of an animation stays on screen.
int animationFrameDuration(Animation animation);

// The animation a pet state shows; dragging holds the idle pose and extinguishing walks.
Animation animationForState(PetState state);
// The same by state name; a name that is not a pet state shows idle.
Animation animationForStateName(std::string_view stateName);

// Paints `frame` with its top-left cell at the painter's origin, each cell a solid k by k square.
// The 16k square is cleared first. Cell edges are rounded to whole pixels so that fractional cell
// sizes (1.5 at 24 px) still tile without gaps, overlaps or blended edges. "_" is always #2C2C2C;
// spaces, "." and characters the palette lacks stay transparent. `filter` recolours every painted
// cell, "_" included.
void drawFrame(QPainter &surface, const SpriteFrame &frame, std::span<const PaletteEntry> palette,
               qreal cellSize, const ColorFilter &filter = {});

// Which frame of which sheet a sprite shows, and when it moves on. `select` restarts the cycle
// at frame 0 only when the character key or the animation really changes, so two states that
// share an animation (walking and extinguishing) keep its rhythm. `advance` is called once per
// display frame: the first call after a restart only starts the clock; afterwards the frame moves
// on by one as soon as a full duration has passed since the last change, with the interval
// restarting at that display frame, so a stall never skips more than one frame.
class SpriteAnimation {
public:
    SpriteAnimation();

    // Returns true when this restarted the cycle.
    bool select(std::string_view characterKey, Animation animation);
    // Returns true when the frame index changed.
    bool advance(double timestamp);

    const CharacterSheet &sheet() const { return *m_sheet; }
    Animation animation() const { return m_animation; }
    int index() const { return m_index; }
    const SpriteFrame &frame() const;
    // False when every frame of the animation looks the same, so stepping it shows nothing new.
    bool changesPicture() const;

private:
    std::string m_key;
    const CharacterSheet *m_sheet;
    Animation m_animation = Animation::Idle;
    int m_index = 0;
    std::optional<double> m_lastChange;
};

} // namespace bk
