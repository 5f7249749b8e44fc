#include "SpriteNode.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

namespace bk {

SpriteNode *SpriteNode::update(QSGNode *old, QQuickWindow *window, const QImage &image, bool imageChanged,
                               const QRectF &rect)
{
    auto *node = static_cast<SpriteNode *>(old);
    if (!node) {
        node = new SpriteNode;
        node->m_image = window->createImageNode();
        node->m_image->setFiltering(QSGTexture::Nearest);
        node->appendChildNode(node->m_image);
        imageChanged = true;
    }
    if (imageChanged) {
        std::unique_ptr<QSGTexture> texture(window->createTextureFromImage(image));
        texture->setFiltering(QSGTexture::Nearest);
        node->m_image->setTexture(texture.get());
        node->m_image->setSourceRect(QRectF(QPointF(0, 0), image.size()));
        // The image node does not own the texture, so the old one goes only after it was replaced.
        node->m_texture = std::move(texture);
    }
    if (node->m_image->rect() != rect)
        node->m_image->setRect(rect);
    return node;
}

SpriteNode::~SpriteNode()
{
    // The child image node is destroyed after this body runs; detach the texture first so it never
    // holds a dangling pointer, even briefly.
    if (m_image)
        removeChildNode(m_image);
    delete m_image;
}

} // namespace bk
