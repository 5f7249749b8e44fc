#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QRect>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace bk {

// What a box shadow is made of, as a CSS box shadow: offset, blur length, spread, colour, and the
// corner radius of the box that casts it.
struct BoxShadowShape {
    qreal offsetX = 0;
    qreal offsetY = 0;
    qreal blur = 0;
    qreal spread = 0;
    qreal radius = 0;
    QColor color = QColor(0, 0, 0, 64);

    // How far the shadow can reach beyond the box on any side.
    qreal extent() const;
    // The size of the part at each corner of a shadow that holds everything of it that is not a
    // straight run: past it, every column of a top or bottom edge is the same, and so is every
    // row of a left or right edge, and the middle lies under the box, where nothing is drawn.
    QSize cornerSize() const;
};

// The whole shadow for an item of `size` laid out as BoxShadow is (the box inset by the extent
// on every side), in an image of the size rounded up. Nothing is drawn under the box itself.
QImage renderBoxShadow(QSizeF size, const BoxShadowShape &shape);

// One part of a shadow drawn from its tile: `source` in the tile, `target` in the item's pixels.
// A source one pixel wide or high is stretched over its target.
struct BoxShadowPiece {
    QRect source;
    QRect target;
};

// How a shadow of `pixels` (the item's size rounded up) is drawn from a small tile: the corners
// as they are, each edge stretched from a one-pixel strip, the middle not at all. Gives the tile's
// size in `tileSize`; along a side too short to stretch, the tile is as long as the item.
std::vector<BoxShadowPiece> boxShadowPieces(QSize pixels, QSize cornerSize, QSize *tileSize);

// A box shadow as the panels use it (offset, blur, spread, colour) for a rounded box. The
// software scene graph has no blur shader, so the shadow is blurred in C++. Only a tile of it is
// kept (its corners and a one-pixel strip of each edge, rendered once until a parameter changes)
// and the scene graph stretches the strips along the edges: a panel's shadow costs a few
// kilobytes, where a picture of the whole of it cost megabytes, kept twice over by the scene
// graph. Lay it out over the box with `anchors.margins: -extent`: the shadow needs that much room
// around the box.
class BoxShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal offsetX READ offsetX WRITE setOffsetX NOTIFY shapeChanged)
    Q_PROPERTY(qreal offsetY READ offsetY WRITE setOffsetY NOTIFY shapeChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY shapeChanged)
    Q_PROPERTY(qreal spread READ spread WRITE setSpread NOTIFY shapeChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
    Q_PROPERTY(qreal extent READ extent NOTIFY shapeChanged)
public:
    explicit BoxShadow(QQuickItem *parent = nullptr);

    qreal offsetX() const { return m_shape.offsetX; }
    qreal offsetY() const { return m_shape.offsetY; }
    qreal blur() const { return m_shape.blur; }
    qreal spread() const { return m_shape.spread; }
    qreal radius() const { return m_shape.radius; }
    QColor color() const { return m_shape.color; }
    qreal extent() const { return m_shape.extent(); }

    void setOffsetX(qreal value);
    void setOffsetY(qreal value);
    void setBlur(qreal value);
    void setSpread(qreal value);
    void setRadius(qreal value);
    void setColor(const QColor &value);

signals:
    void shapeChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void setShape(qreal &field, qreal value);
    void changed();

    BoxShadowShape m_shape;
    // Set when a parameter changed: the tile is rendered again at the next frame. A new size
    // renders it again only where it changes what the tile holds.
    bool m_shapeChanged = true;
};

} // namespace bk
