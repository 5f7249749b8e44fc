#pragma once

#include "Scheduler.h"
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bk {

// A scheduler whose clock moves only when its owner says so, for tests and benchmarks: a
// 25-minute countdown runs in microseconds and always the same way. `advance` runs every timer
// that falls due on the way, in deadline order (ties in the order the timers were created), with
// the clock set to each deadline while its callback runs; repeating timers keep their phase
// (next deadline = last deadline + period). While frame subscriptions exist, display frames fall
// every frame interval along the way; a timer due at the same instant as a frame runs first.
// Frame time stamps count from 0 at construction, like a monotonic clock. Callbacks may cancel
// or start timers and subscriptions, their own included; advancing from inside a callback is
// ignored. Two more events of a real computer can be played: the time of day set to another
// value (only the wall clock moves) and a suspend (the wall and steady clocks move on, the timer
// clock stands still, as Qt's timers do on Linux, so what was due fires only when time moves on).
class VirtualScheduler : public Scheduler {
public:
    static constexpr double defaultEpoch = 1'700'000'000'000.0;
    static constexpr double defaultFrameInterval = 1000.0 / 60.0;

    explicit VirtualScheduler(double epoch = defaultEpoch);
    ~VirtualScheduler() override;
    VirtualScheduler(const VirtualScheduler &) = delete;
    VirtualScheduler &operator=(const VirtualScheduler &) = delete;

    double now() const override { return m_epoch + m_wallShift + m_suspended + m_elapsed; }
    // Counts from 0 at construction.
    double steadyNow() const override { return m_suspended + m_elapsed; }
    [[nodiscard]] TimerHandle after(int ms, std::function<void()> callback) override;
    [[nodiscard]] TimerHandle every(int ms, std::function<void()> callback) override;
    [[nodiscard]] TimerHandle onFrame(std::function<void(double timestamp)> callback) override;

    // Moves the clock forward by `ms` (negative counts as 0), running what falls due.
    void advance(double ms);
    // Moves the clock to the next `count` display frames; without subscribers, by `count`
    // frame intervals.
    void advanceFrames(int count);
    // The time of day is set `ms` later (or earlier, for a negative value); nothing else moves
    // and nothing runs.
    void shiftWallClock(double ms) { m_wallShift += ms; }
    // The computer sleeps for `ms` (negative counts as 0): the wall and steady clocks move on,
    // timers and frames do not, and nothing runs.
    void suspend(double ms);
    void setFrameInterval(double ms);
    double frameInterval() const { return m_frameInterval; }
    // Timers started and not yet run (one-shot) or cancelled.
    int pendingTimers() const { return static_cast<int>(m_queue.size()); }
    // Live display-frame subscriptions.
    int frameSubscribers() const { return m_liveFrameSubscriptions; }

private:
    struct Timer {
        VirtualScheduler *owner = nullptr;
        std::uint64_t id = 0;
        double deadline = 0;
        double period = 0; // 0 for one-shot timers
        std::function<void()> callback;
    };
    struct FrameSubscription {
        VirtualScheduler *owner = nullptr;
        bool alive = true;
        std::function<void(double)> callback;
    };
    using Key = std::pair<double, std::uint64_t>; // deadline, creation order

    TimerHandle start(int ms, double period, std::function<void()> callback);
    void cancelTimer(Timer &timer);
    void cancelFrame(FrameSubscription &subscription);
    void advanceTo(double target);
    void runFrame();
    double nextFrame() const { return m_frameBase + m_frameIndex * m_frameInterval; }

    std::map<Key, std::shared_ptr<Timer>> m_queue;
    std::vector<std::shared_ptr<FrameSubscription>> m_frameSubscriptions;
    int m_liveFrameSubscriptions = 0;
    bool m_dispatchingFrame = false;
    bool m_frameListDirty = false;
    bool m_advancing = false;
    // Time is kept as ms since the epoch, where a double resolves far below a microsecond; at the
    // magnitude of a Unix time it would not, and frame deadlines would wander.
    double m_epoch;
    double m_elapsed = 0; // on the timer clock
    double m_wallShift = 0;
    double m_suspended = 0;
    double m_frameInterval = defaultFrameInterval;
    // Frame k falls at base + k * interval: computed, not summed, so 60 frames take exactly 1 s.
    double m_frameBase = 0;
    std::int64_t m_frameIndex = 0;
    std::uint64_t m_nextId = 1;
};

} // namespace bk
