#pragma once

#include "FrameSource.h"
#include "Scheduler.h"

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace bk {

// A value that moves to its target in a fixed time along a cubic Bézier curve, stepped by the
// display's frames of the overlay's frame source (the fades and slides of the panels). A new target
// starts a new movement from wherever the value is. Like SpringMotion it runs on the program's one
// clock and takes frames only while it moves; the first target is taken at once, and without a
// frame source every target is.
class EasedMotion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bk::FrameSource *frameSource READ frameSource WRITE setFrameSource NOTIFY frameSourceChanged)
    Q_PROPERTY(qreal target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(qreal value READ value NOTIFY valueChanged)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY parametersChanged)
    // The curve's two control points, [x1, y1, x2, y2], as a CSS cubic-bezier() takes them.
    Q_PROPERTY(QVariantList curve READ curve WRITE setCurve NOTIFY parametersChanged)
    Q_PROPERTY(bool moving READ moving NOTIFY movingChanged)

public:
    explicit EasedMotion(QObject *parent = nullptr);

    FrameSource *frameSource() const { return m_frames; }
    void setFrameSource(FrameSource *frames);
    qreal target() const { return m_target; }
    void setTarget(qreal target);
    qreal value() const { return m_value; }
    int duration() const { return m_duration; }
    void setDuration(int ms);
    QVariantList curve() const { return m_curvePoints; }
    void setCurve(const QVariantList &points);
    bool moving() const { return m_subscription.active(); }

    // Puts the value on `value` at once and stops; the target stays.
    Q_INVOKABLE void jumpTo(qreal value);

signals:
    void frameSourceChanged();
    void targetChanged();
    void valueChanged();
    void parametersChanged();
    void movingChanged();
    // The value reached its target.
    void finished();

private:
    // `now` is the frame source's clock: frame time stamps run on a clock of their own.
    void step(double now);
    void setValue(qreal value);
    void stop();

    QPointer<FrameSource> m_frames;
    qreal m_target = 0;
    qreal m_value = 0;
    bool m_hasTarget = false;
    int m_duration = 250;
    QVariantList m_curvePoints{0.25, 0.1, 0.25, 1.0};
    QEasingCurve m_curve;
    qreal m_from = 0;
    double m_start = 0;
    TimerHandle m_subscription;
};

} // namespace bk
