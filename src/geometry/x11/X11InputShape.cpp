#include "X11InputShape.h"

#include "X11Connection.h"
#include <QWindow>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

namespace bk::x11 {

bool setIgnoresCursor(QWindow &window, bool ignore)
{
    xcb_connection_t *connection = qtConnection();
    if (!connection)
        return false;
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return false;
    setInputShape(connection, static_cast<xcb_window_t>(window.winId()), ignore);
    return true;
}

void setInputShape(xcb_connection_t *connection, xcb_window_t window, bool ignore)
{
    if (ignore) {
        const xcb_xfixes_region_t empty = xcb_generate_id(connection);
        xcb_xfixes_create_region(connection, empty, 0, nullptr);
        xcb_xfixes_set_window_shape_region(connection, window, XCB_SHAPE_SK_INPUT, 0, 0, empty);
        xcb_xfixes_destroy_region(connection, empty);
    } else {
        xcb_xfixes_set_window_shape_region(connection, window, XCB_SHAPE_SK_INPUT, 0, 0, XCB_NONE);
    }
    xcb_flush(connection);
}

} // namespace bk::x11
