#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <vector>

namespace bk {

// One window as the desktop describes it, before any test: every value may be missing or
// unreadable, which the filter treats as the window server would (see visibleWindowRects).
// Nothing here is specific to one desktop; the X11 backend fills it from EWMH properties.
struct WindowBounds {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> width;
    std::optional<double> height;
};

struct WindowDescription {
    std::optional<double> number;
    std::optional<double> layer;
    std::optional<double> alpha;
    std::optional<WindowBounds> bounds;
};

// The frame of one listed window in overlay coordinates, as the UI receives it.
struct WindowRect {
    std::uint32_t id = 0;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // Members in the order id, x, y, width, height; a value that is not finite becomes null.
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const WindowRect &, const WindowRect &) = default;
};

// The window layer of ordinary application windows; every other layer is left out.
inline constexpr double NormalWindowLayer = 0;

// A window number as an unsigned 32-bit value: the fraction is dropped, negative numbers (and
// NaN) become 0, numbers above the range become 4294967295.
std::uint32_t windowNumberFrom(double number);

// The windows the pet may stand on, in the order given (front to back). A description is kept
// when its number converts to something other than `ownNumber`, its layer (missing counts as -1)
// truncates to 0, its alpha is present and at least 0.01, and it has all four bounds with a width
// and a height of at least 50. Kept bounds are reported exactly as given, not clipped.
std::vector<WindowRect> visibleWindowRects(std::span<const WindowDescription> windows,
                                           std::uint32_t ownNumber);

nlohmann::ordered_json toJson(const std::vector<WindowRect> &windows);

} // namespace bk
