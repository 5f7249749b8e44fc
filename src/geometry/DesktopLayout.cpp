/*
 * Reads Qt's screens into monitors measured in device pixels and converts positions between device
 * pixels, desktop points and Qt's global coordinates. Each conversion first picks a monitor
 * through nearest(), in the coordinate system the input is in, and then applies that monitor's
 * scale. Reserved strips change only the work areas, so they must be applied before those are
 * read, while position conversions don't depend on them.
 */
#include "DesktopLayout.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace bk {

namespace {

// The corner is divided as well as the size: a monitor at x 3840, 3840 wide, at scale 2 lies at x
// 1920 and is 1920 wide in points.
QRectF divided(const QRect &rect, double scale)
{
    return {rect.x() / scale, rect.y() / scale, rect.width() / scale, rect.height() / scale};
}

// Zero inside or on the edge, otherwise the straight line to the closest edge or corner: from a
// rectangle spanning 0 to 100 both ways, the point (103, 104) is 3 and 4 away, so 5.
double distance(const QRectF &rect, QPointF p)
{
    const double dx = std::max({rect.left() - p.x(), 0.0, p.x() - rect.right()});
    const double dy = std::max({rect.top() - p.y(), 0.0, p.y() - rect.bottom()});
    return std::hypot(dx, dy);
}

// A scale Qt cannot have (0, negative, not a number) counts as 1, so nothing divides by it.
double usableScale(double scale)
{
    return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

// The first monitor containing the point wins, which matters in points with mixed scales: a
// monitor 1920 wide at scale 1 and its right neighbour at scale 2, starting at 1920 / 2 = 960,
// overlap there. Equal distances also go to the earlier monitor. The result points into the given
// vector and lasts only as long as it does.
template <typename Area>
const DesktopMonitor *nearest(const std::vector<DesktopMonitor> &monitors, QPointF p, Area area)
{
    const DesktopMonitor *best = nullptr;
    double bestDistance = 0;
    for (const DesktopMonitor &monitor : monitors) {
        const QRectF rect = area(monitor);
        // Half-open, as a monitor's last pixel row ends where the next monitor's first begins.
        if (p.x() >= rect.left() && p.x() < rect.right() && p.y() >= rect.top() && p.y() < rect.bottom())
            return &monitor;
        const double d = distance(rect, p);
        if (!best || d < bestDistance) {
            best = &monitor;
            bestDistance = d;
        }
    }
    return best;
}

nlohmann::ordered_json rectJson(const QRectF &rect)
{
    nlohmann::ordered_json json;
    json["x"] = rect.x();
    json["y"] = rect.y();
    json["width"] = rect.width();
    json["height"] = rect.height();
    return json;
}

} // namespace

QRectF DesktopMonitor::points() const
{
    return divided(native, usableScale(scale));
}

QRectF DesktopMonitor::workAreaPoints() const
{
    return divided(nativeWorkArea, usableScale(scale));
}

DesktopLayout::DesktopLayout(std::vector<DesktopMonitor> monitors) : m_monitors(std::move(monitors)) {}

void DesktopLayout::reserve(const std::vector<ReservedStrip> &strips)
{
    if (strips.empty())
        return;
    for (DesktopMonitor &monitor : m_monitors) {
        // Starts from the whole monitor, not the present work area, so once there is a strip even
        // a monitor that none touches has its platform-given work area replaced.
        QRect work = monitor.native;
        for (const ReservedStrip &strip : strips) {
            if (!strip.area.intersects(monitor.native))
                continue;
            switch (strip.edge) {
            case ReservedStrip::Edge::Top:
                // QRect's bottom() and right() are the last pixel inside, hence the steps of one:
                // a panel from y 0, 30 high, has bottom() 29, so work starts at 30. With max and
                // min the deepest strip on an edge wins, whatever the order.
                work.setTop(std::max(work.top(), strip.area.bottom() + 1));
                break;
            case ReservedStrip::Edge::Bottom:
                work.setBottom(std::min(work.bottom(), strip.area.top() - 1));
                break;
            case ReservedStrip::Edge::Left:
                work.setLeft(std::max(work.left(), strip.area.right() + 1));
                break;
            case ReservedStrip::Edge::Right:
                work.setRight(std::min(work.right(), strip.area.left() - 1));
                break;
            }
        }
        // Strips that leave nothing (a panel as large as its monitor) are not believed.
        if (work.isValid())
            monitor.nativeWorkArea = work;
    }
}

DesktopMonitor DesktopLayout::monitorOf(const QScreen &screen)
{
    const double scale = usableScale(screen.devicePixelRatio());
    const QRect geometry = screen.geometry();
    const QRect available = screen.availableGeometry();
    // On X11 Qt keeps a screen's corner where its device pixels have it; a Wayland compositor lays
    // its outputs out in points already, and device pixels have no desktop of their own there: the
    // corner scaled up keeps the points exactly where the compositor put them.
    const bool placedInPoints = QGuiApplication::platformName() == QLatin1String("wayland");
    // On Wayland a corner at 1920 with scale 1.5 becomes 2880, and points() divides it back to
    // 1920. Elsewhere it stays 1920, which is 1280 in points.
    const QPoint origin =
        placedInPoints ? (QPointF(geometry.topLeft()) * scale).toPoint() : geometry.topLeft();
    const auto toNative = [&](const QRect &rect) {
        const QPointF topLeft = QPointF(origin) + QPointF(rect.topLeft() - geometry.topLeft()) * scale;
        return QRectF(topLeft, QSizeF(rect.size()) * scale).toAlignedRect();
    };
    DesktopMonitor monitor;
    monitor.native = QRect(origin, (QSizeF(geometry.size()) * scale).toSize());
    // toAlignedRect() rounds outwards, so at a fractional scale the work area could stick out by a
    // pixel; the intersection keeps it within the monitor.
    monitor.nativeWorkArea = toNative(available) & monitor.native;
    monitor.scale = scale;
    monitor.primary = &screen == QGuiApplication::primaryScreen();
    monitor.qtGeometry = geometry;
    return monitor;
}

DesktopLayout DesktopLayout::current()
{
    std::vector<DesktopMonitor> monitors;
    for (const QScreen *screen : QGuiApplication::screens()) {
        // A screen of no area is an output that is switched off but still listed.
        if (!screen->geometry().isEmpty())
            monitors.push_back(monitorOf(*screen));
    }
    return DesktopLayout(std::move(monitors));
}

const DesktopMonitor *DesktopLayout::monitorAtNative(QPointF native) const
{
    return nearest(m_monitors, native, [](const DesktopMonitor &m) { return QRectF(m.native); });
}

const DesktopMonitor *DesktopLayout::monitorAtPoints(QPointF point) const
{
    return nearest(m_monitors, point, [](const DesktopMonitor &m) { return m.points(); });
}

QPointF DesktopLayout::toPoints(QPointF native) const
{
    const DesktopMonitor *monitor = monitorAtNative(native);
    return monitor ? native / usableScale(monitor->scale) : native;
}

QRectF DesktopLayout::toPoints(const QRectF &native) const
{
    // One monitor's scale serves the whole rectangle, even one lying across two monitors, so its
    // proportions are kept.
    const DesktopMonitor *monitor = monitorAtNative(QPointF(native.center().x(), native.top()));
    if (!monitor)
        return native;
    const double scale = usableScale(monitor->scale);
    return {native.x() / scale, native.y() / scale, native.width() / scale, native.height() / scale};
}

// Undoes Qt's scaling about the screen's corner, so the monitor is looked up by its Qt rectangle.
// With a corner at 1920 in both systems and scale 2, Qt's x 2020 becomes 1920 + 100 * 2 = 2120.
// Without monitors the point comes back unchanged.
QPointF DesktopLayout::qtToNative(QPointF qt) const
{
    const DesktopMonitor *monitor =
        nearest(m_monitors, qt, [](const DesktopMonitor &m) { return QRectF(m.qtGeometry); });
    if (!monitor)
        return qt;
    const QPointF origin = monitor->qtGeometry.topLeft();
    return QPointF(monitor->native.topLeft()) + (qt - origin) * usableScale(monitor->scale);
}

nlohmann::ordered_json DesktopLayout::toJson() const
{
    // Made an array explicitly, so that no monitors gives an empty list rather than null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const DesktopMonitor &monitor : m_monitors) {
        nlohmann::ordered_json json = rectJson(monitor.points());
        json["workArea"] = rectJson(monitor.workAreaPoints());
        json["primary"] = monitor.primary;
        list.push_back(json);
    }
    return list;
}

} // namespace bk
