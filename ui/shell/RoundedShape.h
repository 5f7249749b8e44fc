#pragma once

#include "DrawnShape.h"

#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace bk {

// Tells the overlay's cut (see DrawnShape) the outline of a card with rounded corners, or of any
// polygon such as a menu's tail, so that an overlay without a compositing manager shows no black
// corners around it. Lay it over what it stands for (`anchors.fill`) inside an item marked
// `shapeByContent`. It draws nothing and takes no pointer.
class RoundedShape : public QQuickItem, public DrawnShape {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY outlineChanged)
    // When not empty, the outline is this polygon (a list of points in the item's coordinates)
    // instead of the rounded rectangle.
    Q_PROPERTY(QVariantList points READ points WRITE setPoints NOTIFY outlineChanged)

public:
    explicit RoundedShape(QQuickItem *parent = nullptr);

    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QVariantList points() const { return m_points; }
    void setPoints(const QVariantList &points);

    QRegion drawnRegion() const override;

    // The pixels a rounded rectangle of `size` covers: whole rows, each corner cut where the arc
    // passes through the row's middle.
    static QRegion roundedRect(QSizeF size, qreal radius);

signals:
    void outlineChanged();

private:
    qreal m_radius = 0;
    QVariantList m_points;
};

} // namespace bk
