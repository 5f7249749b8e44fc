#pragma once

#include "CampfireParticles.h"
#include "DrawnShape.h"
#include "FirePicture.h"
#include "FrameSource.h"
#include "RandomSource.h"
#include "Scheduler.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

namespace bk::tools {

// The campfire on the overlay. While `active` it steps its particles once per display frame and
// paints them, with the glow over them, into a picture of only the box they occupy, and shows of
// it only the bands of rows that hold paint, so the overlay repaints those and never the whole
// screen; inactive, or once the fire is out, it asks for no frames and draws nothing. It takes no
// pointer input. `extinguished` is emitted once per fire, when it has died down after
// `extinguishing` was set and its last particle is gone.
//
// Where the overlay is cut to what it shows (no compositing manager: transparent pixels show as
// black), the cut follows the painted pixels whose opacity reaches kShapeAlpha. Fainter pixels
// would show there as their colour over black, so a dim particle or the glow (never more than 20 %
// opaque) would be a dark stain on the desktop; left out, they are simply not seen, which is
// closer to how they look over a light desktop. The glow therefore shows without a compositor only
// where it lies over particles, warming their colour.
class CampfireEffect : public QQuickItem, public DrawnShape {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // Base centre of the fire, in the item's coordinates (the item fills the overlay).
    Q_PROPERTY(QPointF origin READ origin WRITE setOrigin NOTIFY originChanged)
    Q_PROPERTY(bool extinguishing READ extinguishing WRITE setExtinguishing NOTIFY extinguishingChanged)
    Q_PROPERTY(bk::FrameSource *frameSource READ frameSource WRITE setFrameSource NOTIFY frameSourceChanged)
    // Where the picture lies, in the item's coordinates; empty while nothing is drawn.
    Q_PROPERTY(QRect canvasRect READ canvasRect NOTIFY canvasChanged)

public:
    // Painted pixels at least this opaque (of 255) are part of the cut.
    static constexpr int kShapeAlpha = 96;

    explicit CampfireEffect(QQuickItem *parent = nullptr);

    bool active() const { return m_fire.active(); }
    void setActive(bool active);
    QPointF origin() const { return QPointF(m_fire.originX(), m_fire.originY()); }
    void setOrigin(QPointF origin);
    bool extinguishing() const { return m_fire.extinguishing(); }
    void setExtinguishing(bool extinguishing);
    FrameSource *frameSource() const { return m_frameSource; }
    void setFrameSource(FrameSource *source);

    QRect canvasRect() const { return m_canvasRect; }
    // The picture as last painted, device pixels, covering canvasRect.
    const QImage &canvas() const { return m_canvas; }
    const CampfireParticles &fire() const { return m_fire; }
    QRegion drawnRegion() const override;

    // The pixels of `image` at least `minAlpha` opaque, as row runs, scaled by `scale` and moved
    // by `offset` (item units).
    static QRegion visibleRegion(const QImage &image, int minAlpha, qreal scale, QPoint offset);

signals:
    void activeChanged();
    void originChanged();
    void extinguishingChanged();
    void frameSourceChanged();
    void canvasChanged();
    void extinguished();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    void restartFrames();
    void onFrame(double timestamp);
    void paint();
    void clearCanvas();
    void findBands(int top);

    RandomSource m_random;
    CampfireParticles m_fire;
    FirePainter m_painter;
    QPointer<FrameSource> m_frameSource;
    QMetaObject::Connection m_frameSourceGone;
    TimerHandle m_frames;
    QImage m_canvas;
    QRect m_canvasRect;
    qreal m_ratio = 1;
    // The parts of the picture shown: bands of rows, each as wide as what is painted in it.
    std::vector<QRect> m_bands;
    // The cut of the picture as last painted, once asked for.
    mutable std::optional<QRegion> m_drawnRegion;
    bool m_canvasStale = true;
};

} // namespace bk::tools
