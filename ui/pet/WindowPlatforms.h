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
#include <span>
#include <vector>

namespace bk {

// Turns the visible part of the top edge of every window the host lists into thin static platforms
// in the pet's world, so the pet can land on windows, walk along them and fall off them. The host
// lists windows front to back; where a window nearer the front covers a stretch of another's edge
// line, that stretch is no ledge, so the pet never seems to stand in the middle of the front window.
// A window's edge therefore becomes zero, one or more pieces, one body each.
//
// It polls the host's window list twice a second while it has a world. Each window keeps the frame
// its pieces were last placed from: a move of more than 2 px moves the frame, a change of more than
// 2 px in width or height replaces it and the window's bodies, smaller changes are measured against
// it, so slow drifts add up until they count. The covering is worked out from these accepted frames,
// and a piece keeps its body while it overlaps the stretch it stood for: it is moved or resized to
// fit, and left alone when nothing changed, which is most polls. A pet standing on a window whose
// frame moves is moved with it, velocity kept, so it rides a raised or dragged window instead of
// being left inside or above it.
//
// A platform's surface lies 9 px above the window's top edge row, just as the floor's lies 10 px
// above the line under the work area's last row: the feet drawn below the pet's body then end on
// the edge row, as they end on the work area's last row on the floor.
//
// When the world changes (the pet's world is rebuilt on new insets) every platform is taken out of
// the old world and the polling starts afresh in the new one. Answers to requests made before such
// a restart are dropped: their ids would name bodies of a world that is gone.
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
    // How far a platform's surface lies above the window's top edge row (see above).
    static constexpr double kSurfaceAboveEdge = physics::kFloorClearance - 1;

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

    // One uncovered stretch of a window's top edge, from `left` to `right` in overlay x.
    struct Piece {
        BodyId body = 0;
        double left = 0;
        double right = 0;
    };

    // The body of a window's leftmost piece, 0 when no part of its edge is a platform.
    BodyId platformOf(std::uint32_t windowId) const;
    // A window's pieces from left to right.
    std::vector<Piece> piecesOf(std::uint32_t windowId) const;
    // Bodies in the world, all windows together.
    std::size_t platformCount() const;

    // Reads a `get_visible_windows` answer. nullopt when it is no list; entries that are not a
    // window (not an object, an id that is no unsigned 32-bit integer, a coordinate that is no
    // finite number, a width or height that is not positive) are left out.
    static std::optional<std::vector<WindowRect>> parse(const nlohmann::json &value);

private:
    struct Platform {
        WindowRect accepted; // the rectangle the pieces were last placed from
        std::vector<Piece> pieces;
    };
    struct Stretch {
        double left = 0;
        double right = 0;
    };

    void poll();
    void startPolling();
    void stopResting();
    void answered(const std::vector<WindowRect> &windows);
    void apply(const std::vector<WindowRect> &windows);
    bool petStandsOn(const Platform &platform) const;
    static std::vector<Stretch> uncovered(const WindowRect &rect, std::span<const WindowRect> inFront);
    void lay(Platform &platform, const std::vector<Stretch> &stretches, Vec2 shift);
    void removePieces(Platform &platform);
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
