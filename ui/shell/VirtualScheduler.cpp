#include "VirtualScheduler.h"

#include <algorithm>

namespace bk {

namespace {

// Frames fall on computed fractional times; one that lands within this of the end of an advance
// belongs to that advance, so rounding never drops the last frame of a whole second.
constexpr double frameSlack = 1e-6;

} // namespace

VirtualScheduler::VirtualScheduler(double epoch) : m_epoch(epoch) {}

VirtualScheduler::~VirtualScheduler()
{
    // Callbacks destroyed below may own handles of other entries; detached entries make those
    // cancellations no-ops instead of edits of containers being torn down.
    for (auto &[key, timer] : m_queue)
        timer->owner = nullptr;
    for (auto &subscription : m_frameSubscriptions)
        subscription->owner = nullptr;
    auto queue = std::move(m_queue);
    auto subscriptions = std::move(m_frameSubscriptions);
    queue.clear();
    subscriptions.clear();
}

TimerHandle VirtualScheduler::after(int ms, std::function<void()> callback)
{
    return start(std::max(ms, 0), 0, std::move(callback));
}

TimerHandle VirtualScheduler::every(int ms, std::function<void()> callback)
{
    // A zero period would make one advance run forever.
    const int period = std::max(ms, 1);
    return start(period, period, std::move(callback));
}

TimerHandle VirtualScheduler::start(int ms, double period, std::function<void()> callback)
{
    auto timer =
        std::make_shared<Timer>(Timer{this, m_nextId++, m_elapsed + ms, period, std::move(callback)});
    m_queue.emplace(Key{timer->deadline, timer->id}, timer);
    return TimerHandle([weak = std::weak_ptr<Timer>(timer)] {
        if (auto t = weak.lock(); t && t->owner)
            t->owner->cancelTimer(*t);
    });
}

void VirtualScheduler::cancelTimer(Timer &timer)
{
    timer.owner = nullptr;
    // A running timer keeps its entry alive through the dispatcher's own reference.
    m_queue.erase(Key{timer.deadline, timer.id});
}

TimerHandle VirtualScheduler::onFrame(std::function<void(double timestamp)> callback)
{
    if (m_liveFrameSubscriptions == 0) {
        m_frameBase = m_elapsed + m_frameInterval;
        m_frameIndex = 0;
    }
    auto subscription =
        std::make_shared<FrameSubscription>(FrameSubscription{this, true, std::move(callback)});
    m_frameSubscriptions.push_back(subscription);
    ++m_liveFrameSubscriptions;
    return TimerHandle([weak = std::weak_ptr<FrameSubscription>(subscription)] {
        if (auto s = weak.lock(); s && s->owner)
            s->owner->cancelFrame(*s);
    });
}

void VirtualScheduler::cancelFrame(FrameSubscription &subscription)
{
    subscription.owner = nullptr;
    subscription.alive = false;
    --m_liveFrameSubscriptions;
    if (m_dispatchingFrame) {
        m_frameListDirty = true;
        return;
    }
    auto it = std::find_if(m_frameSubscriptions.begin(), m_frameSubscriptions.end(),
                           [&](const auto &s) { return s.get() == &subscription; });
    if (it != m_frameSubscriptions.end())
        m_frameSubscriptions.erase(it);
}

void VirtualScheduler::suspend(double ms)
{
    m_suspended += std::max(ms, 0.0);
}

void VirtualScheduler::setFrameInterval(double ms)
{
    if (!(ms > 0))
        return;
    // The frame already due keeps its time; the new spacing applies after it.
    m_frameBase = nextFrame();
    m_frameIndex = 0;
    m_frameInterval = ms;
}

void VirtualScheduler::advance(double ms)
{
    advanceTo(m_elapsed + std::max(ms, 0.0));
}

void VirtualScheduler::advanceFrames(int count)
{
    for (int i = 0; i < count; ++i) {
        if (m_liveFrameSubscriptions > 0)
            advanceTo(nextFrame());
        else
            advance(m_frameInterval);
    }
}

void VirtualScheduler::advanceTo(double target)
{
    if (m_advancing || target < m_elapsed)
        return;
    m_advancing = true;
    for (;;) {
        const double frameAt = nextFrame();
        const bool timerDue = !m_queue.empty() && m_queue.begin()->first.first <= target;
        const bool frameDue = m_liveFrameSubscriptions > 0 && frameAt <= target + frameSlack;
        if (!timerDue && !frameDue)
            break;
        if (timerDue && (!frameDue || m_queue.begin()->first.first <= frameAt)) {
            auto node = m_queue.extract(m_queue.begin());
            std::shared_ptr<Timer> timer = node.mapped();
            m_elapsed = std::max(m_elapsed, timer->deadline);
            if (timer->period > 0) {
                // Re-armed before the callback runs, so the callback can cancel it like any other.
                timer->deadline += timer->period;
                node.key() = Key{timer->deadline, timer->id};
                m_queue.insert(std::move(node));
            } else {
                timer->owner = nullptr;
            }
            timer->callback();
        } else {
            m_elapsed = std::clamp(frameAt, m_elapsed, target);
            ++m_frameIndex;
            runFrame();
        }
    }
    m_elapsed = target;
    m_advancing = false;
}

void VirtualScheduler::runFrame()
{
    const double timestamp = m_elapsed;
    m_dispatchingFrame = true;
    // Subscribers added by a callback start with the next frame.
    const std::size_t count = m_frameSubscriptions.size();
    for (std::size_t i = 0; i < count; ++i) {
        std::shared_ptr<FrameSubscription> subscription = m_frameSubscriptions[i];
        if (subscription->alive)
            subscription->callback(timestamp);
    }
    m_dispatchingFrame = false;
    if (m_frameListDirty) {
        m_frameListDirty = false;
        std::erase_if(m_frameSubscriptions, [](const auto &s) { return !s->alive; });
    }
}

} // namespace bk
