#include "OverlayRegion.h"
#include "DrawnShape.h"
#include <QMetaProperty>
#include <QQuickItem>
#include <algorithm>
#include <cmath>

namespace bk {

namespace {

bool readFlag(QObject *item, int index)
{
    return index >= 0 && item->metaObject()->property(index).read(item).toBool();
}

// Enough for a walking pet's pictures and tilts.
constexpr std::size_t kRecentShapes = 32;

bool isWhole(qreal value)
{
    return std::abs(value - std::round(value)) < 1e-9;
}

// The same transform but for its translation.
bool sameButMoved(const QTransform &a, const QTransform &b)
{
    return a.m11() == b.m11() && a.m12() == b.m12() && a.m13() == b.m13() && a.m21() == b.m21() &&
           a.m22() == b.m22() && a.m23() == b.m23() && a.m33() == b.m33();
}

} // namespace

void OverlayRegion::update(QQuickItem *root, const QRectF &bounds, qreal devicePixelRatio)
{
    const QRectF deviceBounds(bounds.x() * devicePixelRatio, bounds.y() * devicePixelRatio,
                              bounds.width() * devicePixelRatio, bounds.height() * devicePixelRatio);
    if (deviceBounds != m_bounds || devicePixelRatio != m_ratio)
        m_outlines.clear(); // every kept region was clipped and scaled for the old window
    m_bounds = deviceBounds;
    m_ratio = devicePixelRatio;
    m_region = QRegion();
    m_redrawn = QRegion();
    for (auto &[item, outline] : m_outlines)
        outline.seen = false;
    if (root)
        collect(root, false);
    std::erase_if(m_outlines, [](const auto &entry) { return !entry.second.seen; });
}

const OverlayRegion::Marks &OverlayRegion::marksOf(QObject *item)
{
    const QMetaObject *meta = item->metaObject();
    auto it = m_marks.find(meta);
    if (it == m_marks.end()) {
        Marks marks;
        marks.interactive = meta->indexOfProperty("interactive");
        marks.shapeVisible = meta->indexOfProperty("shapeVisible");
        marks.shapeByContent = meta->indexOfProperty("shapeByContent");
        marks.drawn = dynamic_cast<const DrawnShape *>(item) != nullptr;
        it = m_marks.insert(meta, marks);
    }
    return *it;
}

// `withinContent`: some ancestor is marked and asked to be cut along what its children paint.
void OverlayRegion::collect(QQuickItem *item, bool withinContent)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    const Marks marks = marksOf(item);
    const bool marked = readFlag(item, marks.interactive) || readFlag(item, marks.shapeVisible);
    if (marks.drawn && (marked || withinContent))
        addOutline(item, *dynamic_cast<const DrawnShape *>(item));
    else if (marked && !readFlag(item, marks.shapeByContent))
        addRect(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
    withinContent = withinContent || marked;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        collect(child, withinContent);
}

void OverlayRegion::addRect(const QRectF &scene)
{
    const QRectF scaled(scene.x() * m_ratio, scene.y() * m_ratio, scene.width() * m_ratio,
                        scene.height() * m_ratio);
    const QRect pixels = scaled.intersected(m_bounds).toAlignedRect();
    if (!pixels.isEmpty())
        m_region += pixels;
}

void OverlayRegion::addOutline(QQuickItem *item, const DrawnShape &shape)
{
    const QRegion drawn = shape.drawnRegion();
    const QTransform toScene = item->itemTransform(nullptr, nullptr);
    auto [it, isNew] = m_outlines.try_emplace(item);
    Outline &outline = it->second;
    std::optional<QRegion> pixels;
    for (auto known = outline.recent.begin(); known != outline.recent.end() && !pixels; ++known) {
        pixels = shifted(*known, drawn, toScene);
        if (pixels && known != outline.recent.begin())
            std::rotate(outline.recent.begin(), known, known + 1);
    }
    if (!pixels) {
        Shape made{drawn, toScene, {}, false};
        made.pixels = outlinePixels(drawn, toScene, made.clipped);
        pixels = made.pixels;
        if (outline.recent.size() == kRecentShapes)
            outline.recent.pop_back();
        outline.recent.insert(outline.recent.begin(), std::move(made));
    }
    if (!isNew && *pixels != outline.pixels)
        m_redrawn += *pixels;
    outline.pixels = *pixels;
    outline.seen = true;
    m_region += *pixels;
}

// The region of `drawn` under `toScene` from one worked out before for the same picture and a
// transform that differs from it only by whole device pixels of translation.
std::optional<QRegion> OverlayRegion::shifted(const Shape &shape, const QRegion &drawn,
                                              const QTransform &toScene) const
{
    if (!sameButMoved(shape.toScene, toScene) || shape.drawn != drawn)
        return std::nullopt;
    const qreal dx = (toScene.dx() - shape.toScene.dx()) * m_ratio;
    const qreal dy = (toScene.dy() - shape.toScene.dy()) * m_ratio;
    if (!isWhole(dx) || !isWhole(dy) || shape.clipped)
        return std::nullopt;
    const QPoint step(int(std::round(dx)), int(std::round(dy)));
    // Moved to where the window's edge would cut it, it is worked out again.
    if (!m_bounds.contains(QRectF(shape.pixels.boundingRect().translated(step))))
        return std::nullopt;
    return shape.pixels.translated(step);
}

QRegion OverlayRegion::outlinePixels(const QRegion &drawn, const QTransform &toScene, bool &clipped) const
{
    // Moved by whole pixels and not scaled, the region is the drawn one moved: joining its
    // rectangles one by one, as below, costs a great deal for a ragged outline of hundreds (a
    // burning campfire's, new on every frame).
    const QRect window = m_bounds.toRect();
    if (toScene.type() <= QTransform::TxTranslate && m_ratio == 1 && isWhole(toScene.dx()) &&
        isWhole(toScene.dy()) && QRectF(window) == m_bounds) {
        const QRegion moved = drawn.translated(int(std::round(toScene.dx())), int(std::round(toScene.dy())));
        clipped = !moved.isEmpty() && !window.contains(moved.boundingRect());
        return clipped ? moved & window : moved;
    }
    QRegion pixels;
    for (const QRect &rect : drawn) {
        const QRectF scene = toScene.mapRect(QRectF(rect));
        const QRectF scaled(scene.x() * m_ratio, scene.y() * m_ratio, scene.width() * m_ratio,
                            scene.height() * m_ratio);
        const QRectF inside = scaled.intersected(m_bounds);
        clipped = clipped || inside != scaled;
        if (const QRect aligned = inside.toAlignedRect(); !aligned.isEmpty())
            pixels += aligned;
    }
    return pixels;
}

} // namespace bk
