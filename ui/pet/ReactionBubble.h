#pragma once

#include "Spring.h"
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace bk {

// One emoji bubble over the pet's head, identified by its reaction type. It enters from nothing
// (scale 0, offset 0, opacity 0) to its shown pose (scale 1, 8 px up, opaque) and leaves toward
// scale 0, 16 px up and transparent; each of the three values follows its own spring. The view
// model owns the bubbles, steps them on display frames and drops one once it has left. Scale and
// opacity are published clamped at 0: a spring toward 0 overshoots below it, and a negative scale
// would show the emoji mirrored.
class ReactionBubble : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Bubbles are made by PetViewModel")
    Q_PROPERTY(QString type READ type CONSTANT)
    Q_PROPERTY(QString emoji READ emoji NOTIFY emojiChanged)
    Q_PROPERTY(qreal scale READ scale NOTIFY motionChanged)
    Q_PROPERTY(qreal offset READ offset NOTIFY motionChanged)
    Q_PROPERTY(qreal opacity READ opacity NOTIFY motionChanged)
    Q_PROPERTY(bool leaving READ leaving NOTIFY leavingChanged)

public:
    ReactionBubble(QString type, QString emoji, QObject *parent = nullptr);

    QString type() const { return m_type; }
    QString emoji() const { return m_emoji; }
    void setEmoji(const QString &emoji);
    qreal scale() const;
    qreal offset() const { return m_offset.value(); }
    qreal opacity() const;
    bool leaving() const { return m_leaving; }

    // Turns the bubble toward its leaving pose, or back toward its shown pose, from wherever it is.
    void setLeaving(bool leaving);
    // Advances the three springs; returns whether any of them still moves.
    bool step(double seconds);
    bool moving() const;

    static constexpr double kShownOffset = -8;
    static constexpr double kLeftOffset = -16;

signals:
    void emojiChanged();
    void motionChanged();
    void leavingChanged();

private:
    QString m_type;
    QString m_emoji;
    Spring m_scale;
    Spring m_offset;
    Spring m_opacity;
    bool m_leaving = false;
};

} // namespace bk
