/*
 * Turns a radius or a list of points into the integer pixel region that the item reports as its
 * outline. The setters store a value and signal only when it differs. Nothing is cached:
 * drawnRegion computes the region on every call, from the points if there are some, otherwise from
 * size and radius.
 */
#include "RoundedShape.h"

#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace bk {

RoundedShape::RoundedShape(QQuickItem *parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

void RoundedShape::setRadius(qreal radius)
{
    if (m_radius == radius)
        return;
    m_radius = radius;
    emit outlineChanged();
}

void RoundedShape::setPoints(const QVariantList &points)
{
    if (m_points == points)
        return;
    m_points = points;
    emit outlineChanged();
}

QRegion RoundedShape::drawnRegion() const
{
    if (m_points.isEmpty())
        return roundedRect(size(), m_radius);
    QPolygonF polygon;
    for (const QVariant &point : m_points)
        polygon << point.toPointF();
    return QRegion(polygon.toPolygon(), Qt::WindingFill);
}

QRegion RoundedShape::roundedRect(QSizeF size, qreal radius)
{
    const int width = int(std::ceil(size.width()));
    const int height = int(std::ceil(size.height()));
    if (width <= 0 || height <= 0)
        return {};
    const qreal r = std::clamp(radius, 0.0, std::min(width, height) / 2.0);
    // For 20 by 10 and radius 4, four rows at each end are cut and 2 full rows remain between; row
    // 0 has dy 3.5 and so an inset of 2.
    const int cornerRows = int(std::ceil(r));
    QRegion region(0, cornerRows, width, std::max(0, height - 2 * cornerRows));
    for (int row = 0; row < cornerRows; ++row) {
        // How far the arc stands in from the side at the middle of this row.
        const qreal dy = r - (row + 0.5);
        // With r below 0.25 the difference under the root is negative, hence the floor of 0.
        const int inset = int(std::round(r - std::sqrt(std::max(0.0, r * r - dy * dy))));
        const int span = width - 2 * inset;
        if (span <= 0)
            continue;
        region += QRect(inset, row, span, 1);
        region += QRect(inset, height - 1 - row, span, 1);
    }
    return region;
}

} // namespace bk
