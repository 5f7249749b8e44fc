/*
 * Runs the countdown as a small state machine whose changes after construction all pass through
 * updating(), which compares the fields before and after and emits only the signals that apply.
 * While counting, m_deadline decides the time left and m_timeLeft is just the last figure shown;
 * otherwise the deadline is empty and m_timeLeft alone holds the remaining time. tick() refreshes
 * that figure until nothing is left, then hands over to endPhase(), the same route skip() takes.
 */
#include "PomodoroTimer.h"

#include "FormatTime.h"

#include <algorithm>
#include <cmath>

namespace bk::tools {

PomodoroTimer::PomodoroTimer(Scheduler &scheduler, PhaseEndHandler onPhaseEnd, int workSeconds,
                             int breakSeconds, QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_onPhaseEnd(std::move(onPhaseEnd)),
      m_workSeconds(std::max(workSeconds, 1)), m_breakSeconds(std::max(breakSeconds, 1)),
      m_timeLeft(m_workSeconds)
{}

QString PomodoroTimer::phaseName() const
{
    switch (m_phase) {
    case Phase::Work:
        return QStringLiteral("work");
    case Phase::Break:
        return QStringLiteral("break");
    case Phase::Idle:
        break;
    }
    return QStringLiteral("idle");
}

QString PomodoroTimer::timeText() const
{
    return formatTime(m_timeLeft);
}

QString PomodoroTimer::sessionsText() const
{
    if (m_sessions <= 0)
        return {};
    return m_sessions == 1 ? QStringLiteral("1 session completed")
                           : QStringLiteral("%1 sessions completed").arg(m_sessions);
}

template <typename Change> void PomodoroTimer::updating(Change change)
{
    // Signals wait until change() has finished and the tick is settled, so a slot never sees a
    // half-made change, such as a new phase with the old time.
    const Phase oldPhase = m_phase;
    const int oldTimeLeft = m_timeLeft;
    const bool oldRunning = m_running;
    const int oldSessions = m_sessions;
    change();
    if (m_running != oldRunning || m_phase != oldPhase) {
        // A fresh tick each time, so the first one comes a full period after the change.
        if (m_running && m_phase != Phase::Idle)
            m_tick = m_scheduler.every(tickMs, [this] { tick(); });
        else
            m_tick.cancel();
    }
    if (m_phase != oldPhase)
        emit phaseChanged();
    if (m_timeLeft != oldTimeLeft)
        emit timeLeftChanged();
    if (m_running != oldRunning)
        emit isRunningChanged();
    if (m_sessions != oldSessions)
        emit sessionsCompletedChanged();
}

qint64 PomodoroTimer::clockMs() const
{
    return std::llround(m_scheduler.steadyNow());
}

void PomodoroTimer::armDeadline(int seconds)
{
    m_deadline = clockMs() + qint64(seconds) * 1000;
}

int PomodoroTimer::secondsLeft() const
{
    if (!m_deadline)
        return m_timeLeft;
    const qint64 remainingMs = *m_deadline - clockMs();
    if (remainingMs <= 0)
        return 0;
    // Rounds up: 1 ms or 1000 ms left shows 1, 1001 ms shows 2, so 0 appears only once the
    // deadline is reached.
    return static_cast<int>((remainingMs + 999) / 1000);
}

void PomodoroTimer::start()
{
    updating([this] {
        if (m_phase == Phase::Idle) {
            m_phase = Phase::Work;
            m_timeLeft = m_workSeconds;
        }
        armDeadline(m_timeLeft);
        m_running = true;
    });
}

void PomodoroTimer::pause()
{
    if (!m_running)
        return;
    updating([this] {
        // Must be read before the deadline is cleared, since without one secondsLeft() just
        // returns the old m_timeLeft.
        m_timeLeft = secondsLeft();
        m_deadline.reset();
        m_running = false;
    });
}

void PomodoroTimer::reset()
{
    updating([this] {
        m_running = false;
        m_phase = Phase::Idle;
        m_timeLeft = m_workSeconds;
        m_deadline.reset();
    });
}

void PomodoroTimer::skip()
{
    if (m_phase == Phase::Idle)
        return;
    // A skipped work phase therefore counts as a completed session too.
    endPhase();
}

void PomodoroTimer::tick()
{
    if (!m_deadline)
        return;
    const int remaining = secondsLeft();
    if (remaining > 0) {
        // Ticks come several times a second, but timeLeftChanged goes out only when the whole
        // second differs.
        updating([this, remaining] { m_timeLeft = remaining; });
        return;
    }
    endPhase();
}

void PomodoroTimer::endPhase()
{
    // Copied first because the change below overwrites m_phase, and the handler needs the phase
    // that ended.
    const Phase ended = m_phase;
    updating([this, ended] {
        if (ended == Phase::Work) {
            ++m_sessions;
            m_phase = Phase::Break;
        } else {
            m_phase = Phase::Work;
        }
        // Needs the new m_phase, so it follows the branch above.
        m_timeLeft = lengthOf(m_phase);
        // The next phase counts from now, however late this tick came: a sleep through several
        // phases ends only the one it began in.
        if (m_running)
            armDeadline(m_timeLeft);
        else
            m_deadline.reset();
    });
    // Told last, so the handler meets a timer already in its next phase and may press any
    // control from there.
    if (m_onPhaseEnd)
        m_onPhaseEnd(ended);
}

} // namespace bk::tools
