#pragma once

#include <QString>
#include <QStringList>
#include <span>

namespace bk {

// The values the settings views offer, with the texts they show. The record itself accepts any
// value; these lists are only what a user can pick.

struct ProviderChoice {
    const char *value;
    const char *text;
    // The provider's models, in the order the model list shows them; the first is the one a
    // newly chosen provider starts with.
    std::span<const char *const> models;
};

struct PersonalityChoice {
    const char *value;
    const char *label;
    const char *emoji;
};

struct ColorFilterChoice {
    const char *value;
    const char *label;
    // A CSS filter list for the still preview; empty for none. The pet's own filters live with
    // the pet, since the rainbow one moves there.
    const char *previewFilter;
};

std::span<const ProviderChoice> providerChoices();
std::span<const PersonalityChoice> personalityChoices();
std::span<const ColorFilterChoice> colorFilterChoices();

// The listed models of `provider`; empty for a provider the program does not know.
QStringList modelsOfProvider(const QString &provider);

} // namespace bk
