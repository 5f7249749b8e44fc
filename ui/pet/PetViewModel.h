#pragma once

#include "BodyAnimation.h"
#include "FrameSource.h"
#include "ReactionBubble.h"
#include "Scheduler.h"
#include "SleepLetter.h"
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <optional>

namespace bk {

class PetController;

// The time-dependent part of the pet view: the placement of the box, the body animation the state
// selects, the sleeping letters, the rainbow hue and the reaction bubbles. PetView.qml feeds it the
// pet's inputs and binds its outputs. Everything it publishes is reduced to what the screen can
// show (translations to whole device pixels, a turn or scale once it moves the body's outline by a
// device pixel, the letters' fade to sixteenths), and it wakes only when that changes: display
// frames while something moves from frame to frame (a fast body animation, the rainbow filter, a
// bubble's springs), otherwise a one-shot timer set for the next visible change, since the poses
// are pure functions of time. A breathing pet therefore wakes a few times a second, and a sleeping
// one once per step of its letters, which carry the body's changes along; neither sixty times.
class PetViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bk::FrameSource *frameSource READ frameSource WRITE setFrameSource NOTIFY frameSourceChanged)
    Q_PROPERTY(QPointF position READ position WRITE setPosition NOTIFY positionChanged)
    // The pet whose place `position` follows, when set. The place changes on every step the pet
    // moves, so it comes straight from the pet's signal rather than through a QML binding.
    Q_PROPERTY(bk::PetController *pet READ pet WRITE setPet NOTIFY petChanged)
    // The item placed at `boxPosition` while `boxFollows`; left where it is otherwise.
    Q_PROPERTY(QQuickItem *box READ box WRITE setBox NOTIFY boxChanged)
    Q_PROPERTY(bool boxFollows READ boxFollows WRITE setBoxFollows NOTIFY boxFollowsChanged)
    Q_PROPERTY(QString petState READ petState WRITE setPetState NOTIFY petStateChanged)
    Q_PROPERTY(QString colorFilter READ colorFilter WRITE setColorFilter NOTIFY colorFilterChanged)
    Q_PROPERTY(QVariant reaction READ reaction WRITE setReaction NOTIFY reactionChanged)
    Q_PROPERTY(
        qreal devicePixelRatio READ devicePixelRatio WRITE setDevicePixelRatio NOTIFY devicePixelRatioChanged)

    // The box's top-left corner: `position` rounded to whole points, halves upward.
    Q_PROPERTY(QPoint boxPosition READ boxPosition NOTIFY boxPositionChanged)
    Q_PROPERTY(QString bodyAnimation READ bodyAnimation NOTIFY bodyAnimationChanged)
    Q_PROPERTY(qreal bodyTranslateY READ bodyTranslateY NOTIFY bodyTransformChanged)
    Q_PROPERTY(qreal bodyRotation READ bodyRotation NOTIFY bodyTransformChanged)
    Q_PROPERTY(qreal bodyScaleX READ bodyScaleX NOTIFY bodyTransformChanged)
    Q_PROPERTY(qreal bodyScaleY READ bodyScaleY NOTIFY bodyTransformChanged)
    // Degrees the rainbow filter turns the hue by; advances only while the filter is "rainbow".
    Q_PROPERTY(qreal rainbowHue READ rainbowHue NOTIFY rainbowHueChanged)
    // Showing and leaving bubbles, oldest first.
    Q_PROPERTY(QList<QObject *> bubbles READ bubbles NOTIFY bubblesChanged)
    // The three sleeping letters, top first; they drift only while the state is "sleeping".
    Q_PROPERTY(QList<QObject *> sleepLetters READ sleepLetters CONSTANT)

public:
    explicit PetViewModel(QObject *parent = nullptr);
    ~PetViewModel() override;

    FrameSource *frameSource() const { return m_frameSource; }
    void setFrameSource(FrameSource *source);
    QPointF position() const { return m_position; }
    void setPosition(QPointF position);
    PetController *pet() const;
    void setPet(PetController *pet);
    QQuickItem *box() const { return m_box; }
    void setBox(QQuickItem *box);
    bool boxFollows() const { return m_boxFollows; }
    void setBoxFollows(bool follows);
    QString petState() const { return m_state; }
    void setPetState(const QString &state);
    QString colorFilter() const { return m_colorFilter; }
    void setColorFilter(const QString &key);
    QVariant reaction() const { return m_reaction; }
    void setReaction(const QVariant &reaction);
    qreal devicePixelRatio() const { return m_dpr; }
    void setDevicePixelRatio(qreal ratio);

    QPoint boxPosition() const { return m_boxPosition; }
    QString bodyAnimation() const;
    qreal bodyTranslateY() const { return m_shown.translateY; }
    qreal bodyRotation() const { return m_shown.rotationDeg; }
    qreal bodyScaleX() const { return m_shown.scaleX; }
    qreal bodyScaleY() const { return m_shown.scaleY; }
    qreal rainbowHue() const { return m_hue; }
    QList<QObject *> bubbles() const;
    QList<QObject *> sleepLetters() const;

    // The shortest time between two updates of the sleeping letters (and, while they drift, of the
    // body): the drift shows as ten steps a second, in the manner of the sprite's own frames,
    // rather than on every display frame.
    static constexpr int kLetterStepMs = 100;
    // The rounding of the box's corner, halves upward (10.5 -> 11, -0.5 -> 0).
    static QPoint roundBoxPosition(QPointF position);

signals:
    void frameSourceChanged();
    void positionChanged();
    void petChanged();
    void boxChanged();
    void boxFollowsChanged();
    void petStateChanged();
    void colorFilterChanged();
    void reactionChanged();
    void devicePixelRatioChanged();
    void boxPositionChanged();
    void bodyAnimationChanged();
    void bodyTransformChanged();
    void rainbowHueChanged();
    void bubblesChanged();

private:
    // The body's pose reduced to what the screen can show at the current pixel ratio.
    struct VisibleKey {
        long long translate = 0;
        long long rotation = 0;
        long long scaleX = 0;
        long long scaleY = 0;
        friend bool operator==(const VisibleKey &, const VisibleKey &) = default;
    };

    double rotationQuantum() const;
    double scaleSteps() const;
    VisibleKey visibleKey(const BodyTransform &pose) const;
    void followPet();
    void placeBox();
    void showPose(const BodyTransform &pose, bool exact);
    void updateFrames();
    void onFrame(double timestamp);
    void restartBody();
    void stepBody(double now);
    std::optional<double> nextBodyChange(double elapsed) const;
    void updateLetters(bool restart = false);
    void stepLetters();
    void stepRainbow(double timestamp);
    void stepBubbles(double timestamp);
    bool bubblesMoving() const;

    QPointer<FrameSource> m_frameSource;
    TimerHandle m_frames;
    qreal m_dpr = 1;

    QPointF m_position;
    QPoint m_boxPosition;
    QPointer<PetController> m_pet;
    QMetaObject::Connection m_petMoves;
    QPointer<QQuickItem> m_box;
    bool m_boxFollows = true;

    QString m_state = QStringLiteral("idle");
    BodyAnimation m_animation = BodyAnimation::IdleBreathe;
    // Scheduler time of the animation's 0 %: the first display frame after it was selected.
    std::optional<double> m_animationStart;
    bool m_animationMoving = true;
    // Whether the body steps on display frames (its next visible change is at most two frames
    // away, or its clock has yet to start); otherwise m_bodyTimer wakes it for the next change.
    bool m_bodyOnFrames = true;
    TimerHandle m_bodyTimer;
    std::optional<double> m_bodyDue; // scheduler time of the next visible change, when not on frames
    BodyTransform m_shown;
    VisibleKey m_shownKey;

    QString m_colorFilter = QStringLiteral("none");
    double m_hue = 0;
    std::optional<double> m_hueFrame; // time of the previous rainbow frame

    QVariant m_reaction;
    QList<ReactionBubble *> m_bubbles;
    std::optional<double> m_bubbleFrame;

    std::array<SleepLetter *, 3> m_letters{};
    std::optional<double> m_lettersStart; // scheduler time the pet fell asleep
    TimerHandle m_letterTimer;
};

} // namespace bk
