#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <nlohmann/json.hpp>
#include <vector>

class QScreen;

namespace bk {

// One monitor: where it lies among the desktop's device pixels (the X root window's coordinates),
// its work area there, and its scale (device pixels per point).
struct DesktopMonitor {
    QRect native;
    QRect nativeWorkArea;
    double scale = 1;
    bool primary = false;
    // The monitor in Qt's coordinates, for placing a window on it; Qt keeps each screen's top-left
    // corner at its device position and scales only the size.
    QRect qtGeometry;

    QRectF points() const;
    QRectF workAreaPoints() const;
};

// A strip along one edge of the desktop that a panel or dock keeps for itself, in device pixels.
struct ReservedStrip {
    enum class Edge { Left, Right, Top, Bottom };
    Edge edge = Edge::Top;
    QRect area;
};

// The desktop's monitors and the one coordinate system every layer above the platform works in:
// desktop points, a monitor's device pixels divided by its scale. With one scale for all
// monitors (what X11 desktops set) monitors that touch in device pixels touch in points too,
// which Qt's own global coordinates, scaled about each screen's corner, do not give. Device
// pixels never leave the platform layer: window frames, the cursor and the monitors themselves
// cross to the UI in points.
class DesktopLayout {
public:
    DesktopLayout() = default;
    explicit DesktopLayout(std::vector<DesktopMonitor> monitors);
    // The application's screens now.
    static DesktopLayout current();
    static DesktopMonitor monitorOf(const QScreen &screen);

    const std::vector<DesktopMonitor> &monitors() const { return m_monitors; }

    // Makes each monitor's work area the monitor less the strips that touch it, so that a panel
    // on one monitor leaves the others whole. Without strips the work areas stay as the platform
    // gave them (a desktop whose panels reserve none, such as GNOME's shell, has only that).
    void reserve(const std::vector<ReservedStrip> &strips);
    bool empty() const { return m_monitors.empty(); }

    // The monitor holding the device pixel `native`, else the nearest; null without monitors.
    const DesktopMonitor *monitorAtNative(QPointF native) const;
    // The monitor holding `point` (desktop points), else the nearest; null without monitors.
    const DesktopMonitor *monitorAtPoints(QPointF point) const;

    // Device pixels to desktop points, by the scale of the monitor holding them (a rectangle: the
    // monitor holding its top edge's middle, where the pet stands). Without monitors: unchanged.
    QPointF toPoints(QPointF native) const;
    QRectF toPoints(const QRectF &native) const;
    // A point in Qt's global coordinates (the cursor) to device pixels.
    QPointF qtToNative(QPointF qt) const;

    // The `get_monitors` answer: per monitor `x`, `y`, `width`, `height`, `workArea` and `primary`,
    // in desktop points.
    nlohmann::ordered_json toJson() const;

private:
    std::vector<DesktopMonitor> m_monitors;
};

} // namespace bk
