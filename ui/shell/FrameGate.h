#pragma once

#include "Scheduler.h"
#include <memory>
#include <vector>

namespace bk {

// A scheduler that hands timers straight to the one it wraps and holds display frames back while
// it is closed: a subscription made or kept meanwhile waits, and takes frames again once the gate
// opens. The overlay runs its modules on one, so that while nothing of the companion is shown no
// frame is stepped or drawn for it, and its timers (the pet's life, the pomodoro) go on as usual.
// A handle that outlives the gate cancels nothing and is harmless to destroy.
class FrameGate : public Scheduler {
public:
    explicit FrameGate(Scheduler &inner);
    ~FrameGate() override;
    FrameGate(const FrameGate &) = delete;
    FrameGate &operator=(const FrameGate &) = delete;

    bool open() const { return m_state->open; }
    void setOpen(bool open);

    double now() const override { return m_inner.now(); }
    double steadyNow() const override { return m_inner.steadyNow(); }
    [[nodiscard]] TimerHandle after(int ms, std::function<void()> callback) override;
    [[nodiscard]] TimerHandle every(int ms, std::function<void()> callback) override;
    [[nodiscard]] TimerHandle onFrame(std::function<void(double timestamp)> callback) override;

private:
    struct Subscription {
        std::function<void(double)> callback;
        // Set while the gate is open.
        TimerHandle inner;
    };
    struct State {
        bool open = true;
        std::vector<std::shared_ptr<Subscription>> subscriptions;
    };

    void passFrames(const std::shared_ptr<Subscription> &subscription);

    Scheduler &m_inner;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace bk
