/*
 * Installs a Qt region as a window's input shape through an XFixes region on the server;
 * setIgnoresCursor checks the connection and the extension and flushes, which direct callers of
 * setInputShape must do themselves.
 */
#include "X11InputShape.h"

#include "X11Connection.h"
#include <QWindow>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

namespace bk::x11 {

bool setIgnoresCursor(QWindow &window, bool ignore)
{
    xcb_connection_t *connection = qtConnection();
    if (!connection || !inputShapesAvailable(connection))
        return false;
    // An engaged but empty region blocks all input, while nullopt removes the shape; confusing the
    // two would invert the result.
    setInputShape(connection, static_cast<xcb_window_t>(window.winId()),
                  ignore ? std::optional<QRegion>(QRegion()) : std::nullopt);
    xcb_flush(connection);
    return true;
}

bool inputShapesAvailable(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    return xfixes && xfixes->present;
}

void setInputShape(xcb_connection_t *connection, xcb_window_t window, const std::optional<QRegion> &region)
{
    if (!region) {
        xcb_xfixes_set_window_shape_region(connection, window, XCB_SHAPE_SK_INPUT, 0, 0, XCB_NONE);
        return;
    }
    const std::vector<xcb_rectangle_t> rectangles = rectanglesOf(*region);
    const xcb_xfixes_region_t shape = xcb_generate_id(connection);
    xcb_xfixes_create_region(connection, shape, std::uint32_t(rectangles.size()), rectangles.data());
    xcb_xfixes_set_window_shape_region(connection, window, XCB_SHAPE_SK_INPUT, 0, 0, shape);
    // The window keeps its own copy of the shape, so the region can go at once; otherwise each
    // call would leak one on the server.
    xcb_xfixes_destroy_region(connection, shape);
}

} // namespace bk::x11
