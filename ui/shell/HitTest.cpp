#include "HitTest.h"

#include <QHash>
#include <QMetaProperty>
#include <QQuickItem>
#include <QVarLengthArray>
#include <optional>

namespace bk {

namespace {

enum class Handlers { None, HoverOnly, Press };

Handlers pointerHandlers(const QQuickItem *item)
{
    // Pointer handlers are plain QObject children of their item.
    Handlers found = Handlers::None;
    for (const QObject *child : item->children()) {
        if (!child->inherits("QQuickPointerHandler"))
            continue;
        if (!child->inherits("QQuickHoverHandler"))
            return Handlers::Press;
        found = Handlers::HoverOnly;
    }
    return found;
}

// Mirrors what Qt's delivery does with a press: it goes to items that accept a button and keep
// the event. Some accept buttons yet let the press go on.
bool takesPointer(const QQuickItem *item)
{
    if (item->acceptedMouseButtons() == Qt::NoButton)
        return false;
    switch (pointerHandlers(item)) {
    case Handlers::Press:
        return true;
    case Handlers::HoverOnly:
        // Any handler makes its item accept every button, but a hover handler only watches: the
        // item takes the press only if its own type does.
        return item->inherits("QQuickMouseArea") || item->inherits("QQuickControl") ||
               item->inherits("QQuickFlickable") || item->inherits("QQuickTextInput") ||
               item->inherits("QQuickTextEdit");
    case Handlers::None:
        break;
    }
    // Text accepts the left button for links and passes every other press on; ours are plain.
    return !item->inherits("QQuickText");
}

// Whether `item` declares `interactive` true. The region is worked out after every drawn frame,
// so the property's index is looked up once per item class rather than by name every time. Only
// the UI thread asks.
bool declaresInteractive(const QQuickItem *item)
{
    static QHash<const QMetaObject *, int> indexOf;
    const QMetaObject *meta = item->metaObject();
    auto it = indexOf.constFind(meta);
    if (it == indexOf.cend())
        it = indexOf.insert(meta, meta->indexOfProperty("interactive"));
    return *it >= 0 && meta->property(*it).read(item).toBool();
}

bool markedInteractive(const QQuickItem *item, const QQuickItem *root)
{
    for (; item; item = item->parentItem()) {
        if (declaresInteractive(item))
            return true;
        if (item == root)
            break;
    }
    return false;
}

using Children = QVarLengthArray<QQuickItem *, 32>;

// `item`'s children in the order they are painted, topmost first.
void topmostFirst(const QQuickItem *item, Children &order)
{
    // Painting order is a stable sort by z of the children as declared; walking it backwards
    // means highest z first and, within equal z, the later sibling first.
    const QList<QQuickItem *> children = item->childItems();
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        order.append(*it);
    // Insertion sort: stable, in place (std::stable_sort takes a heap buffer), and linear for the
    // usual case of siblings that share one z.
    for (qsizetype i = 1; i < order.size(); ++i) {
        QQuickItem *moving = order[i];
        qsizetype j = i;
        for (; j > 0 && order[j - 1]->z() < moving->z(); --j)
            order[j] = order[j - 1];
        order[j] = moving;
    }
}

QQuickItem *topmostAt(QQuickItem *item, const QPointF &scenePoint)
{
    if (!item->isVisible() || !item->isEnabled())
        return nullptr;
    const QPointF local = item->mapFromScene(scenePoint);
    const bool inside = item->contains(local);
    if (item->clip() && !inside)
        return nullptr;

    Children order;
    topmostFirst(item, order);
    auto it = order.begin();
    for (; it != order.end() && (*it)->z() >= 0; ++it) {
        if (QQuickItem *hit = topmostAt(*it, scenePoint))
            return hit;
    }
    if (inside && takesPointer(item))
        return item;
    for (; it != order.end(); ++it) {
        if (QQuickItem *hit = topmostAt(*it, scenePoint))
            return hit;
    }
    return nullptr;
}

// Paints, bottom first, what each item that takes the pointer does to the region where the hit
// test answers interactive: an interactive one adds its box, any other one hides what lies below.
// `clip` is the part of `root` that the clipping items above `item` leave, if any do.
class RegionPainter {
public:
    explicit RegionPainter(QQuickItem *root) : m_root(root) {}

    void paint(QQuickItem *item, bool withinInteractive, const std::optional<QRectF> &clip)
    {
        if (!item->isVisible() || !item->isEnabled())
            return;
        withinInteractive = withinInteractive || declaresInteractive(item);
        QRectF box = item->mapRectToItem(m_root, QRectF(0, 0, item->width(), item->height()));
        if (clip)
            box = box.intersected(*clip);
        const std::optional<QRectF> innerClip = item->clip() ? std::optional<QRectF>(box) : clip;

        Children order;
        topmostFirst(item, order);
        auto it = order.rbegin();
        for (; it != order.rend() && (*it)->z() < 0; ++it)
            paint(*it, withinInteractive, innerClip);
        if (takesPointer(item)) {
            const QRect pixels = box.toAlignedRect();
            if (withinInteractive)
                m_region += pixels;
            else
                m_region -= pixels;
        }
        for (; it != order.rend(); ++it)
            paint(*it, withinInteractive, innerClip);
    }

    QRegion region() const { return m_region; }

private:
    QQuickItem *m_root;
    QRegion m_region;
};

} // namespace

QRegion interactiveRegion(QQuickItem *root)
{
    if (!root)
        return {};
    RegionPainter painter(root);
    painter.paint(root, false, std::nullopt);
    return painter.region();
}

HitResult hitTest(QQuickItem *root, QPointF point)
{
    if (!root)
        return {};
    QQuickItem *item = topmostAt(root, root->mapToScene(point));
    return {item, item && markedInteractive(item, root)};
}

} // namespace bk
