#pragma once

namespace bk {

// The work area's distance from each edge of the screen, in px, as the UI layer receives it. All
// four are 0 until the first answer arrives. The pet's floor and ceiling follow `top` and `bottom`;
// `left` and `right` matter to nothing that moves.
struct ScreenInsets {
    double top = 0;
    double bottom = 0;
    double left = 0;
    double right = 0;

    friend bool operator==(const ScreenInsets &, const ScreenInsets &) = default;
};

} // namespace bk
