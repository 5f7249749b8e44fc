#pragma once

#include "FrameSource.h"
#include "Scheduler.h"

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace bk {

// Glides the chat's message list to its end, on the overlay's clock. The end is followed while
// the glide runs, so content that the list lays out only after the glide began (the bubble just
// added, its wrapped lines) is still brought into view. Between glides it does nothing: the list
// is scrolled only when asked, never by content that grows or shrinks later.
class ChatListScroll : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bk::FrameSource *frameSource READ frameSource WRITE setFrameSource NOTIFY frameSourceChanged)
    // The scroll position that shows the list's end (content height − visible height, at least 0).
    Q_PROPERTY(qreal end READ end WRITE setEnd NOTIFY endChanged)
    // Where the list should stand; it changes only during a glide.
    Q_PROPERTY(qreal position READ position NOTIFY positionChanged)
    Q_PROPERTY(bool moving READ moving NOTIFY movingChanged)

public:
    static constexpr int kDuration = 300;

    explicit ChatListScroll(QObject *parent = nullptr);

    FrameSource *frameSource() const { return m_frames; }
    void setFrameSource(FrameSource *frames);
    qreal end() const { return m_end; }
    void setEnd(qreal end);
    qreal position() const { return m_position; }
    bool moving() const { return m_subscription.active(); }

    // Starts a glide from `from` (where the list stands now) to its end; a glide under way starts
    // again from `from`.
    Q_INVOKABLE void glideToEnd(qreal from);
    // Ends any glide at once, leaving the list where it stands.
    Q_INVOKABLE void stop();

signals:
    void frameSourceChanged();
    void endChanged();
    void positionChanged();
    void movingChanged();

private:
    void step(double now);
    void setPosition(qreal position);

    QPointer<FrameSource> m_frames;
    qreal m_end = 0;
    qreal m_from = 0;
    qreal m_position = 0;
    double m_start = 0;
    QEasingCurve m_curve;
    TimerHandle m_subscription;
};

} // namespace bk
