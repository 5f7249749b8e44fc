/*
 * Asks the host for the monitor layout and turns the JSON answer into an ordered list of areas,
 * each with its work area reduced to a top and a bottom. One malformed entry rejects the whole
 * answer, while a well-formed monitor too small for the pet is only set aside. The list is stored
 * and signalled when it differs from the current one, order included, so a change of primary
 * monitor alone can count as a change.
 */
#include "MonitorWatcher.h"

#include <algorithm>
#include <cmath>

namespace bk {

namespace {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

std::optional<Rect> readRect(const nlohmann::json &value)
{
    if (!value.is_object())
        return std::nullopt;
    Rect rect;
    const auto read = [&value](const char *name, double &out) {
        const auto it = value.find(name);
        if (it == value.end() || !it->is_number())
            return false;
        out = it->get<double>();
        return std::isfinite(out);
    };
    // Negative positions are allowed, negative sizes are not: parse() relies on a height of 0 or
    // more to give std::clamp a lower bound that never exceeds its upper one.
    if (!read("x", rect.x) || !read("y", rect.y) || !read("width", rect.width) ||
        !read("height", rect.height) || rect.width < 0 || rect.height < 0)
        return std::nullopt;
    return rect;
}

// Room for the 64-point box beside the spawn margins and between ceiling and floor.
bool holdsPet(const MonitorArea &m)
{
    // One margin comes off each side and something must be left over, whereas a height of exactly
    // kPetSize is enough.
    const double across = m.width - 2 * physics::kWrapMargin;
    const double down = (m.workBottom - physics::kFloorClearance) - (m.workTop + physics::kBoundaryThickness);
    return across > 0 && down >= physics::kPetSize;
}

} // namespace

MonitorWatcher::MonitorWatcher(HostCall &host, QObject *parent) : QObject(parent), m_host(host) {}

void MonitorWatcher::start()
{
    if (m_started)
        return;
    m_started = true;
    request();
}

void MonitorWatcher::refresh()
{
    // Before start() a refresh is dropped, not remembered; start() makes its own request.
    if (m_started)
        request();
}

std::optional<std::vector<MonitorArea>> MonitorWatcher::parse(const nlohmann::json &value)
{
    if (!value.is_array() || value.empty())
        return std::nullopt;
    std::vector<MonitorArea> monitors;
    std::vector<MonitorArea> unusable;
    for (const nlohmann::json &entry : value) {
        const std::optional<Rect> rect = readRect(entry);
        const auto work = entry.is_object() ? entry.find("workArea") : entry.end();
        if (!rect || work == entry.end())
            return std::nullopt;
        const std::optional<Rect> workRect = readRect(*work);
        if (!workRect)
            return std::nullopt;
        // A work area reaching past its monitor (a stale one, between two layouts) is cut to it.
        const double bottom = rect->y + rect->height;
        // For a monitor at y 0 with height 1080, a work area at y 40 with height 1100 would end at
        // 1140, so workBottom becomes 1080.
        MonitorArea monitor{rect->x,
                            rect->y,
                            rect->width,
                            rect->height,
                            std::clamp(workRect->y, rect->y, bottom),
                            std::clamp(workRect->y + workRect->height, rect->y, bottom)};
        if (monitor.workBottom < monitor.workTop)
            monitor.workBottom = monitor.workTop;
        // A missing or non-boolean flag means not primary and does not reject the answer.
        const auto primary = entry.find("primary");
        const bool isPrimary = primary != entry.end() && primary->is_boolean() && primary->get<bool>();
        std::vector<MonitorArea> &into = holdsPet(monitor) ? monitors : unusable;
        if (isPrimary)
            into.insert(into.begin(), monitor);
        else
            into.push_back(monitor);
    }
    if (monitors.empty()) {
        // Every entry went into one of the two lists and the answer was not empty, so unusable has
        // an element to dereference here. On equal areas max_element keeps the earlier one, which
        // favours the primary at the front.
        monitors.push_back(
            *std::max_element(unusable.begin(), unusable.end(), [](const auto &a, const auto &b) {
                return a.width * a.height < b.width * b.height;
            }));
    }
    return monitors;
}

void MonitorWatcher::request()
{
    m_host.call(QStringLiteral("get_monitors"), nlohmann::json::object(), this,
                [this](const HostResult &result) {
                    if (!result.ok)
                        return;
                    std::optional<std::vector<MonitorArea>> monitors = parse(result.value);
                    if (!monitors || *monitors == m_monitors)
                        return;
                    m_monitors = std::move(*monitors);
                    emit monitorsChanged();
                });
}

} // namespace bk
