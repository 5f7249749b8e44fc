#include "OverlayMode.h"

namespace bk {

std::string_view overlayModeName(OverlayMode mode)
{
    switch (mode) {
    case OverlayMode::None:
        return "none";
    case OverlayMode::Toolbar:
        return "toolbar";
    case OverlayMode::Panel:
        return "panel";
    case OverlayMode::Settings:
        return "settings";
    case OverlayMode::Onboarding:
        return "onboarding";
    }
    return "none";
}

std::optional<OverlayMode> nextOverlayMode(OverlayMode from, OverlayEvent event)
{
    using M = OverlayMode;
    switch (event) {
    case OverlayEvent::OnboardingNeeded:
        return M::Onboarding;
    case OverlayEvent::OnboardingComplete:
        return from == M::Onboarding ? std::optional(M::None) : std::nullopt;
    case OverlayEvent::PetClick:
        // A click on the pet toggles the quick menu; from any panel it closes everything rather
        // than stepping back. The onboarding covers the pet, so no click reaches us then.
        if (from == M::None)
            return M::Toolbar;
        if (from == M::Toolbar || from == M::Panel || from == M::Settings)
            return M::None;
        return std::nullopt;
    case OverlayEvent::OpenSettings:
        return (from == M::Toolbar || from == M::Panel) ? std::optional(M::Settings) : std::nullopt;
    case OverlayEvent::ExpandChat:
        return from == M::Toolbar ? std::optional(M::Panel) : std::nullopt;
    case OverlayEvent::Fire:
        return from == M::Toolbar ? std::optional(M::None) : std::nullopt;
    case OverlayEvent::ClosePanel:
        return from == M::Panel ? std::optional(M::Toolbar) : std::nullopt;
    case OverlayEvent::CloseSettings:
        return from == M::Settings ? std::optional(M::Panel) : std::nullopt;
    case OverlayEvent::DismissMenu:
        return from == M::Toolbar ? std::optional(M::None) : std::nullopt;
    case OverlayEvent::OpenQuickMenu:
        // Unlike a click it never closes: whatever else is open (a chat being read, a settings
        // form not yet saved, the wizard) is what the user was doing, and is kept.
        return from == M::None ? std::optional(M::Toolbar) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace bk
