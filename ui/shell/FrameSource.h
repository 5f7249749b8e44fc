#pragma once

#include "Scheduler.h"
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace bk {

// Hands the scheduler's display-frame callback and its one-shot timers to views created from QML,
// which cannot take constructor arguments. A view keeps the returned handle; frames (or the timer)
// stop when it drops it. Views whose picture changes only now and then wait for the next change
// with `after` instead of looking at every frame.
class FrameSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("FrameSource is handed to views by the overlay root")
public:
    explicit FrameSource(Scheduler &scheduler, QObject *parent = nullptr)
        : QObject(parent), m_scheduler(scheduler)
    {}

    [[nodiscard]] TimerHandle subscribe(std::function<void(double timestamp)> callback)
    {
        return m_scheduler.onFrame(std::move(callback));
    }
    [[nodiscard]] TimerHandle after(int ms, std::function<void()> callback)
    {
        return m_scheduler.after(ms, std::move(callback));
    }
    double now() const { return m_scheduler.now(); }

private:
    Scheduler &m_scheduler;
};

} // namespace bk
