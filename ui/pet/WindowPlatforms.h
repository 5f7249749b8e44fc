#pragma once

#include "HostCall.h"
#include "PhysicsWorld.h"
#include "Scheduler.h"
#include "WindowListWatch.h"

#include <QObject>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace bk {

// Turns the top edge of every window the host lists into a thin static platform in the pet's
// world, so the pet can land on windows, walk along them and fall off them. It polls the host's
// window list twice a second while it has a world and keeps one platform per window id: a window
// that appears gets a platform, one that is no longer listed loses it, a move of more than 2 px
// moves it and a change of more than 2 px in width or height replaces it. Smaller changes are
// measured against the rectangle the platform was last placed from, so slow drifts add up until
// they count. When the world changes (the pet's world is rebuilt on new insets) every platform is
// taken out of the old world and the polling starts afresh in the new one. Answers to requests
// made before such a restart are dropped: their ids would name bodies of a world that is gone.
//
// Given a window-list watch, the polling rests while the desktop is quiet: after kQuietPollsToRest
// answers in a row that repeat the one before (the same windows in the same places), and with no
// poll still unanswered, it stops until the watch says the list may have changed, then polls at
// once and every 500 ms again. The watch knows every change that could alter the answer, so a
// poll it lets pass would have given the same list.
class WindowPlatforms : public QObject {
    Q_OBJECT

public:
    static constexpr int kPollMs = 500;
    static constexpr int kQuietPollsToRest = 4;
    static constexpr double kChangeThreshold = 2.0;
    static constexpr double kThickness = 10.0;

    // One window's frame in overlay pixels, as the host lists it.
    struct WindowRect {
        std::uint32_t id = 0;
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;

        friend bool operator==(const WindowRect &, const WindowRect &) = default;
    };

    WindowPlatforms(HostCall &host, Scheduler &scheduler, QObject *parent = nullptr);
    // Leaves the world alone: it may already be gone. Call setEngine(nullptr) first to take the
    // platforms out of a world that lives on.
    ~WindowPlatforms() override;

    // Moves to another world, or with nullptr stops. The platforms leave the previous world, which
    // must still be alive (PetController keeps it alive while it announces its replacement).
    void setEngine(PhysicsWorld *world);
    PhysicsWorld *engine() const { return m_world; }

    // Lets the polling rest while the desktop is quiet (see above); the watch must outlive this.
    void restWhileQuiet(WindowListWatch *watch);
    // Polling stopped, waiting for the watch.
    bool resting() const { return m_resting; }

    // The body standing for a window, 0 when it has none.
    BodyId platformOf(std::uint32_t windowId) const;
    std::size_t platformCount() const { return m_platforms.size(); }

    // Reads a `get_visible_windows` answer. nullopt when it is no list; entries that are not a
    // window (not an object, an id that is no unsigned 32-bit integer, a coordinate that is no
    // finite number, a width or height that is not positive) are left out.
    static std::optional<std::vector<WindowRect>> parse(const nlohmann::json &value);

private:
    struct Platform {
        BodyId body = 0;
        WindowRect accepted; // the rectangle the platform was last built or moved from
    };

    void poll();
    void startPolling();
    void stopResting();
    void answered(const std::vector<WindowRect> &windows);
    void apply(const std::vector<WindowRect> &windows);
    void build(const WindowRect &rect);
    void removeAll();

    HostCall &m_host;
    Scheduler &m_scheduler;
    PhysicsWorld *m_world = nullptr;
    std::map<std::uint32_t, Platform> m_platforms;
    // Counts restarts; an answer is used only if no restart came between its request and it.
    std::uint64_t m_generation = 0;
    TimerHandle m_poll;

    WindowListWatch *m_watch = nullptr;
    bool m_resting = false;
    int m_quietPolls = 0;
    int m_outstanding = 0; // polls of this generation not yet answered
    std::optional<std::vector<WindowRect>> m_lastAnswer;
};

} // namespace bk
