#pragma once

#include "CellPicture.h"
#include "ColorFilter.h"
#include "DrawnShape.h"
#include "FrameSource.h"
#include "Scheduler.h"
#include "SpriteRenderer.h"
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <vector>

namespace bk {

// The pet's animated body. It shows the frame that SpriteAnimation picks for the character and
// state, mirrored when the pet faces left and recoloured by the colour filter, in the body's pose
// (a tilt and a squash about the bottom centre, which PetView binds from PetViewModel): the pose is
// applied to the frame's cells and the picture painted at the device pixel ratio by
// the routine the floating picture uses too (paintBodyCells of poseCells), so that every cell is one
// solid square of whole device pixels. The picture is shown one texel per device pixel with the
// body's pivot on the bottom centre of the item's 64-point box; the item itself only moves it.
//
// Cost is the point of its shape: it steps only while it is visible, has a frame source and shows
// an animation whose frames differ (a resting pet's idle frames are equal, so it never wakes at
// all); it takes one display frame to start an animation's clock and then sleeps on a timer until
// the next frame of the sheet is due, a few times a second rather than sixty. A new pose or frame
// only works out the posed cells (a few hundred); the picture is painted, and the texture
// replaced, only when those cells differ from the ones shown, and the last pictures painted are
// kept, so a pose seen before (a walk's or a breath's repeating ones) is not painted again.
class PetSprite : public QQuickItem, public DrawnShape {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString character READ character WRITE setCharacter NOTIFY characterChanged)
    // A pet state name ("walking"); QQuickItem's own `state` is left alone.
    Q_PROPERTY(QString petState READ petState WRITE setPetState NOTIFY petStateChanged)
    // "left" or "right"; the sheets face right.
    Q_PROPERTY(QString direction READ direction WRITE setDirection NOTIFY directionChanged)
    // A colour-filter setting key; with "rainbow" the hue turns by `rainbowHue` degrees.
    Q_PROPERTY(QString colorFilter READ colorFilter WRITE setColorFilter NOTIFY colorFilterChanged)
    Q_PROPERTY(qreal rainbowHue READ rainbowHue WRITE setRainbowHue NOTIFY rainbowHueChanged)
    Q_PROPERTY(bk::FrameSource *frameSource READ frameSource WRITE setFrameSource NOTIFY frameSourceChanged)
    // The picture is shown elsewhere (a window of its own): the item still steps its frames but
    // draws nothing and outlines nothing.
    Q_PROPERTY(bool detached READ detached WRITE setDetached NOTIFY detachedChanged)
    // The body's pose about the box's bottom centre: scaled, then turned clockwise, in degrees.
    Q_PROPERTY(qreal poseRotation READ poseRotation WRITE setPoseRotation NOTIFY poseChanged)
    Q_PROPERTY(qreal poseScaleX READ poseScaleX WRITE setPoseScaleX NOTIFY poseChanged)
    Q_PROPERTY(qreal poseScaleY READ poseScaleY WRITE setPoseScaleY NOTIFY poseChanged)
    // The ratio the picture is painted at: that of the screen the item is shown on.
    Q_PROPERTY(
        qreal devicePixelRatio READ devicePixelRatio WRITE setDevicePixelRatio NOTIFY devicePixelRatioChanged)

public:
    static constexpr int kSurfaceSize = 64;
    static constexpr int kCellSize = kCellPoints;
    // Pictures painted for poses and frames that are kept to be shown again: a walk facing one way
    // shows 16 (its frames in the five steps of its tilt), a wave 12, a breath one.
    static constexpr int kKeptPictures = 32;

    explicit PetSprite(QQuickItem *parent = nullptr);

    QString character() const { return m_character; }
    void setCharacter(const QString &key);
    QString petState() const { return m_petState; }
    void setPetState(const QString &state);
    QString direction() const { return m_direction; }
    void setDirection(const QString &direction);
    QString colorFilter() const { return m_colorFilter; }
    void setColorFilter(const QString &key);
    qreal rainbowHue() const { return m_rainbowHue; }
    void setRainbowHue(qreal degrees);
    FrameSource *frameSource() const { return m_frameSource; }
    void setFrameSource(FrameSource *source);
    bool detached() const { return m_detached; }
    void setDetached(bool detached);
    qreal poseRotation() const { return m_pose.rotationDeg; }
    void setPoseRotation(qreal degrees);
    qreal poseScaleX() const { return m_pose.scaleX; }
    void setPoseScaleX(qreal scale);
    qreal poseScaleY() const { return m_pose.scaleY; }
    void setPoseScaleY(qreal scale);
    CellPose pose() const { return m_pose; }
    qreal devicePixelRatio() const { return m_ratio; }
    void setDevicePixelRatio(qreal ratio);

    // The frame as shown at rest at ratio 1: mirrored and filtered, 64 by 64 pixels.
    const QImage &surface() const { return m_surface; }
    // The frame's cells, mirrored and filtered: what the pose is applied to.
    const CellGrid &cells() const { return m_cells; }
    // The picture the item draws: paintBodyCells' picture of the posed cells cut to them, and
    // where it goes in item coordinates (the size of its pixels at the ratio, with the picture's
    // pivot on the box's bottom centre). A picture shown before is the same image, painted once.
    const QImage &shownPicture() const;
    QRectF shownRect() const;
    // The posed cells the item draws (the same also while detached).
    CellGrid shownCells() const;
    // The device pixels the picture paints, in item coordinates (whole points around them).
    QRegion drawnRegion() const override;
    // Equal for equal surfaces, whenever they were painted.
    std::uint64_t pictureKey() const { return m_pictureKey; }

signals:
    void characterChanged();
    void petStateChanged();
    void directionChanged();
    void colorFilterChanged();
    void rainbowHueChanged();
    void frameSourceChanged();
    void detachedChanged();
    void poseChanged();
    void devicePixelRatioChanged();
    // The surface shows a different picture (not emitted for a new pose alone).
    void pictureChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void selectAnimation();
    void updateFrameSubscription();
    void onFrame();
    void step();
    void refreshPicture();
    void updatePose();
    void ensureShown() const;

    QString m_character = QStringLiteral("sheep");
    QString m_petState = QStringLiteral("idle");
    QString m_direction = QStringLiteral("right");
    QString m_colorFilter = QStringLiteral("none");
    qreal m_rainbowHue = 0;
    QPointer<FrameSource> m_frameSource;
    QMetaObject::Connection m_frameSourceGone;
    TimerHandle m_frames;
    TimerHandle m_timer;
    SpriteAnimation m_animation;
    // Scheduler time of the last change of the sheet's frame (or of the clock's start); none until
    // the display frame that starts the animation.
    std::optional<double> m_lastStep;

    // What the surface currently shows, to skip repainting an equal picture.
    QImage m_surface;
    CellGrid m_cells;
    std::optional<SpriteFrame> m_paintedFrame;
    bool m_paintedMirrored = false;
    ColorFilter m_paintedFilter;
    std::uint64_t m_pictureKey = 0;
    bool m_detached = false;

    CellPose m_pose;
    qreal m_ratio = 1;
    // The posed cells shown and the ratio they are painted at, and whether they are out of date
    // (they are worked out only while attached).
    CellGrid m_posed;
    qreal m_posedRatio = 0;
    bool m_posedStale = true;
    // The cache key of the picture in the node's texture.
    qint64 m_uploaded = 0;

    // A painted picture of posed cells: the picture cut to its cells, where that lies in item
    // coordinates, and the region it paints.
    struct Painted {
        CellGrid posed;
        qreal ratio = 1;
        QImage picture;
        QRectF rect;
        QRegion region;
    };
    // Most recently shown first; the front is what the item shows once m_shownStale is false.
    mutable std::vector<Painted> m_kept;
    mutable bool m_shownStale = true;
};

} // namespace bk
