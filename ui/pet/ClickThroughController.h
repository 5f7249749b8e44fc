#pragma once

#include "HitTest.h"
#include "HostCall.h"
#include "InputRegion.h"
#include "PointerWatch.h"
#include "Scheduler.h"

#include <QObject>
#include <QPointF>
#include <cstdint>
#include <functional>
#include <optional>

class QWindow;

namespace bk {

// Lets mouse input pass through the full-screen overlay to the applications beneath everywhere
// except over the views that take the pointer (the pet and its panels). While no menu or panel is
// open it polls the cursor every 50 ms and also tests every pointer move that reaches the overlay;
// both are needed, because while input passes through the overlay sees no moves, and only the
// poll can notice the cursor arriving over the pet. A point counts as interactive by the hit test
// it is given; pass-through is wanted everywhere else, and the host is told only when the wanted
// value differs from the last one sent. A send that fails is not repeated: the value it carried
// counts as sent. While a menu or panel is open the overlay takes all input and nothing is polled.
//
// Given a pointer watch, the poll rests while nothing can change its answer: once the cursor has
// been at the same place for kStillPollsToRest answers in a row, it slows to one poll a second
// until the watch reports a move, which polls at once and every 50 ms again. The slow poll stays
// because a pointer can also be moved without any device (a program warping it), which no watch
// sees. The watch is asked only while the cursor seems still (never for a moving pointer, whose
// moves would only wake the UI thread for nothing) and before the poll that may put the
// controller to rest, so no move can slip between the last answer and the rest. A resting cursor
// can still end up over the pet or off it when the scene moves under it: sceneChanged() tests the
// last known place again without asking the host.
//
// Where the platform keeps the overlay's input region itself (followInputRegion), the window
// system sends every click where it belongs and there is nothing to poll or switch: the
// controller then only tells the region whether the whole overlay takes input (a menu or panel
// is open, or the controller has stopped) or only the views that take the pointer.
class ClickThroughController : public QObject {
    Q_OBJECT

public:
    static constexpr int kPollMs = 50;
    static constexpr int kStillPollsToRest = 4;
    static constexpr int kRestingPollMs = 1000;
    using HitTester = std::function<HitResult(QPointF)>;

    // `hitTest` takes a point in overlay coordinates.
    ClickThroughController(HostCall &host, Scheduler &scheduler, HitTester hitTest,
                           QObject *parent = nullptr);
    // Ends like stop(): the overlay is left taking input.
    ~ClickThroughController() override;

    // Whether a menu or panel is open; the overlay root tells this at start and at every mode
    // change. Telling the value it already has changes nothing.
    void setMenuOpen(bool open);
    bool menuOpen() const { return m_menuOpen; }

    // Lets the poll rest while the pointer is still (see above); the watch must outlive the
    // controller. Call before start().
    void restWhileStill(PointerWatch *watch) { m_watch = watch; }
    // Leaves click-through to the platform's input region, which must outlive the controller.
    // Call before start().
    void followInputRegion(InputRegion *region) { m_region = region; }
    // The overlay's picture changed (a frame was drawn): what lies under a resting cursor may have.
    void sceneChanged();
    // Polling slowly, waiting for the pointer to move.
    bool resting() const { return m_resting; }

    // Begins in the state the open-menu flag gives. Later calls do nothing until stop().
    void start();
    // Stops polling and move handling; if pass-through could be on, it is switched off.
    void stop();
    bool running() const { return m_state != State::Stopped; }
    bool polling() const { return m_state == State::Polling; }
    // Only the views that take the pointer take input, by the platform's input region.
    bool followingRegion() const { return m_state == State::RegionKept; }

    // The pass-through value last sent (or attempted).
    bool lastSent() const { return m_lastSent; }

    // A pointer move that reached the overlay, in overlay coordinates. Ignored while a menu or
    // panel is open.
    Q_INVOKABLE void pointerMoved(QPointF point);
    // Feeds every mouse move that `window` receives (window coordinates are overlay coordinates)
    // to pointerMoved, without taking the event from the window.
    void followPointerIn(QWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class State { Stopped, MenuOpen, Polling, RegionKept };

    void enter();
    void leave();
    void pollCursor();
    void cursorAnswered(QPointF point);
    void watchForMove();
    void pointerMovedSomewhere();
    void rest();
    void wake();
    void decide(QPointF point);
    void send(bool ignore);

    HostCall &m_host;
    Scheduler &m_scheduler;
    HitTester m_hitTest;
    InputRegion *m_region = nullptr;
    State m_state = State::Stopped;
    bool m_menuOpen = false;
    bool m_lastSent = false;
    // Counts entries into polling; a cursor answer is used only within the polling spell that
    // asked for it.
    std::uint64_t m_spell = 0;
    TimerHandle m_poll;

    PointerWatch *m_watch = nullptr;
    bool m_watching = false;
    // The watch saw a move since the last cursor answer.
    bool m_moveReported = false;
    bool m_resting = false;
    int m_stillPolls = 0;
    std::optional<QPointF> m_lastCursor;
};

} // namespace bk
