#pragma once

#include <QImage>
#include <QRectF>
#include <QSGNode>
#include <memory>

class QQuickWindow;
class QSGImageNode;
class QSGTexture;

namespace bk {

// The scene-graph node behind the sprite items: one image node showing a small texture enlarged
// with nearest-neighbour sampling, so cells stay solid blocks at any device pixel ratio. The node
// owns its texture and replaces it only when the item says the picture changed; moving or
// re-rendering the scene reuses the uploaded one.
class SpriteNode : public QSGNode {
public:
    // Returns the node to keep for the item: `old` updated, or a new node when `old` is null.
    static SpriteNode *update(QSGNode *old, QQuickWindow *window, const QImage &image, bool imageChanged,
                              const QRectF &rect);
    ~SpriteNode() override;

private:
    SpriteNode() = default;

    std::unique_ptr<QSGTexture> m_texture;
    QSGImageNode *m_image = nullptr;
};

} // namespace bk
