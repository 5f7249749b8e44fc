#pragma once

#include <optional>
#include <string_view>

namespace bk {

// Which menu or panel covers the overlay. Every mode but None counts as "a menu is open".
enum class OverlayMode { None, Toolbar, Panel, Settings, Onboarding };

// What can move the overlay from one mode to another.
enum class OverlayEvent {
    OnboardingNeeded,   // loaded settings say the onboarding was never completed
    OnboardingComplete, // the wizard's record has been saved
    PetClick,
    OpenSettings,  // from the quick menu or the chat panel
    ExpandChat,    // quick menu -> chat panel
    Fire,          // a campfire was lit from the quick menu
    ClosePanel,    // chat panel closed
    CloseSettings, // settings panel closed by Save or Cancel
    DismissMenu,   // the quick menu let go: Escape, or a click beside it
    OpenQuickMenu, // the program was asked to come forward (started again, say)
};

std::string_view overlayModeName(OverlayMode mode);

// The transition table. Returns the new mode, or nothing when the event does not apply in `from`.
std::optional<OverlayMode> nextOverlayMode(OverlayMode from, OverlayEvent event);

} // namespace bk
