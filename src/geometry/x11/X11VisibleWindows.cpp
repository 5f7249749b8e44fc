/*
 * Takes window descriptions from the cache, converts their frames from device pixels to desktop
 * points and passes them through the filter, whose list x11VisibleWindows answers as JSON, or the
 * error as a failure.
 */
#include "X11VisibleWindows.h"

#include "X11Connection.h"
#include "X11WindowCache.h"
#include "geometry/DesktopLayout.h"
#include <QWindow>

namespace bk {

std::variant<std::vector<WindowRect>, QString> readVisibleWindows(QWindow &overlay)
{
    xcb_connection_t *c = x11::qtConnection();
    if (!c || xcb_connection_has_error(c))
        return QStringLiteral("The overlay window has no X11 connection");
    // Checked before winId(), which would otherwise create the native window as a side effect.
    if (!overlay.handle())
        return QStringLiteral("The overlay window has no native window");
    const auto own = std::uint32_t(overlay.winId() & 0xFFFFFFFFu);
    X11WindowCache &cache = X11WindowCache::forApplication(c, own);
    std::vector<WindowDescription> windows = cache.descriptions(own);
    // Frames are in device pixels; the pet lives in desktop points, and the size test is in points.
    const DesktopLayout layout = DesktopLayout::current();
    for (WindowDescription &window : windows) {
        if (!window.bounds)
            continue;
        WindowBounds &b = *window.bounds;
        // A frame with a part missing can't be converted; it stays in the list unchanged for the
        // filter to judge.
        if (!b.x || !b.y || !b.width || !b.height)
            continue;
        const QRectF frame = layout.toPoints(QRectF(*b.x, *b.y, *b.width, *b.height));
        // Written through the reference, so the filter below sees points.
        b = {frame.x(), frame.y(), frame.width(), frame.height()};
    }
    return visibleWindowRects(windows, own);
}

HostResult x11VisibleWindows(QWindow &overlay)
{
    auto windows = readVisibleWindows(overlay);
    if (auto *error = std::get_if<QString>(&windows))
        return HostResult::failure(*error);
    return HostResult::success(nlohmann::json(toJson(std::get<std::vector<WindowRect>>(windows))));
}

} // namespace bk
