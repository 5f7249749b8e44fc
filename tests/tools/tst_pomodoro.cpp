// The work/break timer on a virtual clock: every state against every control and the end of a
// phase, the rounding of a pause, the restart of the tick, and what a real computer does to
// clocks (the time of day set back or forward, a suspend), then a long run of random presses
// with the timer's invariants checked after each step.
#include "PomodoroTimer.h"
#include "VirtualScheduler.h"

#include <QSignalSpy>
#include <QtTest>

#include <random>

using bk::VirtualScheduler;
using bk::tools::PomodoroTimer;
using Phase = PomodoroTimer::Phase;

namespace {

constexpr double kSecond = 1000;
constexpr double kHour = 3600 * kSecond;

QString phaseWord(Phase phase)
{
    switch (phase) {
    case Phase::Work:
        return QStringLiteral("work");
    case Phase::Break:
        return QStringLiteral("break");
    case Phase::Idle:
        break;
    }
    return QStringLiteral("idle");
}

struct Fixture {
    // "idle", "work running", "break paused", ...
    QString state() const
    {
        if (timer.phase() == Phase::Idle)
            return QStringLiteral("idle");
        return timer.phaseName() +
               (timer.isRunning() ? QStringLiteral(" running") : QStringLiteral(" paused"));
    }

    // Advances in tick-sized steps until a phase ends, at most `limitMs`; the ms it took, or -1.
    double untilPhaseEnd(double limitMs)
    {
        const qsizetype before = ended.size();
        for (double spent = 0; spent < limitMs;) {
            scheduler.advance(PomodoroTimer::tickMs);
            spent += PomodoroTimer::tickMs;
            if (ended.size() != before)
                return spent;
        }
        return -1;
    }

    VirtualScheduler scheduler;
    QStringList ended;
    PomodoroTimer timer{scheduler, [this](Phase phase) { ended << phaseWord(phase); }};
};

// Brings a fresh timer into `state`, 10.5 s into its phase where it has one (the shown time then
// ends in a half second, so a deadline re-armed from it differs from the old one). A break is
// reached by skipping a work phase, so it starts with one session counted.
void enter(Fixture &f, const QString &state)
{
    if (state == "idle")
        return;
    f.timer.start();
    if (state.startsWith("break"))
        f.timer.skip();
    f.scheduler.advance(10.5 * kSecond);
    if (state.endsWith("paused"))
        f.timer.pause();
    f.ended.clear();
}

void press(Fixture &f, const QString &control)
{
    if (control == "start")
        f.timer.start();
    else if (control == "pause")
        f.timer.pause();
    else if (control == "reset")
        f.timer.reset();
    else if (control == "skip")
        f.timer.skip();
    else if (control == "deadline") // a running phase runs out; anything else waits two hours
        f.untilPhaseEnd(2 * kHour);
    else
        QFAIL(qPrintable("unknown control " + control));
}

} // namespace

class PomodoroTest : public QObject {
    Q_OBJECT

private slots:
    void startsIdleAtFullLength()
    {
        Fixture f;
        QCOMPARE(f.state(), QString("idle"));
        QCOMPARE(f.timer.timeLeft(), 1500);
        QCOMPARE(f.timer.timeText(), QString("25:00"));
        QCOMPARE(f.timer.sessionsCompleted(), 0);
        QCOMPARE(f.scheduler.pendingTimers(), 0);
    }

    // Each state of the table against each control and the end of its phase: the state and time
    // shown after it, the sessions counted, the phase ends reported, and when the phase now ends
    // (ms from the press, -1 for a timer that does not count down).
    void stateTable_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("sessions");
        QTest::addColumn<QStringList>("ended");
        QTest::addColumn<double>("endsIn");

        const QStringList none;
        const QStringList work{"work"};
        const QStringList brk{"break"};
        const auto row = [](const char *from, const char *control) -> QTestData & {
            return QTest::addRow("%s, %s", from, control) << QString(from) << QString(control);
        };
        row("idle", "start") << "work running" << 1500 << 0 << none << 1500 * kSecond;
        row("idle", "pause") << "idle" << 1500 << 0 << none << -1.0;
        row("idle", "reset") << "idle" << 1500 << 0 << none << -1.0;
        row("idle", "skip") << "idle" << 1500 << 0 << none << -1.0;
        row("idle", "deadline") << "idle" << 1500 << 0 << none << -1.0;

        // Started again while running (the page never offers it): the deadline is set anew from
        // the 1490 s shown, half a second later than it was.
        row("work running", "start") << "work running" << 1490 << 0 << none << 1490 * kSecond;
        row("work running", "pause") << "work paused" << 1490 << 0 << none << -1.0;
        row("work running", "reset") << "idle" << 1500 << 0 << none << -1.0;
        row("work running", "skip") << "break running" << 300 << 1 << work << 300 * kSecond;
        row("work running", "deadline") << "break running" << 300 << 1 << work << 300 * kSecond;

        row("work paused", "start") << "work running" << 1490 << 0 << none << 1490 * kSecond;
        row("work paused", "pause") << "work paused" << 1490 << 0 << none << -1.0;
        row("work paused", "reset") << "idle" << 1500 << 0 << none << -1.0;
        row("work paused", "skip") << "break paused" << 300 << 1 << work << -1.0;
        row("work paused", "deadline") << "work paused" << 1490 << 0 << none << -1.0;

        row("break running", "start") << "break running" << 290 << 1 << none << 290 * kSecond;
        row("break running", "pause") << "break paused" << 290 << 1 << none << -1.0;
        row("break running", "reset") << "idle" << 1500 << 1 << none << -1.0;
        row("break running", "skip") << "work running" << 1500 << 1 << brk << 1500 * kSecond;
        row("break running", "deadline") << "work running" << 1500 << 1 << brk << 1500 * kSecond;

        row("break paused", "start") << "break running" << 290 << 1 << none << 290 * kSecond;
        row("break paused", "pause") << "break paused" << 290 << 1 << none << -1.0;
        row("break paused", "reset") << "idle" << 1500 << 1 << none << -1.0;
        row("break paused", "skip") << "work paused" << 1500 << 1 << brk << -1.0;
        row("break paused", "deadline") << "break paused" << 290 << 1 << none << -1.0;
    }

    void stateTable()
    {
        QFETCH(QString, from);
        QFETCH(QString, control);
        QFETCH(QString, to);
        QFETCH(int, shown);
        QFETCH(int, sessions);
        QFETCH(QStringList, ended);
        QFETCH(double, endsIn);

        Fixture f;
        enter(f, from);
        QCOMPARE(f.state(), from);
        press(f, control);
        QCOMPARE(f.state(), to);
        QCOMPARE(f.timer.timeLeft(), shown);
        QCOMPARE(f.timer.sessionsCompleted(), sessions);
        QCOMPARE(f.ended, ended);
        // The tick runs exactly while the timer counts down.
        QCOMPARE(f.scheduler.pendingTimers(), f.timer.isRunning() ? 1 : 0);

        f.ended.clear();
        if (endsIn < 0) {
            QCOMPARE(f.untilPhaseEnd(2 * kHour), -1.0);
            QCOMPARE(f.timer.timeLeft(), shown);
        } else {
            // Ends at the tick that reaches the deadline, not one tick before it.
            QCOMPARE(f.untilPhaseEnd(2 * kHour), endsIn);
            QCOMPARE(f.ended.size(), 1);
        }
    }

    // Each pause rounds what is left up to a whole second, so pausing and resuming within the
    // first second of a phase shows, and resumes, its full length however often it is done.
    void pauseRoundsUp_data()
    {
        QTest::addColumn<int>("runMs");
        QTest::addColumn<int>("cycles");
        QTest::addColumn<int>("shown");

        QTest::addRow("a millisecond") << 1 << 1 << 1500;
        QTest::addRow("999 ms") << 999 << 1 << 1500;
        QTest::addRow("a whole second") << 1000 << 1 << 1499;
        QTest::addRow("ten pauses of 900 ms") << 900 << 10 << 1500;
        QTest::addRow("ten pauses of 1001 ms") << 1001 << 10 << 1490;
    }

    void pauseRoundsUp()
    {
        QFETCH(int, runMs);
        QFETCH(int, cycles);
        QFETCH(int, shown);
        Fixture f;
        for (int i = 0; i < cycles; ++i) {
            f.timer.start();
            f.scheduler.advance(runMs);
            f.timer.pause();
        }
        QCOMPARE(f.timer.timeLeft(), shown);
        f.timer.start();
        QCOMPARE(f.untilPhaseEnd(2 * kHour), shown * kSecond);
    }

    // The first tick comes a full period after each start or change of phase, so a phase ends on
    // the tick that meets its deadline rather than up to a period after it.
    void theTickStartsAfreshWithEachChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<double>("untilChange");
        QTest::addColumn<double>("afterChange");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("state");

        // Resumed at 0.9 s with 1500 s to go: a second is gone at 1.9 s, a tick then.
        QTest::addRow("resumed") << "pause, start" << 900.0 << 1000.0 << 1499 << "work running";
        // Skipped at 0.1 s: the break ends at 300.1 s, a tick then.
        QTest::addRow("skipped") << "skip" << 100.0 << 300 * kSecond << 1500 << "work running";
    }

    void theTickStartsAfreshWithEachChange()
    {
        QFETCH(QString, change);
        QFETCH(double, untilChange);
        QFETCH(double, afterChange);
        QFETCH(int, shown);
        QFETCH(QString, state);
        Fixture f;
        f.timer.start();
        f.scheduler.advance(untilChange);
        for (const QString &control : change.split(", "))
            press(f, control);
        f.scheduler.advance(afterChange);
        QCOMPARE(f.state(), state);
        QCOMPARE(f.timer.timeLeft(), shown);
    }

    // A suspend counts: after a long one the next tick ends the phase it began in and starts the
    // next one in full from then, counting one session at most; a short one shortens the phase.
    void suspendCounts_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<double>("sleep");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("sessions");
        QTest::addColumn<QStringList>("ended");

        QTest::addRow("two hours in work")
            << "work running" << 2 * kHour << "break running" << 300 << 1 << QStringList{"work"};
        QTest::addRow("two hours in a break")
            << "break running" << 2 * kHour << "work running" << 1500 << 1 << QStringList{"break"};
        QTest::addRow("ten minutes in work")
            << "work running" << 600 * kSecond << "work running" << 890 << 0 << QStringList{};
        QTest::addRow("two hours paused")
            << "work paused" << 2 * kHour << "work paused" << 1490 << 0 << QStringList{};
    }

    void suspendCounts()
    {
        QFETCH(QString, from);
        QFETCH(double, sleep);
        QFETCH(QString, state);
        QFETCH(int, shown);
        QFETCH(int, sessions);
        QFETCH(QStringList, ended);
        Fixture f;
        enter(f, from);
        f.scheduler.suspend(sleep);
        // Timers stood still through the sleep: the first tick after it comes within a period.
        f.scheduler.advance(PomodoroTimer::tickMs);
        QCOMPARE(f.state(), state);
        QCOMPARE(f.timer.timeLeft(), shown);
        QCOMPARE(f.timer.sessionsCompleted(), sessions);
        QCOMPARE(f.ended, ended);
        if (!f.timer.isRunning())
            return;
        // The phase now running has its full length (or what is left of it) from this moment.
        f.ended.clear();
        const double left = f.untilPhaseEnd(2 * kHour);
        QVERIFY2(left > (shown - 1) * kSecond && left <= shown * kSecond, qPrintable(QString::number(left)));
    }

    // The time of day set back or forward moves no deadline: the countdown goes on at its pace,
    // shows no more than the phase's length and ends when it should.
    void wallClockChangesMoveNothing_data()
    {
        QTest::addColumn<double>("shift");
        QTest::addRow("an hour back") << -kHour;
        QTest::addRow("an hour forward") << kHour;
        QTest::addRow("a year back") << -365 * 24 * kHour;
    }

    void wallClockChangesMoveNothing()
    {
        QFETCH(double, shift);
        Fixture f;
        f.timer.start();
        f.scheduler.advance(100 * kSecond);
        QCOMPARE(f.timer.timeLeft(), 1400);
        f.scheduler.shiftWallClock(shift);
        f.scheduler.advance(10 * kSecond);
        QCOMPARE(f.timer.timeLeft(), 1390);
        QCOMPARE(f.state(), QString("work running"));
        QCOMPARE(f.untilPhaseEnd(2 * kHour), 1390 * kSecond);
        QCOMPARE(f.ended, QStringList{"work"});
    }

    void sessionsText_data()
    {
        QTest::addColumn<int>("sessions");
        QTest::addColumn<QString>("text");
        QTest::addRow("none") << 0 << "";
        QTest::addRow("one") << 1 << "1 session completed";
        QTest::addRow("two") << 2 << "2 sessions completed";
        QTest::addRow("eleven") << 11 << "11 sessions completed";
    }

    // Skipped work phases count like finished ones, and a reset keeps the count.
    void sessionsText()
    {
        QFETCH(int, sessions);
        QFETCH(QString, text);
        Fixture f;
        QSignalSpy changed(&f.timer, &PomodoroTimer::sessionsCompletedChanged);
        f.timer.start();
        for (int i = 0; i < sessions; ++i) {
            f.timer.skip(); // to the break, counted
            f.timer.skip(); // back to work
        }
        f.timer.reset();
        QCOMPARE(f.timer.sessionsCompleted(), sessions);
        QCOMPARE(f.timer.sessionsText(), text);
        QCOMPARE(changed.size(), sessions);
    }

    // Shorter phases for a test build of the program run the same way.
    void lengthsAreTheOwners()
    {
        VirtualScheduler scheduler;
        QStringList ended;
        PomodoroTimer timer(
            scheduler, [&](Phase phase) { ended << phaseWord(phase); }, 3, 2);
        QCOMPARE(timer.timeLeft(), 3);
        timer.start();
        scheduler.advance(3 * kSecond);
        QCOMPARE(ended, QStringList{"work"});
        QCOMPARE(timer.timeLeft(), 2);
        scheduler.advance(2 * kSecond);
        QCOMPARE(ended, (QStringList{"work", "break"}));
        QCOMPARE(timer.timeLeft(), 3);
        timer.reset();
        QCOMPARE(timer.timeText(), QString("00:03"));
    }

    // Presses in a random order, many a second, with the clock moving, jumping and sleeping in
    // between: after every step the timer is in a state of the table.
    void randomPressesKeepTheInvariants()
    {
        VirtualScheduler scheduler;
        int works = 0;
        int breaks = 0;
        bool handlerSawNextPhase = true;
        PomodoroTimer *self = nullptr;
        PomodoroTimer timer(scheduler, [&](Phase ended) {
            (ended == Phase::Work ? works : breaks) += 1;
            // The handler meets the timer already in the phase that follows the one that ended.
            handlerSawNextPhase &= self->phase() == (ended == Phase::Work ? Phase::Break : Phase::Work);
        });
        self = &timer;
        QSignalSpy phaseSignals(&timer, &PomodoroTimer::phaseChanged);
        QSignalSpy timeSignals(&timer, &PomodoroTimer::timeLeftChanged);

        std::mt19937 random(20240517);
        const auto draw = [&random](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        int sessionsBefore = 0;
        Phase phaseBefore = timer.phase();
        int timeBefore = timer.timeLeft();
        for (int step = 0; step < 20000; ++step) {
            const int r = draw(0, 99);
            if (r < 15)
                timer.start();
            else if (r < 30)
                timer.pause();
            else if (r < 36)
                timer.reset();
            else if (r < 50)
                timer.skip();
            else if (r < 85)
                scheduler.advance(draw(0, 400));
            else if (r < 93)
                scheduler.advance(draw(0, 1600) * kSecond);
            else if (r < 97)
                scheduler.suspend(draw(0, 4 * 3600) * kSecond);
            else
                scheduler.shiftWallClock(draw(-7200, 7200) * kSecond);

            const QByteArray where = QByteArray("step ") + QByteArray::number(step);
            const Phase phase = timer.phase();
            QVERIFY2(timer.timeLeft() >= 0 && timer.timeLeft() <= timer.lengthOf(phase), where);
            if (phase == Phase::Idle)
                QVERIFY2(!timer.isRunning() && timer.timeLeft() == 1500, where);
            // The tick runs exactly while the timer counts down.
            QVERIFY2(scheduler.pendingTimers() == (timer.isRunning() ? 1 : 0), where);
            QVERIFY2(timer.sessionsCompleted() == works && timer.sessionsCompleted() >= sessionsBefore,
                     where);
            QVERIFY2(handlerSawNextPhase, where);
            // What moved was told.
            QVERIFY2(phase == phaseBefore || !phaseSignals.isEmpty(), where);
            QVERIFY2(timer.timeLeft() == timeBefore || !timeSignals.isEmpty(), where);
            phaseSignals.clear();
            timeSignals.clear();
            sessionsBefore = timer.sessionsCompleted();
            phaseBefore = phase;
            timeBefore = timer.timeLeft();
        }
        // The run went through every part of the table.
        QVERIFY(works > 10 && breaks > 10);
    }
};

QTEST_GUILESS_MAIN(PomodoroTest)
#include "tst_pomodoro.moc"
