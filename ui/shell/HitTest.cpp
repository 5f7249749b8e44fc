#include "HitTest.h"

#include <QQuickItem>
#include <QVarLengthArray>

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

bool markedInteractive(const QQuickItem *item, const QQuickItem *root)
{
    for (; item; item = item->parentItem()) {
        if (item->property("interactive").toBool())
            return true;
        if (item == root)
            break;
    }
    return false;
}

QQuickItem *topmostAt(QQuickItem *item, const QPointF &scenePoint)
{
    if (!item->isVisible() || !item->isEnabled())
        return nullptr;
    const QPointF local = item->mapFromScene(scenePoint);
    const bool inside = item->contains(local);
    if (item->clip() && !inside)
        return nullptr;

    // Painting order is a stable sort by z of the children as declared; walking it backwards
    // means highest z first and, within equal z, the later sibling first.
    const QList<QQuickItem *> children = item->childItems();
    QVarLengthArray<QQuickItem *, 32> order;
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

} // namespace

HitResult hitTest(QQuickItem *root, QPointF point)
{
    if (!root)
        return {};
    QQuickItem *item = topmostAt(root, root->mapToScene(point));
    return {item, item && markedInteractive(item, root)};
}

} // namespace bk
