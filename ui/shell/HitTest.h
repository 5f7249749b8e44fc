#pragma once

#include <QPointF>
#include <QRegion>

class QQuickItem;

namespace bk {

// What lies under one point of the overlay: the topmost item that would take a pointer press
// there (nullptr when the press would fall through every item), and whether that item or one of
// its ancestors up to the root declares `property bool interactive: true` (Flickable's own
// `interactive` counts too: a scrollable list is something the user works with). Only
// interactive hits keep the pointer in the overlay; anything else passes through to the desktop
// beneath.
struct HitResult {
    QQuickItem *item = nullptr;
    bool interactive = false;
};

// Finds the hit for `point`, given in `root`'s coordinates. Items are searched in the order they
// are painted, topmost first: children above their parent (those with negative z below it),
// siblings by z and then by declaration. Invisible and disabled items and everything inside them
// are skipped, as is whatever lies outside a clipping item. An item takes the pointer when Qt
// would hand it a press and it would keep it: a MouseArea, a control, a text field, a Flickable,
// an item with a pointer handler other than a hover handler. Everything else, text included,
// is looked through. Runs on every pointer move, so it
// allocates nothing for items with up to a few dozen children.
HitResult hitTest(QQuickItem *root, QPointF point);

// Where hitTest answers interactive, in `root`'s coordinates and whole pixels: the boxes of the
// items that take the pointer inside or as interactive items, less the boxes of items that take it
// above them without being interactive, with the same rules for visibility, enabling, clipping
// and painting order. A transformed item counts with the bounding box of its transformed shape.
// This is what a window system that clips input to a region needs, so that it sends each click
// where hitTest would.
QRegion interactiveRegion(QQuickItem *root);

} // namespace bk
