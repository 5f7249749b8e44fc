/*
 * Holds the constant tables behind the settings lists and hands them out as spans over static
 * storage, so a caller may keep a span and frees nothing. Each provider row refers to its own
 * model array, which is why those arrays stand before the provider table. The model lookup is the
 * one function here that builds new strings.
 */
#include "SettingsChoices.h"

#include <array>

namespace bk {

namespace {

constexpr std::array<const char *, 5> ollamaModels{"llama3.2", "llama3.1", "mistral", "codellama", "phi3"};
constexpr std::array<const char *, 4> openaiModels{"gpt-4o-mini", "gpt-4o", "gpt-4-turbo", "gpt-3.5-turbo"};
constexpr std::array<const char *, 3> claudeModels{"claude-sonnet-4-20250514", "claude-haiku-4-20250414",
                                                   "claude-opus-4-20250514"};

// The row count is written out: with too small a count the table does not compile, while too large
// a one adds a row of null pointers.
constexpr std::array<ProviderChoice, 3> providers{{
    {"ollama", "Ollama (Local)", ollamaModels},
    {"openai", "OpenAI", openaiModels},
    {"claude", "Claude", claudeModels},
}};

constexpr std::array<PersonalityChoice, 5> personalities{{
    {"friendly", "Friendly", "😊"},
    {"sarcastic", "Sarcastic", "😏"},
    {"professional", "Professional", "💼"},
    {"pirate", "Pirate", "\U0001F3F4\u2620\uFE0F"},
    {"custom", "Custom", "✏️"},
}};

constexpr std::array<ColorFilterChoice, 11> colorFilters{{
    {"none", "None", ""},
    {"red", "Red", "hue-rotate(350deg) saturate(1.2) brightness(0.9)"},
    {"green", "Green", "hue-rotate(60deg) saturate(1)"},
    {"blue", "Blue", "hue-rotate(210deg) saturate(3) brightness(0.9)"},
    {"purple", "Purple", "hue-rotate(240deg)"},
    {"dark", "Dark", "brightness(0.7)"},
    {"light", "Light", "brightness(1.3)"},
    {"sepia", "Sepia", "sepia(1)"},
    {"invert", "Invert", "invert(1)"},
    {"greyscale", "Grey", "grayscale(0.3)"},
    // A still picture cannot cycle; the pet's rainbow filter does.
    {"rainbow", "Rainbow", "hue-rotate(180deg)"},
}};

} // namespace

std::span<const ProviderChoice> providerChoices()
{
    return providers;
}

std::span<const PersonalityChoice> personalityChoices()
{
    return personalities;
}

std::span<const ColorFilterChoice> colorFilterChoices()
{
    return colorFilters;
}

// The match is exact, case included: "openai" gives four names starting with "gpt-4o-mini",
// "OpenAI" gives an empty list.
QStringList modelsOfProvider(const QString &provider)
{
    QStringList models;
    for (const ProviderChoice &choice : providers) {
        if (provider == QLatin1String(choice.value)) {
            for (const char *model : choice.models)
                models.append(QString::fromUtf8(model));
        }
    }
    return models;
}

} // namespace bk
