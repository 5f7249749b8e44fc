#include "WindowPlatforms.h"

#include <cmath>
#include <limits>
#include <set>

namespace bk {

namespace {

Vec2 platformCentre(const WindowPlatforms::WindowRect &rect)
{
    return {rect.x + rect.width / 2, rect.y + WindowPlatforms::kThickness / 2};
}

bool exceeds(double a, double b)
{
    return std::abs(a - b) > WindowPlatforms::kChangeThreshold;
}

std::optional<std::uint32_t> readId(const nlohmann::json &value)
{
    if (value.is_number_unsigned()) {
        const auto id = value.get<std::uint64_t>();
        if (id <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(id);
    } else if (value.is_number_integer()) {
        const auto id = value.get<std::int64_t>();
        if (id >= 0 && id <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(id);
    }
    return std::nullopt;
}

bool readNumber(const nlohmann::json &object, const char *name, double &out)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number())
        return false;
    out = it->get<double>();
    return std::isfinite(out);
}

} // namespace

WindowPlatforms::WindowPlatforms(HostCall &host, Scheduler &scheduler, QObject *parent)
    : QObject(parent), m_host(host), m_scheduler(scheduler)
{}

WindowPlatforms::~WindowPlatforms()
{
    stopResting();
}

void WindowPlatforms::restWhileQuiet(WindowListWatch *watch)
{
    const bool wasResting = m_resting;
    stopResting();
    m_watch = watch;
    m_quietPolls = 0;
    if (wasResting && m_world)
        startPolling();
}

void WindowPlatforms::setEngine(PhysicsWorld *world)
{
    m_poll.cancel();
    stopResting();
    ++m_generation;
    removeAll();
    m_world = world;
    m_quietPolls = 0;
    m_outstanding = 0;
    m_lastAnswer.reset();
    if (m_world)
        startPolling();
}

void WindowPlatforms::startPolling()
{
    m_poll = m_scheduler.every(kPollMs, [this] { poll(); });
}

void WindowPlatforms::stopResting()
{
    if (m_resting && m_watch)
        m_watch->cancel();
    m_resting = false;
}

BodyId WindowPlatforms::platformOf(std::uint32_t windowId) const
{
    const auto it = m_platforms.find(windowId);
    return it == m_platforms.end() ? 0 : it->second.body;
}

std::optional<std::vector<WindowPlatforms::WindowRect>> WindowPlatforms::parse(const nlohmann::json &value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<WindowRect> windows;
    windows.reserve(value.size());
    for (const auto &entry : value) {
        if (!entry.is_object())
            continue;
        const auto idMember = entry.find("id");
        if (idMember == entry.end())
            continue;
        const std::optional<std::uint32_t> id = readId(*idMember);
        WindowRect rect;
        if (!id || !readNumber(entry, "x", rect.x) || !readNumber(entry, "y", rect.y) ||
            !readNumber(entry, "width", rect.width) || !readNumber(entry, "height", rect.height))
            continue;
        if (rect.width <= 0 || rect.height <= 0)
            continue;
        rect.id = *id;
        windows.push_back(rect);
    }
    return windows;
}

void WindowPlatforms::poll()
{
    const std::uint64_t generation = m_generation;
    ++m_outstanding;
    m_host.call(QStringLiteral("get_visible_windows"), nlohmann::json::object(), this,
                [this, generation](const HostResult &result) {
                    if (generation != m_generation || !m_world)
                        return;
                    --m_outstanding;
                    if (!result.ok)
                        return;
                    if (const auto windows = parse(result.value))
                        answered(*windows);
                });
}

void WindowPlatforms::answered(const std::vector<WindowRect> &windows)
{
    apply(windows);
    if (!m_watch || m_resting)
        return;
    m_quietPolls = windows == m_lastAnswer ? m_quietPolls + 1 : 0;
    m_lastAnswer = windows;
    if (m_quietPolls < kQuietPollsToRest || m_outstanding > 0)
        return;
    // With no poll outstanding, the host's last answer is one of these equal ones, and the watch
    // reports any change after it: nothing can slip between the answer and the rest.
    m_poll.cancel();
    m_resting = true;
    const std::uint64_t generation = m_generation;
    m_watch->notifyNextChange([this, generation] {
        if (generation != m_generation || !m_resting || !m_world)
            return;
        m_resting = false;
        m_quietPolls = 0;
        poll();
        startPolling();
    });
}

void WindowPlatforms::apply(const std::vector<WindowRect> &windows)
{
    std::set<std::uint32_t> listed;
    for (const WindowRect &rect : windows)
        listed.insert(rect.id);
    for (auto it = m_platforms.begin(); it != m_platforms.end();) {
        if (listed.count(it->first)) {
            ++it;
            continue;
        }
        m_world->removeStatic(it->second.body);
        it = m_platforms.erase(it);
    }

    for (const WindowRect &rect : windows) {
        const auto it = m_platforms.find(rect.id);
        if (it == m_platforms.end()) {
            build(rect);
            continue;
        }
        Platform &platform = it->second;
        const WindowRect &accepted = platform.accepted;
        // The platform's size does not depend on the window's height, yet a height change still
        // replaces it: a resized window is treated as a new ledge throughout.
        if (exceeds(rect.width, accepted.width) || exceeds(rect.height, accepted.height)) {
            m_world->removeStatic(platform.body);
            m_platforms.erase(it);
            build(rect);
        } else if (exceeds(rect.x, accepted.x) || exceeds(rect.y, accepted.y)) {
            m_world->moveStatic(platform.body, platformCentre(rect));
            platform.accepted = rect;
        }
    }
}

void WindowPlatforms::build(const WindowRect &rect)
{
    const BodyId body = m_world->addStatic(platformCentre(rect), rect.width, kThickness);
    m_platforms[rect.id] = {body, rect};
}

void WindowPlatforms::removeAll()
{
    if (m_world) {
        for (const auto &[id, platform] : m_platforms)
            m_world->removeStatic(platform.body);
    }
    m_platforms.clear();
}

} // namespace bk
