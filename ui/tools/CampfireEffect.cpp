#include "CampfireEffect.h"

#include "FirePicture.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QVector>
#include <cmath>
#include <memory>
#include <vector>

namespace bk::tools {

namespace {

// The canvas grows and shrinks in steps of this many pixels, so that the fire's box, which changes
// a little every frame, mostly fits the picture already allocated.
constexpr int kCanvasStep = 16;

int roundUp(int value, int step)
{
    return (value + step - 1) / step * step;
}

// Rows of the picture are shown in bands of this many device pixels, on a grid fixed to the
// window, each only as wide as what is painted in it.
constexpr int kBandRows = 16;

// One image node per band of the fire's picture. The fire paints perhaps a third of its box (a
// broad glow at the base, a thin column of sparks above it), and the whole box used to be cleared,
// blended, sent to the X server and, with a compositing manager, composited again on every frame;
// the bands cover about half of it. It owns the textures it shows, which image nodes do not, and
// replaces them with each new picture.
class FireNode : public QSGNode {
public:
    ~FireNode() override
    {
        // The children would be destroyed after this body, holding textures already gone.
        removeAllChildNodes();
        for (QSGImageNode *image : m_images)
            delete image;
    }

    // `bands` are parts of `picture` (device pixels); `origin` is where its top-left corner lies
    // and `ratio` its device pixels per unit.
    void show(QQuickWindow &window, const QImage &picture, const std::vector<QRect> &bands, QPointF origin,
              qreal ratio)
    {
        while (m_images.size() > bands.size()) {
            removeChildNode(m_images.back());
            delete m_images.back();
            m_images.pop_back();
            m_textures.pop_back();
        }
        for (std::size_t i = 0; i < bands.size(); ++i) {
            const QRect &band = bands[i];
            std::unique_ptr<QSGTexture> texture(window.createTextureFromImage(picture.copy(band)));
            // A new node joins the tree only once it has its texture: the renderer looks at it
            // as soon as it is added.
            const bool added = i == m_images.size();
            QSGImageNode *image = added ? window.createImageNode() : m_images[i];
            if (added)
                image->setFiltering(QSGTexture::Linear);
            image->setTexture(texture.get());
            image->setSourceRect(QRectF(QPointF(0, 0), band.size()));
            image->setRect(QRectF(origin + QPointF(band.topLeft()) / ratio, QSizeF(band.size()) / ratio));
            if (added) {
                appendChildNode(image);
                m_images.push_back(image);
                m_textures.push_back(std::move(texture));
            } else {
                m_textures[i] = std::move(texture);
            }
        }
    }

private:
    std::vector<QSGImageNode *> m_images;
    std::vector<std::unique_ptr<QSGTexture>> m_textures;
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
    findBands(qRound(rect.top() * ratio));
    m_drawnRegion.reset();
    m_canvasStale = true;
    if (rect != m_canvasRect) {
        m_canvasRect = rect;
        emit canvasChanged();
    }
    update();
}

// Each band's painted columns: rows whose device-pixel row in the window is `top` + y.
void CampfireEffect::findBands(int top)
{
    m_bands.clear();
    const int width = m_canvas.width();
    const int height = m_canvas.height();
    const uchar *bits = m_canvas.constBits();
    const qsizetype stride = m_canvas.bytesPerLine();
    for (int start = 0; start < height;) {
        const int end =
            std::min(height, start + kBandRows - ((top + start) % kBandRows + kBandRows) % kBandRows);
        int left = width;
        int right = 0;
        for (int y = start; y < end; ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(bits + y * stride);
            int x = 0;
            while (x < left && line[x] == 0)
                ++x;
            if (x == width)
                continue; // an empty row
            left = std::min(left, x);
            x = width;
            while (x > right && line[x - 1] == 0)
                --x;
            right = std::max(right, x);
        }
        if (left < right)
            m_bands.push_back(QRect(left, start, right - left, end - start));
        start = end;
    }
}

void CampfireEffect::clearCanvas()
{
    m_canvas = QImage();
    m_bands.clear();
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
        node = new FireNode;
    if (m_canvasStale || !old)
        node->show(*window(), m_canvas, m_bands, QPointF(m_canvasRect.topLeft()), m_ratio);
    m_canvasStale = false;
    return node;
}

} // namespace bk::tools
