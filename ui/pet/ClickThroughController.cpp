/*
 * A running controller changes state by leave() and then enter(): the first undoes what the old
 * state set up, the second sets up the next. While polling, a timer asks the host for the cursor,
 * and the answer goes through cursorAnswered() to decide(), which calls send() when the wanted
 * pass-through changes. Pointer moves and scene changes join that path at decide(). Answers arrive
 * later, so each carries the m_spell it was asked under and is dropped once that has moved on.
 */
#include "ClickThroughController.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWindow>
#include <cmath>

namespace bk {

namespace {

// Accepts exactly two finite numbers, such as [12.5, 40]. For anything else pollCursor() drops the
// answer, so the last cursor and the still count stay as they were.
std::optional<QPointF> parseCursor(const nlohmann::json &value)
{
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number())
        return std::nullopt;
    const double x = value[0].get<double>();
    const double y = value[1].get<double>();
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return QPointF(x, y);
}

} // namespace

ClickThroughController::ClickThroughController(HostCall &host, Scheduler &scheduler, HitTester hitTest,
                                               QObject *parent)
    : QObject(parent), m_host(host), m_scheduler(scheduler), m_hitTest(std::move(hitTest))
{}

ClickThroughController::~ClickThroughController()
{
    stop();
}

void ClickThroughController::setMenuOpen(bool open)
{
    if (open == m_menuOpen)
        return;
    m_menuOpen = open;
    if (m_state == State::Stopped)
        return;
    // Both calls read the old m_state: leave() to know what to undo, enter() to avoid repeating
    // what leave() has just sent.
    leave();
    enter();
}

void ClickThroughController::start()
{
    if (m_state != State::Stopped)
        return;
    enter();
}

void ClickThroughController::stop()
{
    if (m_state == State::Stopped)
        return;
    leave();
    m_state = State::Stopped;
}

void ClickThroughController::enter()
{
    if (m_region) {
        // Coming from following the region, leave() has just made the overlay take everything.
        if (!(m_menuOpen && m_state == State::RegionKept))
            m_region->setTakesAllInput(m_menuOpen);
        m_state = m_menuOpen ? State::MenuOpen : State::RegionKept;
        return;
    }
    if (m_menuOpen) {
        // Coming from polling, leave() has just sent false; once is enough.
        if (m_state != State::Polling)
            send(false);
        m_state = State::MenuOpen;
        return;
    }
    m_state = State::Polling;
    ++m_spell;
    // Matches an overlay that takes input, so the first point off the interactive views makes
    // decide() send true.
    m_lastSent = false;
    m_stillPolls = 0;
    m_moveReported = false;
    m_lastCursor.reset();
    m_poll = m_scheduler.every(kPollMs, [this] { pollCursor(); });
}

void ClickThroughController::leave()
{
    if (m_state == State::RegionKept)
        m_region->setTakesAllInput(true);
    if (m_state != State::Polling)
        return;
    m_poll.cancel();
    if (m_watching)
        m_watch->cancel();
    m_watching = false;
    m_resting = false;
    // The watch callback checks only the spell, not the state, so this is what silences a report
    // arriving after polling has ended.
    ++m_spell;
    send(false);
}

void ClickThroughController::pointerMoved(QPointF point)
{
    if (m_state == State::Polling)
        decide(point);
}

void ClickThroughController::followPointerIn(QWindow *window)
{
    if (window)
        window->installEventFilter(this);
}

bool ClickThroughController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove)
        pointerMoved(static_cast<QMouseEvent *>(event)->position());
    return QObject::eventFilter(watched, event);
}

void ClickThroughController::sceneChanged()
{
    // At the fast rate the next poll tests the scene soon enough, so only a resting cursor needs
    // this.
    if (m_state == State::Polling && m_resting && m_lastCursor)
        decide(*m_lastCursor);
}

void ClickThroughController::pollCursor()
{
    if (m_watch && m_stillPolls > 0 && !m_watching)
        watchForMove();
    const std::uint64_t spell = m_spell;
    m_host.call(QStringLiteral("get_cursor_position"), nlohmann::json::object(), this,
                [this, spell](const HostResult &result) {
                    if (spell != m_spell || m_state != State::Polling || !result.ok)
                        return;
                    if (const auto point = parseCursor(result.value))
                        cursorAnswered(*point);
                });
}

void ClickThroughController::cursorAnswered(QPointF point)
{
    // The first answer has no predecessor and counts as moved, so resting takes five equal
    // answers: the count runs 0, 1, 2, 3, 4. A reported move also breaks the run, even if the
    // pointer came back to the same place.
    const bool still = m_lastCursor == point && !m_moveReported;
    m_stillPolls = still ? m_stillPolls + 1 : 0;
    m_moveReported = false;
    m_lastCursor = point;
    decide(point);
    if (m_state != State::Polling || !m_watch)
        return;
    // The slow poll also gets here when it finds the cursor elsewhere without a reported move.
    // Resting below requires a pending watch, since otherwise no move could end it early.
    if (!still && m_resting)
        wake(); // a late answer to a poll sent before the rest
    else if (!m_resting && m_watching && m_stillPolls >= kStillPollsToRest)
        rest();
}

void ClickThroughController::watchForMove()
{
    // Set before the request, so that a callback run at once can still clear it.
    m_watching = true;
    const std::uint64_t spell = m_spell;
    m_watch->notifyNextMove([this, spell] {
        if (spell == m_spell)
            pointerMovedSomewhere();
    });
}

void ClickThroughController::pointerMovedSomewhere()
{
    m_watching = false;
    m_moveReported = true;
    m_stillPolls = 0;
    if (m_resting)
        wake();
}

void ClickThroughController::rest()
{
    m_resting = true;
    m_poll = m_scheduler.every(kRestingPollMs, [this] { pollCursor(); });
}

void ClickThroughController::wake()
{
    m_resting = false;
    m_stillPolls = 0;
    m_poll = m_scheduler.every(kPollMs, [this] { pollCursor(); });
    // Asks now instead of waiting out the first 50 ms of the new timer.
    pollCursor();
}

void ClickThroughController::decide(QPointF point)
{
    const bool wanted = !m_hitTest(point).interactive;
    if (wanted != m_lastSent)
        send(wanted);
}

void ClickThroughController::send(bool ignore)
{
    m_lastSent = ignore;
    // The answer matters to no one (a failure is not retried), so the call needs no context and
    // can go out from the destructor too.
    m_host.call(QStringLiteral("set_ignore_cursor"), nlohmann::json{{"ignore", ignore}}, nullptr,
                [](const HostResult &) {});
}

} // namespace bk
