/*
 * Narrows a desktop's window descriptions to the frames worth reporting and writes them as JSON.
 * Numbers arrive as doubles, so saturating conversions turn ids and layers into integers before
 * visibleWindowRects compares them. Survivors keep their input order, and toJson serialises them.
 * No state is shared between calls.
 */
#include "WindowFilter.h"

#include <cmath>
#include <limits>

namespace bk {

namespace {

constexpr double MinimumAlpha = 0.01;
constexpr double MinimumSide = 50;
constexpr double MissingLayer = -1;

// Truncation towards zero into a signed 32-bit value, saturating at both ends; NaN becomes 0.
std::int32_t layerFrom(double layer)
{
    if (std::isnan(layer))
        return 0;
    // Casting a double outside the target's range is undefined behaviour, so both ends return
    // before the cast.
    if (layer <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (layer >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(layer);
}

nlohmann::ordered_json number(double value)
{
    // JSON has no notation for NaN or infinity; a default-constructed value is null.
    return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json();
}

} // namespace

std::uint32_t windowNumberFrom(double number)
{
    if (std::isnan(number) || number <= 0)
        return 0;
    if (number >= double(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(number);
}

nlohmann::ordered_json WindowRect::toJson() const
{
    nlohmann::ordered_json json;
    json["id"] = id;
    json["x"] = number(x);
    json["y"] = number(y);
    json["width"] = number(width);
    json["height"] = number(height);
    return json;
}

std::vector<WindowRect> visibleWindowRects(std::span<const WindowDescription> windows,
                                           std::uint32_t ownNumber)
{
    std::vector<WindowRect> result;
    for (const WindowDescription &window : windows) {
        if (!window.number)
            continue;
        const std::uint32_t id = windowNumberFrom(*window.number);
        if (id == ownNumber)
            continue;
        // Truncation comes first, so layers 0.9 and -0.9 both pass as 0.
        if (layerFrom(window.layer.value_or(MissingLayer)) != NormalWindowLayer)
            continue;
        // Written as a negated comparison so that a NaN alpha fails as well.
        if (!window.alpha || !(*window.alpha >= MinimumAlpha))
            continue;
        if (!window.bounds)
            continue;
        const WindowBounds &bounds = *window.bounds;
        if (!bounds.x || !bounds.y || !bounds.width || !bounds.height)
            continue;
        // Negated like the alpha test, so a NaN side fails. x and y are only checked for presence:
        // a NaN there is kept and serialised as null.
        if (!(*bounds.width >= MinimumSide) || !(*bounds.height >= MinimumSide))
            continue;
        result.push_back({id, *bounds.x, *bounds.y, *bounds.width, *bounds.height});
    }
    return result;
}

nlohmann::ordered_json toJson(const std::vector<WindowRect> &windows)
{
    // Starting from an explicit array makes an empty list serialise as [] instead of null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const WindowRect &window : windows)
        list.push_back(window.toJson());
    return list;
}

} // namespace bk
