#include "FrameGate.h"

#include <algorithm>

namespace bk {

FrameGate::FrameGate(Scheduler &inner) : m_inner(inner) {}

FrameGate::~FrameGate()
{
    // The callbacks may own handles of other subscriptions; those find the state gone and do
    // nothing while the list is torn down.
    auto subscriptions = std::move(m_state->subscriptions);
    m_state.reset();
    subscriptions.clear();
}

void FrameGate::setOpen(bool open)
{
    if (m_state->open == open)
        return;
    m_state->open = open;
    // A copy: a subscription cancelled by a callback of the inner scheduler leaves the list.
    const auto subscriptions = m_state->subscriptions;
    for (const auto &subscription : subscriptions) {
        if (open)
            passFrames(subscription);
        else
            subscription->inner.cancel();
    }
}

TimerHandle FrameGate::after(int ms, std::function<void()> callback)
{
    return m_inner.after(ms, std::move(callback));
}

TimerHandle FrameGate::every(int ms, std::function<void()> callback)
{
    return m_inner.every(ms, std::move(callback));
}

TimerHandle FrameGate::onFrame(std::function<void(double timestamp)> callback)
{
    auto subscription = std::make_shared<Subscription>();
    subscription->callback = std::move(callback);
    m_state->subscriptions.push_back(subscription);
    if (m_state->open)
        passFrames(subscription);
    return TimerHandle([weakState = std::weak_ptr<State>(m_state),
                        weakSubscription = std::weak_ptr<Subscription>(subscription)] {
        const auto state = weakState.lock();
        const auto cancelled = weakSubscription.lock();
        if (!state || !cancelled)
            return;
        cancelled->inner.cancel();
        std::erase(state->subscriptions, cancelled);
    });
}

void FrameGate::passFrames(const std::shared_ptr<Subscription> &subscription)
{
    // Held while its callback runs, which may cancel it.
    subscription->inner =
        m_inner.onFrame([weak = std::weak_ptr<Subscription>(subscription)](double timestamp) {
            if (const auto held = weak.lock())
                held->callback(timestamp);
        });
}

} // namespace bk
