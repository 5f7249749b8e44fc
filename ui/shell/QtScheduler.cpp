#include "QtScheduler.h"

#include <QDateTime>
#include <QTimerEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace bk {

namespace {

constexpr double frameInterval = 1000.0 / 60.0;
// Repeating checks this slow (the window list, the resting cursor) do not care about their
// phase, only their pace: Qt may move them by up to 5 % so that they wake together. One-shots
// stay precise however long they are: a coarse timer may also fire up to 5 % early, and callers
// that wait for a moment worked out in advance (the body's next visible step) would wake before
// it for nothing and then again when it comes.
constexpr int coarseRepeatsFromMs = 500;

Qt::TimerType timerTypeFor(int ms, bool repeating)
{
    if (!repeating || ms < coarseRepeatsFromMs)
        return Qt::PreciseTimer;
    // Whole seconds fall on the system's whole seconds, where the half-second checks fall every
    // other time, whatever moment each check was started at.
    return ms % 1000 == 0 ? Qt::VeryCoarseTimer : Qt::CoarseTimer;
}

} // namespace

QtScheduler::QtScheduler(QObject *parent) : QObject(parent)
{
    m_monotonic.start();
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &QtScheduler::frame);
}

QtScheduler::~QtScheduler()
{
    // Callbacks destroyed below may own handles of other entries; detaching every entry first
    // turns those cancellations into no-ops instead of edits of containers being torn down.
    for (auto &[id, timer] : m_timers)
        timer->owner = nullptr;
    for (auto &subscription : m_frameSubscriptions)
        subscription->owner = nullptr;
    auto timers = std::move(m_timers);
    auto subscriptions = std::move(m_frameSubscriptions);
    timers.clear();
    subscriptions.clear();
}

double QtScheduler::now() const
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch());
}

double QtScheduler::steadyNow() const
{
#ifdef CLOCK_BOOTTIME
    // Qt's own monotonic clock (and its timers) stand still while the computer is suspended; the
    // boot clock does not, and a change of the time of day moves neither. It cannot fail for a
    // valid clock id.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
#else
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
#endif
}

TimerHandle QtScheduler::after(int ms, std::function<void()> callback)
{
    return start(std::max(ms, 0), false, std::move(callback));
}

TimerHandle QtScheduler::every(int ms, std::function<void()> callback)
{
    return start(std::max(ms, 1), true, std::move(callback));
}

TimerHandle QtScheduler::start(int ms, bool repeating, std::function<void()> callback)
{
    const int id = startTimer(ms, timerTypeFor(ms, repeating));
    if (id == 0)
        return {};
    auto timer = std::make_shared<Timer>(Timer{this, id, repeating, std::move(callback)});
    m_timers.emplace(id, timer);
    return TimerHandle([weak = std::weak_ptr<Timer>(timer)] {
        if (auto t = weak.lock(); t && t->owner)
            t->owner->cancelTimer(*t);
    });
}

void QtScheduler::cancelTimer(Timer &timer)
{
    timer.owner = nullptr;
    killTimer(timer.timerId);
    // The entry may be running right now; erasing it only drops the map's reference, the
    // dispatcher still holds its own until the callback returns.
    m_timers.erase(timer.timerId);
}

void QtScheduler::timerEvent(QTimerEvent *event)
{
    auto it = m_timers.find(event->timerId());
    if (it == m_timers.end()) {
        QObject::timerEvent(event);
        return;
    }
    std::shared_ptr<Timer> timer = it->second;
    if (!timer->repeating)
        cancelTimer(*timer);
    timer->callback();
}

TimerHandle QtScheduler::onFrame(std::function<void(double timestamp)> callback)
{
    auto subscription =
        std::make_shared<FrameSubscription>(FrameSubscription{this, true, std::move(callback)});
    m_frameSubscriptions.push_back(subscription);
    if (!m_dispatchingFrame && !m_frameTimer.isActive()) {
        m_nextFrame = static_cast<double>(m_monotonic.nsecsElapsed()) / 1e6 + frameInterval;
        scheduleNextFrame();
    }
    return TimerHandle([weak = std::weak_ptr<FrameSubscription>(subscription)] {
        if (auto s = weak.lock(); s && s->owner)
            s->owner->cancelFrame(*s);
    });
}

void QtScheduler::cancelFrame(FrameSubscription &subscription)
{
    subscription.owner = nullptr;
    subscription.alive = false;
    if (m_dispatchingFrame) {
        // The list is being walked by index; it is compacted when the frame is done.
        m_frameListDirty = true;
        return;
    }
    auto it = std::find_if(m_frameSubscriptions.begin(), m_frameSubscriptions.end(),
                           [&](const auto &s) { return s.get() == &subscription; });
    if (it != m_frameSubscriptions.end())
        m_frameSubscriptions.erase(it);
    if (m_frameSubscriptions.empty())
        m_frameTimer.stop();
}

void QtScheduler::frame()
{
    const double timestamp = static_cast<double>(m_monotonic.nsecsElapsed()) / 1e6;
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
    if (m_frameSubscriptions.empty())
        return;

    // Deadlines advance by exactly one interval, so whole-millisecond timer delays still average
    // 60 Hz; after a stall the phase restarts instead of firing a burst of late frames.
    const double current = static_cast<double>(m_monotonic.nsecsElapsed()) / 1e6;
    m_nextFrame += frameInterval;
    if (m_nextFrame <= current)
        m_nextFrame = current + frameInterval;
    scheduleNextFrame();
}

void QtScheduler::scheduleNextFrame()
{
    const double current = static_cast<double>(m_monotonic.nsecsElapsed()) / 1e6;
    const double delay = std::ceil(m_nextFrame - current);
    m_frameTimer.start(static_cast<int>(std::max(delay, 0.0)));
}

} // namespace bk
