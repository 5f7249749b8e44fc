#include "WindowPlatforms.h"

#include <cmath>
#include <limits>
#include <set>

namespace bk {

namespace {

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
    return it == m_platforms.end() || it->second.pieces.empty() ? 0 : it->second.pieces.front().body;
}

std::vector<WindowPlatforms::Piece> WindowPlatforms::piecesOf(std::uint32_t windowId) const
{
    const auto it = m_platforms.find(windowId);
    return it == m_platforms.end() ? std::vector<Piece>{} : it->second.pieces;
}

std::size_t WindowPlatforms::platformCount() const
{
    std::size_t count = 0;
    for (const auto &[id, platform] : m_platforms)
        count += platform.pieces.size();
    return count;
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
    // The frames in force after this answer, front to back; a window listed twice counts once,
    // where it is nearest the front.
    std::vector<WindowRect> frames;
    frames.reserve(windows.size());
    std::set<std::uint32_t> listed;
    for (const WindowRect &rect : windows) {
        if (listed.insert(rect.id).second)
            frames.push_back(rect);
    }
    for (auto it = m_platforms.begin(); it != m_platforms.end();) {
        if (listed.count(it->first)) {
            ++it;
            continue;
        }
        removePieces(it->second);
        it = m_platforms.erase(it);
    }

    bool carried = false;
    std::vector<Vec2> shifts(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        WindowRect &frame = frames[i];
        const auto [it, fresh] = m_platforms.try_emplace(frame.id);
        Platform &platform = it->second;
        if (fresh) {
            platform.accepted = frame;
            continue;
        }
        const WindowRect &accepted = platform.accepted;
        // The platform does not depend on the window's height, yet a height change still replaces
        // its bodies: a resized window is treated as a new ledge throughout.
        const bool resized = exceeds(frame.width, accepted.width) || exceeds(frame.height, accepted.height);
        if (!resized && !exceeds(frame.x, accepted.x) && !exceeds(frame.y, accepted.y)) {
            frame = accepted;
            continue;
        }
        const Vec2 shift{frame.x - accepted.x, frame.y - accepted.y};
        // The pet goes with the window it stands on, keeping its place on it. Once an answer: a pet
        // across two windows that move apart goes with the one nearer the front.
        if (!carried && shift != Vec2{} && petStandsOn(platform)) {
            m_world->moveTo(m_world->centre() + shift);
            carried = true;
        }
        if (resized)
            removePieces(platform);
        else
            shifts[i] = shift;
        platform.accepted = frame;
    }

    for (std::size_t i = 0; i < frames.size(); ++i)
        lay(m_platforms[frames[i].id], uncovered(frames[i], std::span(frames).first(i)), shifts[i]);
}

bool WindowPlatforms::petStandsOn(const Platform &platform) const
{
    for (const Piece &piece : platform.pieces) {
        if (m_world->isGroundContact(piece.body))
            return true;
    }
    return false;
}

std::vector<WindowPlatforms::Stretch> WindowPlatforms::uncovered(const WindowRect &rect,
                                                                 std::span<const WindowRect> inFront)
{
    std::vector<Stretch> stretches{{rect.x, rect.x + rect.width}};
    for (const WindowRect &front : inFront) {
        // A window covers the edge only where its rectangle holds the edge line itself: one that
        // ends above the line or starts below it hides none of it.
        if (rect.y < front.y || rect.y >= front.y + front.height)
            continue;
        const double from = front.x, to = front.x + front.width;
        std::vector<Stretch> left;
        left.reserve(stretches.size() + 1);
        for (const Stretch &s : stretches) {
            if (to <= s.left || from >= s.right) {
                left.push_back(s);
                continue;
            }
            if (from > s.left)
                left.push_back({s.left, from});
            if (to < s.right)
                left.push_back({to, s.right});
        }
        stretches = std::move(left);
    }
    // Slivers where two windows' sides nearly meet are no ledge anyone would see.
    std::erase_if(stretches, [](const Stretch &s) { return s.right - s.left <= kChangeThreshold; });
    return stretches;
}

// Matches the pieces to the new stretches from left to right: a piece keeps its body for the first
// stretch it overlaps once its window's move is taken into account, so a pet standing on it keeps
// its contact. Pieces left over are removed, stretches left over get new bodies.
void WindowPlatforms::lay(Platform &platform, const std::vector<Stretch> &stretches, Vec2 shift)
{
    const double centreY = platform.accepted.y - kSurfaceAboveEdge + kThickness / 2;
    std::vector<Piece> laid;
    laid.reserve(stretches.size());
    std::size_t next = 0;
    const std::vector<Piece> &old = platform.pieces;
    for (const Stretch &s : stretches) {
        while (next < old.size() && old[next].right + shift.x <= s.left)
            m_world->removeStatic(old[next++].body);
        const double width = s.right - s.left;
        const Vec2 centre{(s.left + s.right) / 2, centreY};
        if (next < old.size() && old[next].left + shift.x < s.right) {
            const Piece &piece = old[next++];
            if (width != piece.right - piece.left)
                m_world->resizeStatic(piece.body, width, kThickness);
            if (shift != Vec2{} || s.left != piece.left || s.right != piece.right)
                m_world->moveStatic(piece.body, centre);
            laid.push_back({piece.body, s.left, s.right});
        } else {
            laid.push_back({m_world->addStatic(centre, width, kThickness), s.left, s.right});
        }
    }
    while (next < old.size())
        m_world->removeStatic(old[next++].body);
    platform.pieces = std::move(laid);
}

void WindowPlatforms::removePieces(Platform &platform)
{
    for (const Piece &piece : platform.pieces)
        m_world->removeStatic(piece.body);
    platform.pieces.clear();
}

void WindowPlatforms::removeAll()
{
    if (m_world) {
        for (auto &[id, platform] : m_platforms)
            removePieces(platform);
    }
    m_platforms.clear();
}

} // namespace bk
