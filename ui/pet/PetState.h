#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string_view>

namespace bk {

// The pet's thirteen states. Physical states are derived from the body after every step; held
// states last until whoever set them clears them; transient states end on their own timer.
enum class PetState {
    Falling,
    Jumping,
    Walking,
    Idle,
    Dragging,
    Waving,
    Talking,
    Sleeping,
    Stretching,
    LookingAround,
    Yawning,
    Tripping,
    Extinguishing,
};

inline constexpr std::array<std::string_view, 13> kPetStateNames = {
    "falling", "jumping", "walking", "idle", "dragging", "waving", "talking",
    "sleeping", "stretching", "lookingAround", "yawning", "tripping", "extinguishing",
};

inline std::string_view petStateName(PetState s)
{
    return kPetStateNames[static_cast<std::size_t>(s)];
}

inline std::optional<PetState> petStateFromName(std::string_view name)
{
    for (std::size_t i = 0; i < kPetStateNames.size(); ++i)
        if (kPetStateNames[i] == name)
            return static_cast<PetState>(i);
    return std::nullopt;
}

} // namespace bk
