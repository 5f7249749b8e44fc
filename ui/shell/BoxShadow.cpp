#include "BoxShadow.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

namespace bk {

namespace {

// One pass of a running-sum box blur over rows (or columns, with the strides swapped).
void boxBlurPass(std::vector<float> &data, int lines, int length, int lineStride, int step, int radius)
{
    std::vector<float> line(static_cast<size_t>(length));
    const float scale = 1.0f / float(2 * radius + 1);
    for (int l = 0; l < lines; ++l) {
        float *base = data.data() + static_cast<ptrdiff_t>(l) * lineStride;
        for (int i = 0; i < length; ++i)
            line[static_cast<size_t>(i)] = base[static_cast<ptrdiff_t>(i) * step];
        float sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? line[static_cast<size_t>(i)] : 0.0f;
        for (int i = 0; i < length; ++i) {
            base[static_cast<ptrdiff_t>(i) * step] = sum * scale;
            const int add = i + radius + 1;
            const int drop = i - radius;
            if (add < length)
                sum += line[static_cast<size_t>(add)];
            if (drop >= 0)
                sum -= line[static_cast<size_t>(drop)];
        }
    }
}

} // namespace

BoxShadow::BoxShadow(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

qreal BoxShadow::extent() const
{
    return m_blur + std::max<qreal>(m_spread, 0) + std::max(std::abs(m_offsetX), std::abs(m_offsetY));
}

void BoxShadow::setShape(qreal &field, qreal value)
{
    if (qFuzzyCompare(field + 1, value + 1))
        return;
    field = value;
    m_cache = QImage();
    emit shapeChanged();
    update();
}

void BoxShadow::setOffsetX(qreal value)
{
    setShape(m_offsetX, value);
}
void BoxShadow::setOffsetY(qreal value)
{
    setShape(m_offsetY, value);
}
void BoxShadow::setBlur(qreal value)
{
    setShape(m_blur, std::max<qreal>(value, 0));
}
void BoxShadow::setSpread(qreal value)
{
    setShape(m_spread, value);
}
void BoxShadow::setRadius(qreal value)
{
    setShape(m_radius, std::max<qreal>(value, 0));
}

void BoxShadow::setColor(const QColor &value)
{
    if (m_color == value)
        return;
    m_color = value;
    m_cache = QImage();
    emit shapeChanged();
    update();
}

void BoxShadow::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    if (newGeometry.size() != oldGeometry.size())
        m_cache = QImage();
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
}

QImage BoxShadow::render() const
{
    const int w = qCeil(width());
    const int h = qCeil(height());
    if (w <= 0 || h <= 0)
        return {};

    const qreal e = extent();
    const QRectF box(e, e, width() - 2 * e, height() - 2 * e);
    const QRectF shape =
        box.adjusted(-m_spread, -m_spread, m_spread, m_spread).translated(m_offsetX, m_offsetY);

    // The shape in full coverage, as a float mask, blurred three times: three box blurs make a
    // close stand-in for the Gaussian of a CSS blur, whose sigma is half the blur length.
    QImage mask(w, h, QImage::Format_Alpha8);
    mask.fill(0);
    if (shape.width() > 0 && shape.height() > 0) {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const qreal r = std::max<qreal>(0, m_radius + m_spread);
        p.drawRoundedRect(shape, r, r);
    }
    std::vector<float> alpha(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        const uchar *line = mask.constScanLine(y);
        for (int x = 0; x < w; ++x)
            alpha[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                line[x] / 255.0f;
    }
    const qreal sigma = m_blur / 2;
    const int radius = int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    if (radius > 0) {
        for (int pass = 0; pass < 3; ++pass) {
            boxBlurPass(alpha, h, w, w, 1, radius);
            boxBlurPass(alpha, w, h, 1, w, radius);
        }
    }

    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    const float a = float(m_color.alphaF());
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float coverage =
                alpha[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] * a;
            line[x] = qPremultiply(qRgba(m_color.red(), m_color.green(), m_color.blue(),
                                         std::clamp(int(std::lround(coverage * 255)), 0, 255)));
        }
    }

    // Like a CSS box shadow, nothing is drawn under the box itself.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(box, m_radius, m_radius);
    return image;
}

void BoxShadow::paint(QPainter *painter)
{
    if (m_cache.isNull() || m_cache.size() != QSize(qCeil(width()), qCeil(height())))
        m_cache = render();
    if (!m_cache.isNull())
        painter->drawImage(QPointF(0, 0), m_cache);
}

} // namespace bk
