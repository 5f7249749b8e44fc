#pragma once

#include "EasedMotion.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace bk {

// Which onboarding step shows and how the change from one to the next moves. `step` answers Next
// and Back at once (the buttons follow it); the picture follows in two movements on the overlay's
// clock: the step on screen slides 200 px against the direction of travel and fades out, and only
// then is the new step put on screen, coming in from 200 px on the other side while it fades in.
// A further click while a change is under way re-aims it: the step that ends up on screen is the
// latest one asked for.
class OnboardingFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bk::FrameSource *frameSource READ frameSource WRITE setFrameSource NOTIFY frameSourceChanged)
    Q_PROPERTY(int lastStep READ lastStep CONSTANT)
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    // +1 after Next, −1 after Back.
    Q_PROPERTY(int direction READ direction NOTIFY stepChanged)
    Q_PROPERTY(int shownStep READ shownStep NOTIFY shownStepChanged)
    Q_PROPERTY(qreal offset READ offset NOTIFY motionChanged)
    Q_PROPERTY(qreal opacity READ opacity NOTIFY motionChanged)

public:
    static constexpr int kLastStep = 4;
    static constexpr qreal kSlide = 200;

    explicit OnboardingFlow(QObject *parent = nullptr);

    FrameSource *frameSource() const { return m_motion.frameSource(); }
    void setFrameSource(FrameSource *frames) { m_motion.setFrameSource(frames); }
    int lastStep() const { return kLastStep; }
    int step() const { return m_step; }
    int direction() const { return m_direction; }
    int shownStep() const { return m_shown; }
    qreal offset() const;
    qreal opacity() const;

    Q_INVOKABLE void next();
    Q_INVOKABLE void back();
    // The first step, on screen at once.
    Q_INVOKABLE void restart();

signals:
    void frameSourceChanged();
    void stepChanged();
    void shownStepChanged();
    void motionChanged();

private:
    void moveTo(int step, int direction);
    void arrived();

    int m_step = 0;
    int m_direction = 1;
    int m_shown = 0;
    // 0 is the step at rest; it runs to 1 as the step leaves, and from −1 back to 0 as the next
    // one comes in, so one value gives both the side and the fade.
    EasedMotion m_motion;
};

} // namespace bk
