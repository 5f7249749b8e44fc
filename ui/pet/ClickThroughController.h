#pragma once

#include "HitTest.h"
#include "HostCall.h"
#include "Scheduler.h"

#include <QObject>
#include <QPointF>
#include <cstdint>
#include <functional>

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
class ClickThroughController : public QObject {
    Q_OBJECT

public:
    static constexpr int kPollMs = 50;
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

    // Begins in the state the open-menu flag gives. Later calls do nothing until stop().
    void start();
    // Stops polling and move handling; if pass-through could be on, it is switched off.
    void stop();
    bool running() const { return m_state != State::Stopped; }
    bool polling() const { return m_state == State::Polling; }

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
    enum class State { Stopped, MenuOpen, Polling };

    void enter();
    void leave();
    void pollCursor();
    void decide(QPointF point);
    void send(bool ignore);

    HostCall &m_host;
    Scheduler &m_scheduler;
    HitTester m_hitTest;
    State m_state = State::Stopped;
    bool m_menuOpen = false;
    bool m_lastSent = false;
    // Counts entries into polling; a cursor answer is used only within the polling spell that
    // asked for it.
    std::uint64_t m_spell = 0;
    TimerHandle m_poll;
};

} // namespace bk
