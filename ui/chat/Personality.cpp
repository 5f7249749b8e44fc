/*
 * Holds the built-in personalities and picks the system prompt from them by comparing the
 * settings' key with each entry in turn.
 */
#include "Personality.h"

#include <string_view>

namespace bk {

// The first entry is also the fallback in systemPrompt, so it must stay in front and keep a prompt
// that isn't empty.
const std::array<Personality, 5> personalityPrompts{{
    {"friendly", "Friendly", "\U0001F60A",
     "You are a friendly, helpful AI assistant that lives on the user's desktop as a cute animated "
     "character. Keep responses concise and helpful. Be warm and encouraging."},
    {"sarcastic", "Sarcastic", "\U0001F60F",
     "You are a witty, sarcastic AI desk pet. You're helpful but always add a dry, humorous twist. Keep it "
     "playful, never mean."},
    {"professional", "Professional", "\U0001F4BC",
     "You are a professional AI assistant on the user's desktop. Be concise, factual, and efficient. No "
     "fluff."},
    {"pirate", "Pirate", "\U0001F3F4\u2620\uFE0F",
     "Arrr! You be a pirate AI living on this landlubber's desktop. Speak like a pirate but still be "
     "helpful. Keep it fun!"},
    {"custom", "Custom", "\u270F\uFE0F", ""},
}};

QString systemPrompt(const Settings &settings)
{
    if (settings.personality == QLatin1String("custom") && !settings.customPrompt.isEmpty())
        return settings.customPrompt;
    const std::string key = settings.personality.toStdString();
    for (const auto &personality : personalityPrompts) {
        // Entries with an empty prompt are passed over, so "custom" without a custom prompt ends
        // at the fallback below, as does an unknown key.
        if (key == personality.key && *personality.prompt)
            return QString::fromUtf8(personality.prompt);
    }
    return QString::fromUtf8(personalityPrompts.front().prompt);
}

} // namespace bk
