#pragma once

#include "ColorFilter.h"
#include "DrawnShape.h"
#include "FrameSource.h"
#include "Scheduler.h"
#include "SpriteRenderer.h"
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QString>

namespace bk {

// The pet's animated 64 by 64 picture. It shows the frame that SpriteAnimation picks for the
// character and state, painted with cell size 4 into a 64 by 64 image, mirrored when the pet faces
// left and recoloured by the colour filter. Cost is the point of its shape: it steps only while it
// is visible, has a frame source and shows an animation whose frames differ (a resting pet's idle
// frames are equal, so it never wakes at all); it takes one display frame to start an animation's
// clock and then sleeps on a timer until the next frame of the sheet is due, a few times a second
// rather than sixty; and it repaints and re-uploads its texture only when the picture really
// changes.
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

public:
    static constexpr int kSurfaceSize = 64;
    static constexpr int kCellSize = 4;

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

    // The picture as shown: mirrored and filtered, 64 by 64 pixels.
    const QImage &surface() const { return m_surface; }
    // The cells the picture paints, scaled to the item's size.
    QRegion drawnRegion() const override { return m_detached ? QRegion() : m_drawnRegion; }
    // Equal for equal pictures, whenever they were painted.
    std::uint64_t pictureKey() const { return m_pictureKey; }

signals:
    void characterChanged();
    void petStateChanged();
    void directionChanged();
    void colorFilterChanged();
    void rainbowHueChanged();
    void frameSourceChanged();
    void detachedChanged();
    // The surface shows a different picture.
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
    QRegion m_drawnRegion;
    std::optional<SpriteFrame> m_paintedFrame;
    bool m_paintedMirrored = false;
    ColorFilter m_paintedFilter;
    bool m_textureStale = true;
    std::uint64_t m_pictureKey = 0;
    bool m_detached = false;
};

} // namespace bk
