#pragma once

#include "Scheduler.h"
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace bk {

// The production scheduler: the wall clock is the system clock, the steady clock the time since
// boot with suspends included, timers are Qt timers on the UI thread, and display frames come from one
// precise 60 Hz timer that runs only while someone is subscribed, so an overlay at rest wakes the process for
// nothing. Callbacks may cancel their own handle or start and cancel others while they run; a handle that
// outlives the scheduler cancels nothing and is harmless to destroy.
class QtScheduler : public QObject, public Scheduler {
    Q_OBJECT
public:
    explicit QtScheduler(QObject *parent = nullptr);
    ~QtScheduler() override;

    double now() const override;
    double steadyNow() const override;
    [[nodiscard]] TimerHandle after(int ms, std::function<void()> callback) override;
    [[nodiscard]] TimerHandle every(int ms, std::function<void()> callback) override;
    [[nodiscard]] TimerHandle onFrame(std::function<void(double timestamp)> callback) override;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct Timer {
        QtScheduler *owner = nullptr;
        int timerId = 0;
        bool repeating = false;
        std::function<void()> callback;
    };
    struct FrameSubscription {
        QtScheduler *owner = nullptr;
        bool alive = true;
        std::function<void(double)> callback;
    };

    TimerHandle start(int ms, bool repeating, std::function<void()> callback);
    void cancelTimer(Timer &timer);
    void cancelFrame(FrameSubscription &subscription);
    void frame();
    void scheduleNextFrame();

    // Keyed by Qt's timer id, which Qt reuses; handles therefore hold the entry itself (weakly),
    // never the id, so a stale handle cannot cancel a newer timer that got the same id.
    std::unordered_map<int, std::shared_ptr<Timer>> m_timers;
    std::vector<std::shared_ptr<FrameSubscription>> m_frameSubscriptions;
    bool m_dispatchingFrame = false;
    bool m_frameListDirty = false;
    QTimer m_frameTimer;
    QElapsedTimer m_monotonic;
    double m_nextFrame = 0; // monotonic ms of the next frame's deadline
};

} // namespace bk
