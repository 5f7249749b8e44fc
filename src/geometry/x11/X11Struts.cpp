/*
 * Walks the window manager's client list on the root window and turns each non-zero strut into a
 * rectangle along its screen edge. The four-value property is padded to the layout of the
 * twelve-value one, so the same code builds rectangles from both. Each read waits for its reply on
 * Qt's connection, so the cost grows with the number of listed windows. A window whose properties
 * can't be read is skipped, and the rest still count.
 */
#include "X11Struts.h"

#include "X11Connection.h"
#include <array>
#include <cstring>

namespace bk {

namespace {

xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    // The 1 asks for existing atoms only: a name nobody has interned gives XCB_ATOM_NONE, and
    // reading a property by it then yields nothing.
    const auto reply = x11::takeReply(xcb_intern_atom_reply, c,
                                      xcb_intern_atom(c, 1, std::uint16_t(std::strlen(name)), name));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::vector<std::uint32_t> cardinals(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property,
                                     std::uint32_t count)
{
    const auto reply = x11::takeReply(xcb_get_property_reply, c,
                                      xcb_get_property(c, 0, window, property, XCB_ATOM_CARDINAL, 0, count));
    // The value length is in bytes, so 12 items need 48. Anything shorter gives an empty vector,
    // which lets the caller index all the items it asked for.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < int(count * 4))
        return {};
    const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    return std::vector<std::uint32_t>(data, data + count);
}

} // namespace

std::vector<ReservedStrip> x11ReservedStrips()
{
    xcb_connection_t *c = x11::qtConnection();
    if (!c || xcb_connection_has_error(c))
        return {};
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return {};
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    const xcb_atom_t partial = intern(c, "_NET_WM_STRUT_PARTIAL");
    const xcb_atom_t whole = intern(c, "_NET_WM_STRUT");
    const xcb_atom_t clients = intern(c, "_NET_CLIENT_LIST");
    const auto list = x11::takeReply(xcb_get_property_reply, c,
                                     xcb_get_property(c, 0, screen->root, clients, XCB_ATOM_WINDOW, 0, 4096));
    if (!list || list->format != 32)
        return {};
    const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / 4;

    using Edge = ReservedStrip::Edge;
    std::vector<ReservedStrip> strips;
    for (int i = 0; i < count; ++i) {
        // left, right, top, bottom, then the start and end of each along its edge.
        std::vector<std::uint32_t> s = cardinals(c, windows[i], partial, 12);
        // The whole-edge property is only a fallback: a window with a readable partial strut never
        // has it read.
        if (s.empty()) {
            s = cardinals(c, windows[i], whole, 4);
            if (s.empty())
                continue;
            // On a 1920x1080 screen this appends 0 to 1079 for left and right and 0 to 1919 for
            // top and bottom, making twelve items.
            const std::array<std::uint32_t, 8> spans{
                0, std::uint32_t(height - 1), 0, std::uint32_t(height - 1),
                0, std::uint32_t(width - 1),  0, std::uint32_t(width - 1)};
            s.insert(s.end(), spans.begin(), spans.end());
        }
        // Both ends are inclusive, so 0 to 1079 spans 1080 pixels.
        const auto span = [](std::uint32_t start, std::uint32_t end) { return int(end) - int(start) + 1; };
        if (s[0] > 0)
            strips.push_back({Edge::Left, QRect(0, int(s[4]), int(s[0]), span(s[4], s[5]))});
        // The strut is a thickness measured from the screen's right edge: 40 on a 1920 pixel wide
        // screen starts at x 1880.
        if (s[1] > 0)
            strips.push_back({Edge::Right, QRect(width - int(s[1]), int(s[6]), int(s[1]), span(s[6], s[7]))});
        if (s[2] > 0)
            strips.push_back({Edge::Top, QRect(int(s[8]), 0, span(s[8], s[9]), int(s[2]))});
        if (s[3] > 0)
            strips.push_back(
                {Edge::Bottom, QRect(int(s[10]), height - int(s[3]), span(s[10], s[11]), int(s[3]))});
    }
    return strips;
}

} // namespace bk
