#pragma once

#include <functional>
#include <memory>

namespace bk {

// A pending timer or frame subscription. Destroying the handle (or calling cancel) stops it, so a
// module that keeps its handles as members never receives a callback after it has gone.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    TimerHandle(TimerHandle &&other) noexcept : m_cancel(std::move(other.m_cancel))
    {
        other.m_cancel = nullptr;
    }
    TimerHandle &operator=(TimerHandle &&other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::move(other.m_cancel);
            other.m_cancel = nullptr;
        }
        return *this;
    }
    TimerHandle(const TimerHandle &) = delete;
    TimerHandle &operator=(const TimerHandle &) = delete;
    ~TimerHandle() { cancel(); }

    void cancel()
    {
        if (m_cancel) {
            auto cancel = std::move(m_cancel);
            m_cancel = nullptr;
            cancel();
        }
    }
    bool active() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

// The one source of time for the UI layer: a wall clock, one-shot and repeating timers, and a
// callback once per display frame. Production runs on Qt timers; tests run on VirtualScheduler,
// whose clock moves only when the test advances it.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Milliseconds since the Unix epoch: the time of day, which the user or the network may set
    // back or forward at any moment.
    virtual double now() const = 0;

    // Milliseconds from an arbitrary fixed start, for deadlines: it never jumps with a change of
    // the time of day and keeps counting while the computer is suspended, so a countdown measured
    // on it ends when it should even if the machine slept through part of it. Timers do not
    // follow it: they may stand still during a suspend, so a deadline is checked against this
    // clock when a timer fires.
    virtual double steadyNow() const = 0;

    // Runs `callback` once, `ms` from now.
    [[nodiscard]] virtual TimerHandle after(int ms, std::function<void()> callback) = 0;

    // Runs `callback` every `ms`, the first time `ms` from now.
    [[nodiscard]] virtual TimerHandle every(int ms, std::function<void()> callback) = 0;

    // Runs `callback` once per display frame with the frame's time stamp in ms. Frames are only
    // produced while at least one subscription exists, so a resting overlay costs nothing.
    [[nodiscard]] virtual TimerHandle onFrame(std::function<void(double timestamp)> callback) = 0;
};

} // namespace bk
