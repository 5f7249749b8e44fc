#pragma once

#include <QImage>
#include <QRegion>

namespace bk {

// An item that knows which of its pixels it paints. Where the overlay has to be cut to what it
// shows (an X11 session without a compositing manager shows transparent pixels as black), such an
// item is cut along its outline instead of its bounding box.
class DrawnShape {
public:
    virtual ~DrawnShape() = default;
    // The painted area, in the item's own coordinates.
    virtual QRegion drawnRegion() const = 0;

    // The pixels of `image` that are not fully transparent, as rectangles of whole rows' runs
    // scaled by `scale` (image pixels to item units).
    static QRegion opaqueRegion(const QImage &image, qreal scale = 1.0);
};

} // namespace bk
