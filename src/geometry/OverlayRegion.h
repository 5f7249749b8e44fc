#pragma once

#include <QHash>
#include <QRectF>
#include <QRegion>
#include <QTransform>
#include <optional>
#include <unordered_map>
#include <vector>

class QMetaObject;
class QObject;
class QQuickItem;

namespace bk {

class DrawnShape;

// Where the overlay's items paint, in device pixels: every visible item with a property
// `interactive` or `shapeVisible` that is true adds its rectangle, or, when it also has
// `shapeByContent` true, only what the items inside it that know their painted pixels
// (DrawnShape) paint. It is worked out after every drawn frame, so it keeps what it can between
// updates: the property lookups of each item class, and each outlined item's last few regions,
// which a frame that only moved the item shifts instead of rebuilding (a walking pet cycles
// through a few pictures and tilts, each seen again and again in new places).
//
// It also tells which parts of the region outlined items newly painted in the last update (they
// moved or changed their picture, so the frame being drawn repaints them): an area the window
// gains there needs no second drawing when the window system reports it uncovered.
class OverlayRegion {
public:
    // Walks the items under `root`; `bounds` are in scene units and clip the result.
    void update(QQuickItem *root, const QRectF &bounds, qreal devicePixelRatio);

    const QRegion &region() const { return m_region; }
    const QRegion &redrawn() const { return m_redrawn; }

private:
    struct Marks {
        int interactive = -1;
        int shapeVisible = -1;
        int shapeByContent = -1;
        bool drawn = false; // the item class is a DrawnShape
    };
    // An outlined item's region for one picture and one transform, and what it was worked out from.
    struct Shape {
        QRegion drawn;
        QTransform toScene;
        QRegion pixels;
        bool clipped = false; // the window's edge cut some of it
    };
    struct Outline {
        QRegion pixels;            // as of the last update
        std::vector<Shape> recent; // most recent first
        bool seen = false;
    };

    const Marks &marksOf(QObject *item);
    void collect(QQuickItem *item, bool withinContent);
    void addRect(const QRectF &scene);
    void addOutline(QQuickItem *item, const DrawnShape &shape);
    QRegion outlinePixels(const QRegion &drawn, const QTransform &toScene, bool &clipped) const;
    std::optional<QRegion> shifted(const Shape &shape, const QRegion &drawn, const QTransform &toScene) const;

    QHash<const QMetaObject *, Marks> m_marks;
    // Keyed by item; an entry whose item was not met in an update is dropped at its end. A new
    // item at a freed one's address finds a stale entry, which matters nowhere: an entry is
    // reused only when its inputs are equal, and a new item is painted anyway.
    std::unordered_map<const QQuickItem *, Outline> m_outlines;
    QRectF m_bounds; // device pixels
    qreal m_ratio = 1;
    QRegion m_region;
    QRegion m_redrawn;
};

} // namespace bk
