#pragma once

#include "Settings.h"
#include <QString>
#include <array>

namespace bk {

// A personality the user can give the pet: its settings key, how the settings panel and the
// onboarding offer it, and the system prompt that puts it in front of every request.
struct Personality {
    const char *key;
    const char *label;
    const char *emoji;
    // Empty for "custom", whose prompt is the user's own.
    const char *prompt;
};

extern const std::array<Personality, 5> personalityPrompts;

// The system prompt for the settings in force: the custom prompt when "custom" is chosen and the
// prompt is not empty (sent as typed, spaces and all), else the chosen personality's, else the
// friendly one.
QString systemPrompt(const Settings &settings);

} // namespace bk
