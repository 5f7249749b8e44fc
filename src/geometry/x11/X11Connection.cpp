/*
 * Answers the X11 backend's basic questions: which connection Qt uses, which screen and root
 * DISPLAY selects, where a window sits in the tree, and which numbers the server gave the EWMH
 * atoms. The screen number leads to the screen, the screen to its root, and the climb to a
 * top-level window stops below that root. Only the atoms are cached; the other helpers work out
 * their answer at each call.
 */
#include "X11Connection.h"

#include <QGuiApplication>
#include <cstring>

namespace bk::x11 {

namespace {

// Matched to the enum Atom by position alone, so both lists must change together and in the same
// order. A missing name would leave a null pointer for strlen to read.
constexpr std::array<const char *, std::size_t(Atom::Count)> AtomNames{
    "_NET_CLIENT_LIST_STACKING",
    "_NET_CURRENT_DESKTOP",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_STATE",
    "_NET_WM_DESKTOP",
    "_NET_WM_WINDOW_OPACITY",
    "_NET_FRAME_EXTENTS",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_BELOW",
    "_NET_WM_STATE_HIDDEN",
};

} // namespace

xcb_connection_t *qtConnection()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

int defaultScreenNumber()
{
    char *host = nullptr;
    int display = 0;
    int screen = 0;
    // A zero result means the display name could not be parsed.
    if (!xcb_parse_display(nullptr, &host, &display, &screen))
        screen = 0;
    std::free(host);
    return screen;
}

xcb_screen_t *defaultScreen(xcb_connection_t *connection)
{
    const int screenNumber = defaultScreenNumber();
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Stops at the last screen: with two screens and DISPLAY ":0.3", one step leaves rem at 1 and
    // screen 1 is returned.
    for (int i = 0; i < screenNumber && it.rem > 1; ++i)
        xcb_screen_next(&it);
    return it.rem > 0 ? it.data : nullptr;
}

xcb_window_t defaultRoot(xcb_connection_t *connection)
{
    const xcb_screen_t *screen = defaultScreen(connection);
    return screen ? screen->root : xcb_window_t(XCB_WINDOW_NONE);
}

std::vector<xcb_rectangle_t> rectanglesOf(const QRegion &region)
{
    std::vector<xcb_rectangle_t> rectangles;
    rectangles.reserve(std::size_t(region.rectCount()));
    for (const QRect &rect : region) {
        // X rectangles are 16-bit, so positions must fit -32768 to 32767 and sizes 65535.
        rectangles.push_back({std::int16_t(rect.x()), std::int16_t(rect.y()), std::uint16_t(rect.width()),
                              std::uint16_t(rect.height())});
    }
    return rectangles;
}

// Climbs one parent at a time, each step waiting for the server. If a window vanishes meanwhile,
// the last one reached is returned.
xcb_window_t topLevelOf(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_window_t root = defaultRoot(connection);
    for (;;) {
        const auto tree = takeReply(xcb_query_tree_reply, connection, xcb_query_tree(connection, window));
        if (!tree || tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
}

bool reachesSameDisplay(xcb_connection_t *qt, xcb_connection_t *ours, xcb_window_t own)
{
    const auto qtCookie = xcb_get_geometry(qt, own);
    const auto ourCookie = xcb_get_geometry(ours, own);
    // Waiting for Qt's reply first also sends whatever was still queued on Qt's connection.
    const auto qtGeometry = takeReply(xcb_get_geometry_reply, qt, qtCookie);
    const auto ourGeometry = takeReply(xcb_get_geometry_reply, ours, ourCookie);
    return qtGeometry && ourGeometry && qtGeometry->root == ourGeometry->root &&
           qtGeometry->x == ourGeometry->x && qtGeometry->y == ourGeometry->y &&
           qtGeometry->width == ourGeometry->width && qtGeometry->height == ourGeometry->height &&
           qtGeometry->depth == ourGeometry->depth;
}

// The returned reference is to shared storage, which a call with another connection overwrites.
const Atoms &atoms(xcb_connection_t *connection)
{
    // One connection per process in practice; a new one (tests tear down applications) is re-read.
    static xcb_connection_t *internedFor = nullptr;
    static Atoms interned;
    if (internedFor == connection)
        return interned;
    // All 24 requests are sent before the first reply is read, which costs about one round trip
    // instead of 24.
    std::array<xcb_intern_atom_cookie_t, std::size_t(Atom::Count)> cookies{};
    for (std::size_t i = 0; i < AtomNames.size(); ++i)
        cookies[i] = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(AtomNames[i])), AtomNames[i]);
    for (std::size_t i = 0; i < AtomNames.size(); ++i) {
        const auto reply = takeReply(xcb_intern_atom_reply, connection, cookies[i]);
        interned.values[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    internedFor = connection;
    return interned;
}

} // namespace bk::x11
