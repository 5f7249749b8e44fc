/*
 * Checks the timer and frame rules on the virtual clock, where results are exact, and then on the
 * Qt scheduler in real time. On the virtual clock, time moves when a test advances it, and
 * callbacks log the instant they run at, counted from a fixed start. A TimerHandle owns its timer
 * or subscription: dropping, overwriting or cancelling it ends the callbacks, so tests hold on to
 * handles for as long as they want runs. The real-time tests wait on conditions with a limit, and
 * prove that something did not happen by letting a later timer fire first.
 */
#include "FrameGate.h"
#include "QtScheduler.h"
#include "VirtualScheduler.h"

#include <QDateTime>
#include <QFile>
#include <QtTest>
#include <memory>
#include <optional>
#include <vector>

using bk::FrameGate;
using bk::QtScheduler;
using bk::TimerHandle;
using bk::VirtualScheduler;

namespace {

// Not zero, so that an absolute time mistaken for an elapsed one shows up: 1000100 in a log
// instead of 100.
constexpr double epoch = 1'000'000.0;

// Records "name@t" for every callback, t in ms since the scheduler's epoch.
struct Log {
    VirtualScheduler &scheduler;
    QStringList entries;
    // The callback keeps a pointer to this Log, so the Log must stay where it is while its timers
    // can run. The time is read when the callback runs, not when it is made.
    std::function<void()> record(const QString &name)
    {
        return [this, name] { entries << QStringLiteral("%1@%2").arg(name).arg(scheduler.now() - epoch); };
    }
};

} // namespace

class TestScheduler : public QObject {
    Q_OBJECT
private slots:
    void timerOrder_data();
    void timerOrder();
    void repeatingTimerKeepsItsPhase();
    void clockDuringCallbackIsTheDeadline();
    void cancellation_data();
    void cancellation();
    void callbacksChangeTimersWhileRunning();
    void pendingTimersCountsWhatIsLeft();
    void handlesOutliveTheScheduler();

    void framesOnlyWhileSubscribed();
    void frameTimestampsFollowTheInterval();
    void advanceFramesStepsFrameByFrame();
    void frameCallbacksChangeSubscriptions();
    void timersRunBeforeAFrameDueAtTheSameInstant();
    void frameGateHoldsBackOnlyFrames();
    void clockChanges_data();
    void clockChanges();

    void qtTimersFire();
    void qtSteadyClockCountsFromBoot();
    void qtRepeatingTimerStopsWhenCancelledFromInside();
    void qtCancelledTimerNeverFires();
    void qtFramesRunOnlyWhileSubscribed();
    void qtHandlesOutliveTheScheduler();
};

// Each timer is "name ms" (one-shot) or "name *ms" (repeating); all start at the epoch.
void TestScheduler::timerOrder_data()
{
    QTest::addColumn<QStringList>("timers");
    QTest::addColumn<double>("advance");
    QTest::addColumn<QStringList>("expected");

    QTest::addRow("one-shot runs once") << QStringList{"a 100"} << 1000.0 << QStringList{"a@100"};
    QTest::addRow("not yet due") << QStringList{"a 100"} << 99.0 << QStringList{};
    QTest::addRow("due exactly at the end") << QStringList{"a 100"} << 100.0 << QStringList{"a@100"};
    QTest::addRow("repeating runs every period")
        << QStringList{"a *100"} << 350.0 << QStringList{"a@100", "a@200", "a@300"};
    // The timer made second is due first and must run first, each at its own deadline.
    QTest::addRow("deadline order beats creation order")
        << QStringList{"a 200", "b 100"} << 300.0 << QStringList{"b@100", "a@200"};
    QTest::addRow("ties run in creation order")
        << QStringList{"b 50", "a 50", "c *50"} << 100.0 << QStringList{"b@50", "a@50", "c@50", "c@100"};
    // Ties go by when a timer was created, not when it was last armed. r is armed again at 50,
    // after o was created, and still runs first at 100.
    QTest::addRow("re-armed timer still goes first on a tie with a newer one")
        << QStringList{"r *50", "o 100"} << 100.0 << QStringList{"r@50", "r@100", "o@100"};
    QTest::addRow("zero delay runs on the next advance") << QStringList{"a 0"} << 0.0 << QStringList{"a@0"};
    QTest::addRow("negative delay counts as zero") << QStringList{"a -5"} << 0.0 << QStringList{"a@0"};
    // A period of 0 is raised to 1 ms. Left at 0, the timer would be due again at the same instant
    // and the advance could not get past it.
    QTest::addRow("zero period repeats every millisecond")
        << QStringList{"a *0"} << 3.0 << QStringList{"a@1", "a@2", "a@3"};
}

void TestScheduler::timerOrder()
{
    QFETCH(QStringList, timers);
    QFETCH(double, advance);
    QFETCH(QStringList, expected);

    VirtualScheduler scheduler(epoch);
    Log log{scheduler, {}};
    // Keeps the handles until the end of the test; a handle dropped inside the loop would cancel
    // its timer at once.
    std::vector<TimerHandle> handles;
    for (const QString &spec : timers) {
        const QStringList parts = spec.split(' ');
        const bool repeating = parts[1].startsWith('*');
        // Takes the star off before parsing: "*100" gives 100, and "-5" keeps its sign to reach
        // the scheduler as a negative delay.
        const int ms = QString(parts[1]).remove('*').toInt();
        handles.push_back(repeating ? scheduler.every(ms, log.record(parts[0]))
                                    : scheduler.after(ms, log.record(parts[0])));
    }
    scheduler.advance(advance);
    QCOMPARE(log.entries, expected);
    // The clock ends where the advance ends, not at the last deadline: 350 in the repeating row,
    // whose last run is at 300.
    QCOMPARE(scheduler.now(), epoch + advance);
}

void TestScheduler::repeatingTimerKeepsItsPhase()
{
    // Advancing in uneven steps that never land on a deadline must not drift the period.
    VirtualScheduler scheduler(epoch);
    Log log{scheduler, {}};
    auto handle = scheduler.every(30, log.record("t"));
    // Twenty steps of 7 make 140 ms. The deadline at 30 falls inside the step from 28 to 35;
    // counting the next period from the end of that step would give 65 instead of 60. The run due
    // at 150 is out of reach.
    for (int i = 0; i < 20; ++i)
        scheduler.advance(7);
    QCOMPARE(log.entries, (QStringList{"t@30", "t@60", "t@90", "t@120"}));
}

void TestScheduler::clockDuringCallbackIsTheDeadline()
{
    // A timer started from a callback counts from that callback's deadline, not from the end of
    // the advance, and runs within the same advance when it falls due.
    VirtualScheduler scheduler(epoch);
    Log log{scheduler, {}};
    // Declared outside the callback, because a handle local to it would cancel the inner timer on
    // return. Counted from the outer deadline the inner one is due at 100 + 50 = 150; counted from
    // the end of the advance it would be due at 1050 and not run here.
    TimerHandle inner;
    auto outer = scheduler.after(100, [&] { inner = scheduler.after(50, log.record("inner")); });
    scheduler.advance(1000);
    QCOMPARE(log.entries, QStringList{"inner@150"});
}

void TestScheduler::cancellation_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("cancel()") << "cancel";
    QTest::addRow("handle destroyed") << "destroy";
    QTest::addRow("handle overwritten") << "assign";
    QTest::addRow("handle moved, then the new one destroyed") << "move";
}

void TestScheduler::cancellation()
{
    QFETCH(QString, how);
    VirtualScheduler scheduler(epoch);
    int oneShot = 0;
    int repeating = 0;
    // Wrapped in optionals so that the handles can be destroyed in the middle of the test with
    // reset().
    auto a = std::make_optional(scheduler.after(200, [&] { ++oneShot; }));
    auto b = std::make_optional(scheduler.every(100, [&] { ++repeating; }));
    // At 150 the repeating timer has run once, at 100, and the one-shot due at 200 is still
    // waiting. From here neither may run again, whichever way it is cancelled.
    scheduler.advance(150);
    QCOMPARE(repeating, 1);

    if (how == "cancel") {
        a->cancel();
        b->cancel();
        QVERIFY(!a->active());
    } else if (how == "destroy") {
        a.reset();
        b.reset();
    } else if (how == "assign") {
        *a = TimerHandle();
        *b = scheduler.after(10'000, [] {});
    } else {
        // These two live to the end of this branch, and leaving it is what cancels the timers.
        TimerHandle movedA = std::move(*a);
        TimerHandle movedB = std::move(*b);
        QVERIFY(!a->active());
        QVERIFY(movedA.active());
        // Emptied handles cancel nothing: the timers now belong to the moved-to handles.
        a.reset();
        b.reset();
        QCOMPARE(scheduler.pendingTimers(), 2);
    }
    scheduler.advance(1000);
    QCOMPARE(oneShot, 0);
    QCOMPARE(repeating, 1);
    // Overwriting leaves one timer, the replacement due 10 s after it was started, far past the
    // clock's 1150 here.
    QCOMPARE(scheduler.pendingTimers(), how == "assign" ? 1 : 0);
}

void TestScheduler::callbacksChangeTimersWhileRunning()
{
    VirtualScheduler scheduler(epoch);
    Log log{scheduler, {}};
    // The callback refers to these by name, so they must exist before it is made. It does not run
    // inside every(), so self is already assigned when it first does.
    TimerHandle self;
    TimerHandle victim;
    TimerHandle late;
    int selfRuns = 0;
    // Cancels itself on its second run, cancels the victim due at the same instant, and starts a
    // timer that is already due.
    self = scheduler.every(10, [&] {
        ++selfRuns;
        // At 20 both self and victim are due, and self goes first as the older one. The victim
        // must then be skipped although its deadline has come, while late, with a delay of 0,
        // still runs at 20 within this advance.
        if (selfRuns == 2) {
            // Cancelling a timer from its own callback must not destroy the callback while it
            // runs: the lines below still use its captures.
            self.cancel();
            victim.cancel();
            late = scheduler.after(0, log.record("late"));
        }
    });
    victim = scheduler.after(20, log.record("victim"));
    scheduler.advance(100);
    QCOMPARE(selfRuns, 2);
    QCOMPARE(log.entries, QStringList{"late@20"});
    QCOMPARE(scheduler.pendingTimers(), 0);

    // A one-shot destroying its own handle from inside its callback.
    auto holder = std::make_unique<TimerHandle>();
    bool ran = false;
    *holder = scheduler.after(5, [&] {
        // The handle is gone after this line, yet the callback has to live on for the write to
        // ran.
        holder.reset();
        ran = true;
    });
    scheduler.advance(5);
    QVERIFY(ran);
    QVERIFY(!holder);
}

void TestScheduler::pendingTimersCountsWhatIsLeft()
{
    VirtualScheduler scheduler(epoch);
    auto a = scheduler.after(10, [] {});
    auto b = scheduler.every(10, [] {});
    auto c = scheduler.after(30, [] {});
    QCOMPARE(scheduler.pendingTimers(), 3);
    // At 10 the one-shot has run and is no longer counted. The repeating timer is armed again and
    // the one due at 30 still waits, which leaves 2.
    scheduler.advance(10);
    QCOMPARE(scheduler.pendingTimers(), 2);
    c.cancel();
    QCOMPARE(scheduler.pendingTimers(), 1);
    a.cancel(); // already run: nothing to cancel
    QCOMPARE(scheduler.pendingTimers(), 1);
}

void TestScheduler::handlesOutliveTheScheduler()
{
    // Declared outside the block, so these handles are still there when the scheduler is gone.
    TimerHandle timer;
    TimerHandle frame;
    TimerHandle owner;
    {
        VirtualScheduler scheduler(epoch);
        timer = scheduler.every(10, [] {});
        frame = scheduler.onFrame([](double) {});
        // This callback is the last owner of another timer's handle, so tearing the scheduler
        // down cancels a timer from inside the teardown.
        auto other = std::make_shared<TimerHandle>(scheduler.after(50, [] {}));
        // At the end of the block the local pointer goes before the scheduler, so by the time of
        // the teardown the callback holds the last copy.
        owner = scheduler.after(60, [other] {});
    }
    // Cancelling and overwriting must now do nothing, and must not reach for the destroyed
    // scheduler.
    timer.cancel();
    frame = TimerHandle();
    owner = TimerHandle();
    QVERIFY(!timer.active());
}

void TestScheduler::framesOnlyWhileSubscribed()
{
    VirtualScheduler scheduler(epoch);
    // Time passes with nobody subscribed, so frames counted from the start rather than from the
    // subscription would show up below.
    scheduler.advance(1000);
    QVector<double> stamps;
    {
        auto subscription = scheduler.onFrame([&](double t) { stamps << t; });
        QCOMPARE(scheduler.frameSubscribers(), 1);
        scheduler.advance(1000);
    }
    // The default interval is 1000 / 60 ms, so 60 frames fit into one second. The last falls due
    // exactly at the end of the advance and still counts.
    QCOMPARE(stamps.size(), 60);
    // The first frame is one interval after subscribing, not at a frame that fell while nobody
    // listened.
    QCOMPARE(stamps.first(), 1000.0 + 1000.0 / 60.0);
    QCOMPARE(scheduler.frameSubscribers(), 0);
    scheduler.advance(1000);
    QCOMPARE(stamps.size(), 60);
}

void TestScheduler::frameTimestampsFollowTheInterval()
{
    VirtualScheduler scheduler(epoch);
    scheduler.setFrameInterval(10);
    QVector<double> stamps;
    QVector<double> clock;
    auto subscription = scheduler.onFrame([&](double t) {
        stamps << t;
        clock << scheduler.now() - epoch;
    });
    // Frames fall at 10, 20 and 30, and the next is already set for 40 when the advance ends at
    // 35.
    scheduler.advance(35);
    QCOMPARE(stamps, (QVector<double>{10, 20, 30}));
    // During a frame the clock stands at the time stamp the callback is given, not at the end of
    // the advance.
    QCOMPARE(clock, stamps);
    QCOMPARE(scheduler.now(), epoch + 35);
    // A new interval applies after the frame already due.
    scheduler.setFrameInterval(25);
    // Runs from 35 to 75: the frame at 40 keeps its old place, the next comes 25 later at 65, and
    // the one after that, at 90, is out of reach.
    scheduler.advance(40);
    QCOMPARE(stamps, (QVector<double>{10, 20, 30, 40, 65}));
}

void TestScheduler::advanceFramesStepsFrameByFrame()
{
    VirtualScheduler scheduler(epoch);
    scheduler.setFrameInterval(16);
    scheduler.advanceFrames(2); // nobody subscribed: time still moves
    QCOMPARE(scheduler.now(), epoch + 32);

    // Puts the clock at 37, so the first frame after subscribing is due at 37 + 16 = 53.
    scheduler.advance(5);
    int frames = 0;
    auto subscription = scheduler.onFrame([&](double) { ++frames; });
    scheduler.advance(4);
    // Starts at 41, between frames. The first step goes only as far as the frame due at 53, then
    // come 69 and 85, which is 37 + 48; three full intervals from 41 would end at 89.
    scheduler.advanceFrames(3);
    QCOMPARE(frames, 3);
    QCOMPARE(scheduler.now(), epoch + 37 + 48);
}

void TestScheduler::frameCallbacksChangeSubscriptions()
{
    VirtualScheduler scheduler(epoch);
    scheduler.setFrameInterval(10);
    QStringList log;
    TimerHandle a;
    TimerHandle b;
    TimerHandle c;
    TimerHandle added;
    a = scheduler.onFrame([&](double t) {
        log << QStringLiteral("a@%1").arg(t);
        // Changes the list of subscribers while the frame at 20 is being handed out. b must be
        // skipped although its turn was still to come, and c must still get its turn.
        if (t == 20) {
            a.cancel(); // itself
            b.cancel(); // a later subscriber in the same frame
            added = scheduler.onFrame([&](double u) { log << QStringLiteral("added@%1").arg(u); });
        }
    });
    b = scheduler.onFrame([&](double t) { log << QStringLiteral("b@%1").arg(t); });
    c = scheduler.onFrame([&](double t) { log << QStringLiteral("c@%1").arg(t); });
    scheduler.advance(30);
    // The subscription added during frame 20 starts with frame 30.
    QCOMPARE(log, (QStringList{"a@10", "b@10", "c@10", "a@20", "c@20", "c@30", "added@30"}));
    // What remains is c and the subscription added during the frame.
    QCOMPARE(scheduler.frameSubscribers(), 2);
}

// Closed, the gate passes no frame at all, to subscriptions old or new, while timers run on;
// opened, it passes frames to every subscription still held, and to none cancelled meanwhile.
void TestScheduler::frameGateHoldsBackOnlyFrames()
{
    VirtualScheduler scheduler(epoch);
    scheduler.setFrameInterval(10);
    QStringList log;
    // Held by pointer so that the gate can be destroyed before the scheduler and before the
    // handles it gave out.
    auto gate = std::make_unique<FrameGate>(scheduler);
    const auto logFrame = [&](const char *name) {
        return [&log, name](double t) { log << QStringLiteral("%1@%2").arg(name).arg(t); };
    };
    TimerHandle kept = gate->onFrame(logFrame("kept"));
    TimerHandle dropped = gate->onFrame(logFrame("dropped"));
    // Declared apart from its assignment, since the callback cancels it by name.
    TimerHandle once;
    once = gate->onFrame([&](double t) {
        log << QStringLiteral("once@%1").arg(t);
        once.cancel();
    });
    TimerHandle timer =
        gate->every(15, [&] { log << QStringLiteral("timer@%1").arg(scheduler.now() - epoch); });
    scheduler.advance(10);
    // The scheduler sees the gate's subscriptions one by one: three were made, and one cancelled
    // itself in the frame at 10.
    QCOMPARE(scheduler.frameSubscribers(), 2);

    gate->setOpen(false);
    QCOMPARE(scheduler.frameSubscribers(), 0);
    // Cancelled while the gate is closed, so opening it again must not bring this one back.
    dropped.cancel();
    TimerHandle late = gate->onFrame(logFrame("late"));
    // Goes from 10 to 40 with the gate closed: the timer runs at 15 and 30, and no frame comes.
    scheduler.advance(30);
    QCOMPARE(scheduler.frameSubscribers(), 0);

    gate->setOpen(true);
    QCOMPARE(scheduler.frameSubscribers(), 2);
    // The gate opened at 40, so the next frame is one interval later, at 50, with the timer's run
    // at 45 before it. The older subscription is served first.
    scheduler.advance(10);
    QCOMPARE(log, (QStringList{"kept@10", "dropped@10", "once@10", "timer@15", "timer@30", "timer@45",
                               "kept@50", "late@50"}));

    // The gate's end ends its frames; a handle kept longer cancels nothing.
    gate.reset();
    QCOMPARE(scheduler.frameSubscribers(), 0);
    kept.cancel();
}

void TestScheduler::timersRunBeforeAFrameDueAtTheSameInstant()
{
    VirtualScheduler scheduler(epoch);
    scheduler.setFrameInterval(10);
    QStringList log;
    TimerHandle frames = scheduler.onFrame([&](double t) { log << QStringLiteral("frame@%1").arg(t); });
    // Dropping the subscription at 20 means no frame at 20 or after.
    TimerHandle stop = scheduler.after(20, [&] {
        log << "stop";
        frames.cancel();
    });
    scheduler.advance(50);
    QCOMPARE(log, (QStringList{"frame@10", "stop"}));
}

// Steps are "advance N", "shift N" (the time of day set N ms later) and "suspend N"; a one-shot
// timer is due at 150 ms on the timer clock.
void TestScheduler::clockChanges_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<double>("wall");
    QTest::addColumn<double>("steady");
    QTest::addColumn<QStringList>("log");

    // Both clocks run 200 ms, and the shift moves the time of day alone. The timer runs after 150
    // ms whatever the shift: 150 - 3600000 = -3599850 on the wall clock.
    QTest::addRow("time of day set back") << QStringList{"advance 100", "shift -3600000", "advance 100"}
                                          << -3599800.0 << 200.0 << QStringList{"a@-3599850"};
    QTest::addRow("time of day set forward") << QStringList{"advance 100", "shift 3600000", "advance 100"}
                                             << 3600200.0 << 200.0 << QStringList{"a@3600150"};
    // A suspend moves both clocks that are compared here but uses up none of the timer's wait.
    // After the first 100 ms there are 50 left, so 49 more are one too few.
    QTest::addRow("a suspend before the deadline")
        << QStringList{"advance 100", "suspend 7200000", "advance 49"} << 7200149.0 << 7200149.0
        << QStringList{};
    QTest::addRow("due once time moves on") << QStringList{"advance 100", "suspend 7200000", "advance 50"}
                                            << 7200150.0 << 7200150.0 << QStringList{"a@7200150"};
    // A suspend below zero is ignored. Both clocks read 100 afterwards, and the timer still has 50
    // ms to go.
    QTest::addRow("a negative suspend")
        << QStringList{"suspend -500", "advance 100"} << 100.0 << 100.0 << QStringList{};
}

void TestScheduler::clockChanges()
{
    QFETCH(QStringList, steps);
    QFETCH(double, wall);
    QFETCH(double, steady);
    QFETCH(QStringList, log);
    VirtualScheduler scheduler(epoch);
    QStringList entries;
    // Written without an exponent, because the default format keeps six significant digits and
    // would turn 3600150 into 3.60015e+06.
    auto a =
        scheduler.after(150, [&] { entries << "a@" + QString::number(scheduler.now() - epoch, 'f', 0); });
    for (const QString &step : steps) {
        const QStringList parts = step.split(' ');
        const double ms = parts[1].toDouble();
        if (parts[0] == "advance")
            scheduler.advance(ms);
        else if (parts[0] == "shift")
            scheduler.shiftWallClock(ms);
        else
            scheduler.suspend(ms);
    }
    QCOMPARE(scheduler.now() - epoch, wall);
    // Compared without the epoch, because the virtual steady clock starts at 0.
    QCOMPARE(scheduler.steadyNow(), steady);
    QCOMPARE(entries, log);
}

void TestScheduler::qtSteadyClockCountsFromBoot()
{
    // The kernel's uptime counts from boot, suspends included, like the clock deadlines use.
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!uptime.open(QIODevice::ReadOnly))
        QSKIP("no /proc/uptime here");
    // The first field is the uptime in seconds, while steadyNow() is in milliseconds. An
    // unreadable value becomes 0, which the check for more than 0 catches.
    const double bootSeconds = uptime.readAll().split(' ').value(0).toDouble();
    QtScheduler scheduler;
    QVERIFY(bootSeconds > 0);
    // Two seconds of slack cover the time between reading the file and reading the clock.
    QVERIFY2(qAbs(scheduler.steadyNow() / 1000 - bootSeconds) < 2,
             qPrintable(QStringLiteral("%1 against %2").arg(scheduler.steadyNow()).arg(bootSeconds)));
    // Time of day and steady clock are different clocks.
    QVERIFY(qAbs(scheduler.now() - scheduler.steadyNow()) > 1e9);
    // It moves with the timers.
    const double before = scheduler.steadyNow();
    bool fired = false;
    auto timer = scheduler.after(20, [&] { fired = true; });
    QTRY_VERIFY_WITH_TIMEOUT(fired, 10000);
    // One millisecond less than the delay, to allow for rounding in the timer and the clock.
    QVERIFY(scheduler.steadyNow() - before >= 19);
}

void TestScheduler::qtTimersFire()
{
    QtScheduler scheduler;
    const double wall = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    // A second of tolerance, since the two readings of the wall clock are taken one after the
    // other.
    QVERIFY(qAbs(scheduler.now() - wall) < 1000);
    bool zero = false;
    bool one = false;
    auto a = scheduler.after(0, [&] { zero = true; });
    auto b = scheduler.after(1, [&] { one = true; });
    QVERIFY(!zero); // always later, never inside the call
    QTRY_VERIFY_WITH_TIMEOUT(zero && one, 10000);
}

void TestScheduler::qtRepeatingTimerStopsWhenCancelledFromInside()
{
    QtScheduler scheduler;
    int runs = 0;
    TimerHandle repeating;
    // The callback cancels through the variable it is assigned to. That works because the first
    // run comes from the event loop, after the assignment is done.
    repeating = scheduler.every(1, [&] {
        if (++runs == 3)
            repeating.cancel();
    });
    QTRY_VERIFY_WITH_TIMEOUT(runs == 3, 10000);
    // A later timer firing proves the loop has run past where a fourth run would have come.
    bool probe = false;
    auto probeHandle = scheduler.after(20, [&] { probe = true; });
    QTRY_VERIFY_WITH_TIMEOUT(probe, 10000);
    QCOMPARE(runs, 3);
}

void TestScheduler::qtCancelledTimerNeverFires()
{
    QtScheduler scheduler;
    bool cancelledRan = false;
    bool destroyedRan = false;
    auto cancelled = scheduler.after(0, [&] { cancelledRan = true; });
    // The timer is due on the next pass of the event loop, so cancelling must take it out before
    // that pass.
    cancelled.cancel();
    (void)scheduler.after(0, [&] { destroyedRan = true; }); // handle dropped at once
    bool probe = false;
    auto probeHandle = scheduler.after(20, [&] { probe = true; });
    QTRY_VERIFY_WITH_TIMEOUT(probe, 10000);
    QVERIFY(!cancelledRan);
    QVERIFY(!destroyedRan);
}

void TestScheduler::qtFramesRunOnlyWhileSubscribed()
{
    QtScheduler scheduler;
    QVector<double> stamps;
    QVector<double> others;
    // Declared after the vectors, so the handles are destroyed first and no frame can write to a
    // vector that is gone.
    TimerHandle frames;
    TimerHandle other;
    frames = scheduler.onFrame([&](double t) {
        stamps << t;
        // Subscribes from inside the second frame. The newcomer starts with the third, so its
        // first time stamp has to equal stamps[2].
        if (stamps.size() == 2)
            other = scheduler.onFrame([&](double u) { others << u; });
        if (stamps.size() == 5)
            frames.cancel();
    });
    // The first subscriber stops itself at 5 frames; the other keeps counting and may be past 3
    // when the wait ends, hence the lower bound.
    QTRY_VERIFY_WITH_TIMEOUT(stamps.size() == 5 && others.size() >= 3, 10000);
    for (int i = 1; i < stamps.size(); ++i)
        QVERIFY(stamps[i] > stamps[i - 1]);
    QCOMPARE(others.first(), stamps[2]); // both subscribers see one time stamp per frame
    other.cancel();
    // The count is taken after the cancel, with no pass of the event loop in between, so one more
    // frame would show as a difference.
    const qsizetype seen = others.size();
    bool probe = false;
    // Long enough for several frames to have come if either subscription were still held.
    auto probeHandle = scheduler.after(100, [&] { probe = true; });
    QTRY_VERIFY_WITH_TIMEOUT(probe, 10000);
    QCOMPARE(stamps.size(), 5);
    QCOMPARE(others.size(), seen);

    // Subscribing again restarts the frames.
    frames = scheduler.onFrame([&](double t) { stamps << t; });
    QTRY_VERIFY_WITH_TIMEOUT(stamps.size() > 5, 10000);
}

void TestScheduler::qtHandlesOutliveTheScheduler()
{
    // The same order of destruction as on the virtual clock, here with handles whose timers belong
    // to the Qt scheduler.
    TimerHandle timer;
    TimerHandle frame;
    TimerHandle owner;
    {
        QtScheduler scheduler;
        timer = scheduler.every(1000, [] {});
        frame = scheduler.onFrame([](double) {});
        auto other = std::make_shared<TimerHandle>(scheduler.after(50, [] {}));
        owner = scheduler.after(60, [other] {});
    }
    timer.cancel();
    frame = TimerHandle();
    owner = TimerHandle();
    QVERIFY(!frame.active());
}

// Sets up an application object without a GUI, so the tests need no display. Qt timers need its
// event dispatcher to fire.
QTEST_GUILESS_MAIN(TestScheduler)
#include "tst_scheduler.moc"
