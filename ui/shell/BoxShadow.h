#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace bk {

// A box shadow as the panels use it (offset, blur, spread, colour) for a rounded box. The
// software scene graph has no blur shader, so the shadow is painted once into an image, blurred
// in C++ and kept until the size or a parameter changes. The area under the box itself is left
// clear, so a translucent card does not show its own shadow through it. Lay it out over the box
// with `anchors.margins: -extent`: the shadow needs that much room around the box.
class BoxShadow : public QQuickPaintedItem {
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

    qreal offsetX() const { return m_offsetX; }
    qreal offsetY() const { return m_offsetY; }
    qreal blur() const { return m_blur; }
    qreal spread() const { return m_spread; }
    qreal radius() const { return m_radius; }
    QColor color() const { return m_color; }
    // How far the shadow can reach beyond the box on any side.
    qreal extent() const;

    void setOffsetX(qreal value);
    void setOffsetY(qreal value);
    void setBlur(qreal value);
    void setSpread(qreal value);
    void setRadius(qreal value);
    void setColor(const QColor &value);

    void paint(QPainter *painter) override;

signals:
    void shapeChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void setShape(qreal &field, qreal value);
    QImage render() const;

    qreal m_offsetX = 0;
    qreal m_offsetY = 0;
    qreal m_blur = 0;
    qreal m_spread = 0;
    qreal m_radius = 0;
    QColor m_color = QColor(0, 0, 0, 64);
    QImage m_cache;
};

} // namespace bk
