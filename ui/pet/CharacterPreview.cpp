/*
 * Paints one idle frame of a character into an image and hands it to the scene graph as a texture.
 * Each setter ignores an unchanged value; otherwise it stores the new one, repaints and then
 * signals, so a listener already sees the new surface. repaint() marks the texture stale and
 * requests an update, and updatePaintNode() clears the mark.
 */
#include "CharacterPreview.h"

#include "CharacterSheets.h"
#include "SpriteNode.h"
#include "SpriteRenderer.h"
#include <QPainter>
#include <cmath>

namespace bk {

CharacterPreview::CharacterPreview(QQuickItem *parent) : QQuickItem(parent)
{
    // Without this flag Qt Quick never calls updatePaintNode().
    setFlag(ItemHasContents);
    setImplicitSize(m_size, m_size);
    repaint();
}

void CharacterPreview::setCharacter(const QString &key)
{
    if (key == m_character)
        return;
    m_character = key;
    repaint();
    emit characterChanged();
}

void CharacterPreview::setPreviewSize(qreal size)
{
    if (size == m_size)
        return;
    m_size = size;
    setImplicitSize(size, size);
    repaint();
    emit sizeChanged();
}

void CharacterPreview::setFilter(const QString &functions)
{
    if (functions == m_filter)
        return;
    m_filter = functions;
    repaint();
    emit filterChanged();
}

void CharacterPreview::repaint()
{
    // Rounds up so that a fractional size isn't cut off; at least 1, so the image is never null
    // for a zero size.
    const int side = std::max(1, static_cast<int>(std::ceil(m_size)));
    if (m_surface.width() != side)
        m_surface = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    m_surface.fill(Qt::transparent);

    // Both byte arrays must outlive the views made from them below.
    const QByteArray key = m_character.toUtf8();
    const QByteArray functions = m_filter.toUtf8();
    const CharacterSheet &sheet =
        characterSheet(std::string_view(key.constData(), static_cast<std::size_t>(key.size())));
    const ColorFilter filter = ColorFilter::parse(
        std::string_view(functions.constData(), static_cast<std::size_t>(functions.size())));

    QPainter painter(&m_surface);
    drawFrame(painter, sheet.animation(Animation::Idle).front(), sheet.palette, m_size / kFrameCells, filter);
    painter.end();
    m_textureStale = true;
    update();
}

QSGNode *CharacterPreview::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    // The surface is whole pixels; show it at its own pixel size so a fractional size is not
    // stretched by a fraction of a pixel.
    SpriteNode *node =
        SpriteNode::update(old, window(), m_surface, m_textureStale, QRectF(QPointF(0, 0), m_surface.size()));
    m_textureStale = false;
    return node;
}

} // namespace bk
