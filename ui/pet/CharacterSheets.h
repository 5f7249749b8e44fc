#pragma once

#include <QRgb>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace bk {

// The built-in characters as compiled-in pixel art. A sheet is a small palette plus 23 frames of
// 16 by 16 cells stored in animation order; every sheet has the same number of frames in each
// animation, so one offset table locates an animation in any sheet. Frames are plain string
// literals so the art reads as a picture in the source and costs nothing at start-up.
enum class Animation { Idle, Walk, Jump, Fall, Sleep, Wave, Talk, Stretch, LookAround, Yawn, Trip };

inline constexpr std::size_t kAnimationCount = 11;
inline constexpr std::array<std::string_view, kAnimationCount> kAnimationNames = {
    "idle", "walk", "jump", "fall", "sleep", "wave", "talk", "stretch", "lookAround", "yawn", "trip",
};
inline constexpr std::array<int, kAnimationCount> kAnimationFrameCounts = {2, 4, 1, 1, 2, 2, 2, 2, 2, 2, 3};
inline constexpr int kSheetFrameCount = 23;
inline constexpr int kFrameCells = 16;

inline constexpr std::string_view animationName(Animation a)
{
    return kAnimationNames[static_cast<std::size_t>(a)];
}

// One frame: 16 rows top to bottom, each a row of cell characters left to right.
struct SpriteFrame {
    std::array<std::string_view, kFrameCells> rows;

    friend constexpr bool operator==(const SpriteFrame &, const SpriteFrame &) = default;
};

struct PaletteEntry {
    char cell;
    QRgb colour;
};

struct CharacterSheet {
    std::string_view key;
    std::string_view name;
    std::span<const PaletteEntry> palette;
    std::span<const SpriteFrame, kSheetFrameCount> frames;

    std::span<const SpriteFrame> animation(Animation a) const;
};

// The sheets in the order the character pickers list them: sheep, cat, dog, clippy.
std::span<const CharacterSheet> characterSheets();

// The sheet for a character key; an unknown key gets the sheep, which is also the default.
const CharacterSheet &characterSheet(std::string_view key);

} // namespace bk
