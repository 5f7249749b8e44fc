#include "BoxShadow.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <algorithm>
#include <cmath>
#include <memory>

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

// The radius of each of the three box blurs that stand in for the Gaussian of a CSS blur, whose
// sigma is half the blur length.
int blurPassRadius(qreal blur)
{
    const qreal sigma = blur / 2;
    return int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
}

// The runs of one side: {start in the item, length in the item, start in the tile, length in the
// tile}. A side longer than the tile has its corners and a stretched middle.
struct Run {
    int target, targetLength, source, sourceLength;
};

std::vector<Run> runs(int length, int corner, int *tileLength)
{
    if (length <= 2 * corner + 1) {
        *tileLength = length;
        return {{0, length, 0, length}};
    }
    *tileLength = 2 * corner + 1;
    return {{0, corner, 0, corner},
            {corner, length - 2 * corner, corner, 1},
            {length - corner, corner, corner + 1, corner}};
}

// The pieces of one shadow, sharing the one texture they are cut from, which they do not own.
// It always holds as many image nodes as a shadow can have pieces, those not needed empty: the
// software renderer places a node added to a tree already shown without its item's position.
class ShadowNode : public QSGNode {
public:
    static constexpr std::size_t kMostPieces = 8;

    explicit ShadowNode(QQuickWindow &window)
    {
        for (std::size_t i = 0; i < kMostPieces; ++i) {
            QSGImageNode *image = window.createImageNode();
            // A strip stretched with its neighbours' pixels would smear the corners into the edges.
            image->setFiltering(QSGTexture::Nearest);
            appendChildNode(image);
            m_pieces.push_back(image);
        }
    }

    ~ShadowNode() override
    {
        // The children would be destroyed after this body, holding a texture already gone.
        removeAllChildNodes();
        for (QSGImageNode *piece : m_pieces)
            delete piece;
    }

    // Shows `pieces`, cut from `tile` when one is given, else from the tile already shown.
    void show(QQuickWindow &window, const QImage *tile, const std::vector<BoxShadowPiece> &pieces)
    {
        std::unique_ptr<QSGTexture> texture;
        if (tile) {
            // The renderer needs a texture on every node, even an empty one.
            QImage blank(1, 1, QImage::Format_ARGB32_Premultiplied);
            blank.fill(Qt::transparent);
            texture.reset(window.createTextureFromImage(tile->isNull() ? blank : *tile));
        }
        QSGTexture *shown = tile ? texture.get() : m_texture.get();
        for (std::size_t i = 0; i < m_pieces.size(); ++i) {
            QSGImageNode *image = m_pieces[i];
            const bool used = i < pieces.size();
            image->setTexture(shown);
            image->setSourceRect(used ? QRectF(pieces[i].source) : QRectF());
            image->setRect(used ? QRectF(pieces[i].target) : QRectF());
        }
        // The image nodes do not own the texture, so the old one goes only after it was replaced.
        if (tile)
            m_texture = std::move(texture);
    }

    QSizeF tileSize;

private:
    std::unique_ptr<QSGTexture> m_texture;
    std::vector<QSGImageNode *> m_pieces;
};

} // namespace

qreal BoxShadowShape::extent() const
{
    return blur + std::max<qreal>(spread, 0) + std::max(std::abs(offsetX), std::abs(offsetY));
}

QSize BoxShadowShape::cornerSize() const
{
    // From the item's edge: the room around the box, the shape's shift by spread and offset, its
    // rounded corner, and the blur's reach (three passes of its radius).
    const int reach = 3 * blurPassRadius(blur);
    const auto corner = [&](qreal offset) {
        return int(std::ceil(extent() - spread + std::abs(offset) + std::max<qreal>(0, radius + spread) +
                             reach)) +
               1;
    };
    return QSize(corner(offsetX), corner(offsetY));
}

QImage renderBoxShadow(QSizeF size, const BoxShadowShape &shadow)
{
    const int w = qCeil(size.width());
    const int h = qCeil(size.height());
    if (w <= 0 || h <= 0)
        return {};

    const qreal e = shadow.extent();
    const QRectF box(e, e, size.width() - 2 * e, size.height() - 2 * e);
    const QRectF shape = box.adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread)
                             .translated(shadow.offsetX, shadow.offsetY);

    // The shape in full coverage, as a float mask, blurred three times: three box blurs make a
    // close stand-in for a Gaussian.
    QImage mask(w, h, QImage::Format_Alpha8);
    mask.fill(0);
    if (shape.width() > 0 && shape.height() > 0) {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const qreal r = std::max<qreal>(0, shadow.radius + shadow.spread);
        p.drawRoundedRect(shape, r, r);
    }
    std::vector<float> alpha(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        const uchar *line = mask.constScanLine(y);
        for (int x = 0; x < w; ++x)
            alpha[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                line[x] / 255.0f;
    }
    const int radius = blurPassRadius(shadow.blur);
    if (radius > 0) {
        for (int pass = 0; pass < 3; ++pass) {
            boxBlurPass(alpha, h, w, w, 1, radius);
            boxBlurPass(alpha, w, h, 1, w, radius);
        }
    }

    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    const QColor &color = shadow.color;
    const float a = float(color.alphaF());
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float coverage =
                alpha[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] * a;
            line[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(),
                                         std::clamp(int(std::lround(coverage * 255)), 0, 255)));
        }
    }

    // Like a CSS box shadow, nothing is drawn under the box itself.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(box, shadow.radius, shadow.radius);
    return image;
}

std::vector<BoxShadowPiece> boxShadowPieces(QSize pixels, QSize cornerSize, QSize *tileSize)
{
    int tileWidth = 0;
    int tileHeight = 0;
    const std::vector<Run> columns = runs(pixels.width(), cornerSize.width(), &tileWidth);
    const std::vector<Run> rows = runs(pixels.height(), cornerSize.height(), &tileHeight);
    if (tileSize)
        *tileSize = QSize(tileWidth, tileHeight);
    std::vector<BoxShadowPiece> pieces;
    if (pixels.isEmpty())
        return pieces;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // The middle of a stretched shadow lies under the box: nothing to draw.
            if (r == 1 && c == 1)
                continue;
            const Run &row = rows[r];
            const Run &column = columns[c];
            pieces.push_back({QRect(column.source, row.source, column.sourceLength, row.sourceLength),
                              QRect(column.target, row.target, column.targetLength, row.targetLength)});
        }
    }
    return pieces;
}

BoxShadow::BoxShadow(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void BoxShadow::changed()
{
    m_shapeChanged = true;
    emit shapeChanged();
    update();
}

void BoxShadow::setShape(qreal &field, qreal value)
{
    if (qFuzzyCompare(field + 1, value + 1))
        return;
    field = value;
    changed();
}

void BoxShadow::setOffsetX(qreal value)
{
    setShape(m_shape.offsetX, value);
}
void BoxShadow::setOffsetY(qreal value)
{
    setShape(m_shape.offsetY, value);
}
void BoxShadow::setBlur(qreal value)
{
    setShape(m_shape.blur, std::max<qreal>(value, 0));
}
void BoxShadow::setSpread(qreal value)
{
    setShape(m_shape.spread, value);
}
void BoxShadow::setRadius(qreal value)
{
    setShape(m_shape.radius, std::max<qreal>(value, 0));
}

void BoxShadow::setColor(const QColor &value)
{
    if (m_shape.color == value)
        return;
    m_shape.color = value;
    changed();
}

void BoxShadow::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    if (newGeometry.size() != oldGeometry.size())
        update();
    QQuickItem::geometryChange(newGeometry, oldGeometry);
}

QSGNode *BoxShadow::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    const QSize pixels(qCeil(std::max<qreal>(width(), 0)), qCeil(std::max<qreal>(height(), 0)));
    auto *node = static_cast<ShadowNode *>(old);
    if (!node)
        node = new ShadowNode(*window());
    QSize tilePixels;
    const std::vector<BoxShadowPiece> pieces = boxShadowPieces(pixels, m_shape.cornerSize(), &tilePixels);
    // The tile is the shadow of a box shortened by what the stretched strips stand for; its far
    // edges keep the item's fraction of a pixel, so they meet the box where the item's would.
    const QSizeF tileSize(width() - (pixels.width() - tilePixels.width()),
                          height() - (pixels.height() - tilePixels.height()));
    if (m_shapeChanged || !old || node->tileSize != tileSize) {
        const QImage tile = renderBoxShadow(tileSize, m_shape);
        node->show(*window(), &tile, pieces);
        node->tileSize = tileSize;
        m_shapeChanged = false;
    } else {
        // Only the stretched strips' lengths changed.
        node->show(*window(), nullptr, pieces);
    }
    return node;
}

} // namespace bk
