#pragma once

#include "FrameSource.h"
#include "Scheduler.h"
#include "Spring.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace bk {

// A value that follows its target on a damped spring (unit mass; acceleration = −stiffness ×
// (value − target) − damping × speed), stepped by the display's frames of the overlay's frame
// source. Views bind a scale or an opacity to `value` and set `target`; a view that has to finish
// its exit before it goes away waits for `settled`. Going through the frame source keeps the motion
// on the program's one clock, so tests move it with the virtual scheduler, and frames are taken only
// while the value moves. The first target is taken at once, without motion; without a frame source
// every target is.
class SpringMotion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bk::FrameSource *frameSource READ frameSource WRITE setFrameSource NOTIFY frameSourceChanged)
    Q_PROPERTY(qreal target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(qreal value READ value NOTIFY valueChanged)
    Q_PROPERTY(qreal stiffness READ stiffness WRITE setStiffness NOTIFY parametersChanged)
    Q_PROPERTY(qreal damping READ damping WRITE setDamping NOTIFY parametersChanged)
    Q_PROPERTY(bool moving READ moving NOTIFY movingChanged)

public:
    explicit SpringMotion(QObject *parent = nullptr);

    FrameSource *frameSource() const { return m_frames; }
    void setFrameSource(FrameSource *frames);
    qreal target() const { return m_spring.target(); }
    void setTarget(qreal target);
    qreal value() const { return m_spring.value(); }
    qreal stiffness() const { return m_stiffness; }
    void setStiffness(qreal stiffness);
    qreal damping() const { return m_damping; }
    void setDamping(qreal damping);
    bool moving() const { return m_subscription.active(); }

    // Puts the value on `value` at once, at rest; the target stays.
    Q_INVOKABLE void jumpTo(qreal value);

signals:
    void frameSourceChanged();
    void targetChanged();
    void valueChanged();
    void parametersChanged();
    void movingChanged();
    // The value came to rest on its target.
    void settled();

private:
    void startMoving();
    // `now` is the frame source's clock: frame time stamps run on a clock of their own.
    void step(double now);
    void stop();

    QPointer<FrameSource> m_frames;
    qreal m_stiffness = Spring::kStiffness;
    qreal m_damping = Spring::kDamping;
    Spring m_spring;
    bool m_hasTarget = false;
    double m_lastFrame = 0;
    TimerHandle m_subscription;
};

} // namespace bk
