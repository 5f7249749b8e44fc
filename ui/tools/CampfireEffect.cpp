#include "CampfireEffect.h"

#include "FirePicture.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QVector>
#include <cmath>
#include <memory>

namespace bk::tools {

namespace {

// The canvas grows and shrinks in steps of this many pixels, so that the fire's box, which changes
// a little every frame, mostly fits the picture already allocated.
constexpr int kCanvasStep = 16;

int roundUp(int value, int step)
{
    return (value + step - 1) / step * step;
}

// One image node showing the fire's picture; it owns the texture it shows, which the image node
// does not, and replaces it with each new picture.
class FireNode : public QSGNode {
public:
    explicit FireNode(QQuickWindow &window) : m_image(window.createImageNode())
    {
        m_image->setFiltering(QSGTexture::Linear);
        appendChildNode(m_image);
    }
    ~FireNode() override
    {
        // The child would be destroyed after this body, holding a texture already gone.
        removeChildNode(m_image);
        delete m_image;
    }

    void show(QQuickWindow &window, const QImage &image, bool changed, const QRectF &rect)
    {
        if (changed || !m_texture) {
            std::unique_ptr<QSGTexture> texture(window.createTextureFromImage(image));
            m_image->setTexture(texture.get());
            m_image->setSourceRect(QRectF(QPointF(0, 0), image.size()));
            m_texture = std::move(texture);
        }
        if (m_image->rect() != rect)
            m_image->setRect(rect);
    }

private:
    QSGImageNode *m_image;
    std::unique_ptr<QSGTexture> m_texture;
};

} // namespace

CampfireEffect::CampfireEffect(QQuickItem *parent)
    : QQuickItem(parent), m_fire([this] { return m_random.unit(); })
{
    setFlag(ItemHasContents);
    // Drawn only: clicks go to what lies beneath.
    setAcceptedMouseButtons(Qt::NoButton);
}

void CampfireEffect::setActive(bool active)
{
    if (active == m_fire.active())
        return;
    m_fire.setActive(active);
    if (!active)
        clearCanvas();
    restartFrames();
    emit activeChanged();
}

void CampfireEffect::setOrigin(QPointF origin)
{
    if (origin == this->origin())
        return;
    m_fire.setOrigin(origin.x(), origin.y());
    restartFrames();
    emit originChanged();
}

void CampfireEffect::setExtinguishing(bool extinguishing)
{
    if (extinguishing == m_fire.extinguishing())
        return;
    m_fire.setExtinguishing(extinguishing);
    restartFrames();
    emit extinguishingChanged();
}

void CampfireEffect::setFrameSource(FrameSource *source)
{
    if (source == m_frameSource)
        return;
    m_frames.cancel();
    disconnect(m_frameSourceGone);
    m_frameSource = source;
    if (source)
        m_frameSourceGone = connect(source, &QObject::destroyed, this, [this] {
            m_frames.cancel();
            emit frameSourceChanged();
        });
    restartFrames();
    emit frameSourceChanged();
}

void CampfireEffect::restartFrames()
{
    m_frames.cancel();
    if (m_fire.active() && m_frameSource)
        m_frames = m_frameSource->subscribe([this](double timestamp) { onFrame(timestamp); });
}

void CampfireEffect::onFrame(double timestamp)
{
    const CampfireParticles::StepResult result = m_fire.step(timestamp);
    paint();
    if (!result.wantsNextFrame)
        m_frames.cancel();
    // Last: the root answers by putting the fire out, which may drop everything above.
    if (result.wentOut)
        emit extinguished();
}

void CampfireEffect::paint()
{
    const FireBounds bounds = m_fire.bounds();
    if (bounds.isEmpty()) {
        clearCanvas();
        return;
    }
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QRect box =
        QRectF(QPointF(bounds.left, bounds.top), QPointF(bounds.right, bounds.bottom)).toAlignedRect();
    const QRect rect(box.topLeft(),
                     QSize(roundUp(box.width(), kCanvasStep), roundUp(box.height(), kCanvasStep)));
    const QSize pixels(int(std::ceil(rect.width() * ratio)), int(std::ceil(rect.height() * ratio)));
    if (m_canvas.size() != pixels)
        m_canvas = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_painter.paint(m_canvas, rect.topLeft(), ratio, m_fire);

    m_ratio = ratio;
    m_drawnRegion.reset();
    m_canvasStale = true;
    if (rect != m_canvasRect) {
        m_canvasRect = rect;
        emit canvasChanged();
    }
    update();
}

void CampfireEffect::clearCanvas()
{
    m_canvas = QImage();
    m_drawnRegion.reset();
    if (!m_canvasRect.isNull()) {
        m_canvasRect = QRect();
        emit canvasChanged();
    }
    update();
}

QRegion CampfireEffect::drawnRegion() const
{
    // Worked out when asked: only the uncomposited cut asks, and with a compositing manager the
    // scan of the picture would be wasted on every frame.
    if (!m_drawnRegion)
        m_drawnRegion = m_canvas.isNull()
                            ? QRegion()
                            : visibleRegion(m_canvas, kShapeAlpha, 1.0 / m_ratio, m_canvasRect.topLeft());
    return *m_drawnRegion;
}

QRegion CampfireEffect::visibleRegion(const QImage &image, int minAlpha, qreal scale, QPoint offset)
{
    const QImage argb = image.format() == QImage::Format_ARGB32_Premultiplied
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // At one pixel to one unit the runs are already in the order a region keeps its rectangles
    // (rows top to bottom, each left to right, none overlapping) and are handed over as they are;
    // scaled, neighbouring rows may share a unit and have to be merged.
    const bool exact = scale == 1.0;
    QVector<QRect> runs;
    QRegion merged;
    // QImage's size getters are calls into the library: read them once, not per pixel.
    const int width = argb.width();
    const int height = argb.height();
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < width;) {
            if (qAlpha(line[x]) < minAlpha) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && qAlpha(line[x]) >= minAlpha)
                ++x;
            if (exact) {
                runs.append(QRect(start + offset.x(), y + offset.y(), x - start, 1));
            } else {
                merged += QRectF(start * scale, y * scale, (x - start) * scale, scale)
                              .toAlignedRect()
                              .translated(offset);
            }
        }
    }
    if (!exact)
        return merged;
    QRegion region;
    region.setRects(runs.constData(), int(runs.size()));
    return region;
}

QSGNode *CampfireEffect::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    if (m_canvas.isNull() || !window()) {
        delete old;
        return nullptr;
    }
    auto *node = static_cast<FireNode *>(old);
    if (!node)
        node = new FireNode(*window());
    node->show(*window(), m_canvas, m_canvasStale, QRectF(m_canvasRect));
    m_canvasStale = false;
    return node;
}

} // namespace bk::tools
