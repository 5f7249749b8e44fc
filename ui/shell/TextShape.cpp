/*
 * Paints the text into an off-screen image and keeps the region taken from it until an input
 * changes. The setters and a size change only mark that region stale; the next drawnRegion call
 * does the painting. Calls in between return the stored region.
 */
#include "TextShape.h"

#include <QImage>
#include <QPainter>
#include <cmath>

namespace bk {

TextShape::TextShape(QQuickItem *parent) : QQuickItem(parent) {}

void TextShape::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_stale = true;
    emit textChanged();
}

void TextShape::setFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    m_stale = true;
    emit fontChanged();
}

void TextShape::setAlignment(int alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    m_stale = true;
    emit alignmentChanged();
}

void TextShape::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    // The region is in the item's own coordinates, so a mere move leaves it valid.
    if (newGeometry.size() != oldGeometry.size())
        m_stale = true;
    QQuickItem::geometryChange(newGeometry, oldGeometry);
}

QRegion TextShape::drawnRegion() const
{
    if (!m_stale)
        return m_region;
    // Cleared before the early return, so the empty region of an empty text or size is kept too.
    m_stale = false;
    m_region = QRegion();
    const QSize size(int(std::ceil(width())), int(std::ceil(height())));
    if (m_text.isEmpty() || size.isEmpty())
        return m_region;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(m_font);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(QPointF(0, 0), size), m_alignment, m_text);
    painter.end();
    m_region = opaqueRegion(image);
    return m_region;
}

} // namespace bk
