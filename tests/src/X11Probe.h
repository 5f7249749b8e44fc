#pragma once

// A second, independent X connection for the desktop tests: reads what the window manager and the
// application put on windows, and plays the part of other clients (a panel, a window manager's
// close request) without going through the application's own Qt connection.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xcb.h>

class X11Probe {
public:
    X11Probe()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&it);
        m_screen = it.data;
    }
    ~X11Probe() { xcb_disconnect(m_connection); }
    X11Probe(const X11Probe &) = delete;
    X11Probe &operator=(const X11Probe &) = delete;

    bool ok() const { return m_screen != nullptr; }
    xcb_window_t root() const { return m_screen->root; }
    xcb_connection_t *connection() const { return m_connection; }

    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    // The 32-bit items of a property (CARDINAL, ATOM, WINDOW); empty when it is not set.
    std::vector<std::uint32_t> items(xcb_window_t window, const char *property)
    {
        auto *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom(property), XCB_ATOM_ANY, 0, 1024),
            nullptr);
        std::vector<std::uint32_t> result;
        if (reply && reply->format == 32) {
            const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
            result.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return result;
    }

    QByteArray text(xcb_window_t window, const char *property)
    {
        auto *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom(property), XCB_ATOM_ANY, 0, 1024),
            nullptr);
        QByteArray result;
        if (reply && reply->format == 8)
            result = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                                xcb_get_property_value_length(reply));
        std::free(reply);
        return result;
    }

    // The managed top-level windows whose owner announced `pid`.
    QList<xcb_window_t> clientsOf(qint64 pid)
    {
        QList<xcb_window_t> result;
        for (const std::uint32_t window : items(root(), "_NET_CLIENT_LIST")) {
            const auto owner = items(window, "_NET_WM_PID");
            if (!owner.empty() && owner.front() == std::uint32_t(pid))
                result.append(window);
        }
        return result;
    }

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0, depth = 0;
    };
    Geometry geometry(xcb_window_t window)
    {
        Geometry result;
        auto *geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        auto *origin = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, root(), 0, 0), nullptr);
        if (geometry && origin)
            result = {origin->dst_x, origin->dst_y, geometry->width, geometry->height, geometry->depth};
        std::free(geometry);
        std::free(origin);
        return result;
    }

    // The screen as the user sees it, 0xRRGGBB per pixel; null when it cannot be read.
    QImage screen()
    {
        const Geometry whole = geometry(root());
        auto *reply =
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root(), 0, 0,
                                              std::uint16_t(whole.width), std::uint16_t(whole.height), ~0u),
                                nullptr);
        QImage image;
        if (reply && xcb_get_image_data_length(reply) >= whole.width * whole.height * 4)
            image = QImage(xcb_get_image_data(reply), whole.width, whole.height, whole.width * 4,
                           QImage::Format_RGB32)
                        .copy();
        std::free(reply);
        return image;
    }

    // What a window manager sends when the user closes a window.
    void requestClose(xcb_window_t window)
    {
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    // A panel along the top edge that reserves `height` pixels of the screen for itself.
    xcb_window_t createTopPanel(int height)
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, root(), 0, 0, m_screen->width_in_pixels,
                          std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, 0,
                          nullptr);
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &dock);
        const std::uint32_t strut[12] = {
            0, 0, std::uint32_t(height), 0, 0, 0, 0, 0, 0, std::uint32_t(m_screen->width_in_pixels - 1),
            0, 0};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STRUT"),
                            XCB_ATOM_CARDINAL, 32, 4, strut);
        xcb_map_window(m_connection, window);
        xcb_flush(m_connection);
        return window;
    }

    // An override-redirect window mapped over whatever lies at that place, as a menu or tooltip of
    // another application is.
    xcb_window_t createCover(int x, int y, int width, int height)
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        const std::uint32_t values[] = {m_screen->black_pixel, 1};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, root(), std::int16_t(x),
                          std::int16_t(y), std::uint16_t(width), std::uint16_t(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_connection, window);
        xcb_flush(m_connection);
        return window;
    }

    // An ordinary application window in one colour, mapped, that asks the window manager for the
    // place and size it gives (USPosition, USSize), as a program started with -geometry does.
    xcb_window_t createClientWindow(QRect place, std::uint32_t colour, std::uint32_t events = 0,
                                    const char *name = "burrowkin-e2e-base")
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        const std::uint32_t values[] = {colour, events};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, root(), std::int16_t(place.x()),
                          std::int16_t(place.y()), std::uint16_t(place.width()),
                          std::uint16_t(place.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        // WM_SIZE_HINTS: flags USPosition | USSize, then x, y, width, height.
        std::uint32_t hints[18] = {1 | 2, std::uint32_t(place.x()), std::uint32_t(place.y()),
                                   std::uint32_t(place.width()), std::uint32_t(place.height())};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            std::uint32_t(std::strlen(name)), name);
        xcb_map_window(m_connection, window);
        xcb_flush(m_connection);
        return window;
    }

    // A compositing manager holds the screen's _NET_WM_CM_S0 selection.
    bool compositorRuns()
    {
        auto *reply = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, atom("_NET_WM_CM_S0")), nullptr);
        const bool owned = reply && reply->owner != XCB_NONE;
        std::free(reply);
        return owned;
    }

    // A round trip: the server has handled everything sent before it, and the events it made for
    // this connection by then are queued.
    void sync()
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    // Empties the queue of events for this connection; says whether a button press on `window`
    // was among them.
    bool takePressOn(xcb_window_t window)
    {
        bool press = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            press = press || ((event->response_type & 0x7F) == XCB_BUTTON_PRESS &&
                              reinterpret_cast<xcb_button_press_event_t *>(event)->event == window);
            std::free(event);
        }
        return press;
    }

    void destroy(xcb_window_t window)
    {
        xcb_destroy_window(m_connection, window);
        xcb_flush(m_connection);
    }

    // The number of rectangles in a window's input shape: 0 lets every click through.
    int inputShapeRectangles(xcb_window_t window)
    {
        auto *reply = xcb_shape_get_rectangles_reply(
            m_connection, xcb_shape_get_rectangles(m_connection, window, XCB_SHAPE_SK_INPUT), nullptr);
        const int count = reply ? int(reply->rectangles_len) : -1;
        std::free(reply);
        return count;
    }

    // Whether a click at (x, y), in the window's own coordinates, falls inside its input shape.
    bool inputShapeContains(xcb_window_t window, int x, int y)
    {
        auto *reply = xcb_shape_get_rectangles_reply(
            m_connection, xcb_shape_get_rectangles(m_connection, window, XCB_SHAPE_SK_INPUT), nullptr);
        bool inside = false;
        if (reply) {
            const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(reply);
            for (uint32_t i = 0; i < reply->rectangles_len; ++i)
                inside = inside || (x >= rects[i].x && y >= rects[i].y && x < rects[i].x + rects[i].width &&
                                    y < rects[i].y + rects[i].height);
        }
        std::free(reply);
        return inside;
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_screen_t *m_screen = nullptr;
};
