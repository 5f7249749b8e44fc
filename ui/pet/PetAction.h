#pragma once

#include <array>

namespace bk {

// The actions of the pet's own life and how often each is chosen. The action loop draws r uniform
// in [0, kActionWeightTotal) and walks the table in order, taking the first action whose weight
// brings r to 0 or below, so each action's share is its weight over the total.
enum class PetAction { Walk, Wait, Jump, Wave };

struct ActionWeight {
    PetAction action;
    int weight;
};

inline constexpr std::array<ActionWeight, 4> kActionWeights = {{
    {PetAction::Walk, 10},
    {PetAction::Wait, 3},
    {PetAction::Jump, 1},
    {PetAction::Wave, 1},
}};

inline constexpr int kActionWeightTotal = [] {
    int total = 0;
    for (const ActionWeight &w : kActionWeights)
        total += w.weight;
    return total;
}();

constexpr PetAction chooseAction(double r)
{
    for (const ActionWeight &w : kActionWeights) {
        r -= w.weight;
        if (r <= 0)
            return w.action;
    }
    // Only a draw at or above the total gets here; the last action takes it.
    return kActionWeights.back().action;
}

} // namespace bk
