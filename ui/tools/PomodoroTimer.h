#pragma once

#include "Scheduler.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace bk::tools {

// A work/break countdown: work, then a break, then work again for as long as it runs, driven by
// the quick menu's Pomodoro page. While it runs, the end of the phase is a deadline on the
// scheduler's steady clock and a 250 ms tick compares the clock with it, so a late or missed tick
// never slows the countdown, a change of the time of day neither freezes nor hurries it, and a
// suspended computer still counts. A tick that finds the deadline long gone (after a sleep) ends
// that one phase and starts the next in full from that moment: missed phases are not made up.
// The tick runs only while counting and starts afresh with every change of running or phase.
// The owner learns of each phase end (by time or by skip) through the handler it gives.
class PomodoroTimer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The pomodoro timer is created by the overlay root")
    // "idle", "work" or "break".
    Q_PROPERTY(QString phase READ phaseName NOTIFY phaseChanged)
    // Whole seconds, as the display shows them.
    Q_PROPERTY(int timeLeft READ timeLeft NOTIFY timeLeftChanged)
    // `timeLeft` as minutes:seconds, "25:00".
    Q_PROPERTY(QString timeText READ timeText NOTIFY timeLeftChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(int sessionsCompleted READ sessionsCompleted NOTIFY sessionsCompletedChanged)
    // "1 session completed", "2 sessions completed"; empty before the first.
    Q_PROPERTY(QString sessionsText READ sessionsText NOTIFY sessionsCompletedChanged)

public:
    enum class Phase { Idle, Work, Break };
    // Called once per phase end with the phase that ended, once the timer is in the next one.
    using PhaseEndHandler = std::function<void(Phase ended)>;

    static constexpr int defaultWorkSeconds = 25 * 60;
    static constexpr int defaultBreakSeconds = 5 * 60;
    static constexpr int tickMs = 250;

    // Lengths below one second count as one second.
    PomodoroTimer(Scheduler &scheduler, PhaseEndHandler onPhaseEnd, int workSeconds = defaultWorkSeconds,
                  int breakSeconds = defaultBreakSeconds, QObject *parent = nullptr);

    Phase phase() const { return m_phase; }
    QString phaseName() const;
    int timeLeft() const { return m_timeLeft; }
    QString timeText() const;
    bool isRunning() const { return m_running; }
    int sessionsCompleted() const { return m_sessions; }
    QString sessionsText() const;
    int workSeconds() const { return m_workSeconds; }
    int breakSeconds() const { return m_breakSeconds; }
    // The full length of `phase`; idle shows the work length.
    int lengthOf(Phase phase) const { return phase == Phase::Break ? m_breakSeconds : m_workSeconds; }

    // From idle, counts a work phase from its full length; paused, counts on from the time shown.
    Q_INVOKABLE void start();
    // Freezes the time shown, rounded up to a whole second; only while counting.
    Q_INVOKABLE void pause();
    // Back to idle with a full work phase shown; the completed sessions stay counted.
    Q_INVOKABLE void reset();
    // Ends the current phase now, as if its time were up, keeping it running or paused as it
    // was; nothing happens in idle.
    Q_INVOKABLE void skip();

signals:
    void phaseChanged();
    void timeLeftChanged();
    void isRunningChanged();
    void sessionsCompletedChanged();

private:
    void tick();
    // Leaves the current phase for the next one at full length, then tells the handler.
    void endPhase();
    // Whole seconds until the deadline, rounded up, never below 0.
    int secondsLeft() const;
    void armDeadline(int seconds);
    // The steady clock in whole ms: deadlines are whole ms too, so a phase started and read back
    // at once shows its full length, with no rounding error to push it a second up.
    qint64 clockMs() const;
    // Runs `change`, then signals what moved and starts or stops the tick when running or the
    // phase moved.
    template <typename Change> void updating(Change change);

    Scheduler &m_scheduler;
    PhaseEndHandler m_onPhaseEnd;
    int m_workSeconds;
    int m_breakSeconds;
    Phase m_phase = Phase::Idle;
    int m_timeLeft;
    bool m_running = false;
    int m_sessions = 0;
    // Steady-clock ms at which the phase ends; set only while counting.
    std::optional<qint64> m_deadline;
    TimerHandle m_tick;
};

} // namespace bk::tools
