#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>
#include <QRegion>
#include <xcb/xcb.h>

namespace bk::x11 {

// Small helpers shared by the X11 desktop backend: Qt's own X connection and its default root,
// owned replies, and the EWMH atoms the backend reads, interned once per connection in a single
// batch. Everything here runs on the UI thread, where Qt's connection is used.

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// Takes a reply and drops the error of a failed request (a window that has gone away), which
// would otherwise end up in Qt's event queue and be logged as an X error.
template <class T, class Cookie>
Reply<T> takeReply(T *(*read)(xcb_connection_t *, Cookie, xcb_generic_error_t **),
                   xcb_connection_t *connection, Cookie cookie)
{
    xcb_generic_error_t *error = nullptr;
    Reply<T> reply(read(connection, cookie, &error));
    std::free(error);
    return reply;
}

enum class Atom : std::size_t {
    ClientListStacking,
    CurrentDesktop,
    WmWindowType,
    WmState,
    WmDesktop,
    WmWindowOpacity,
    FrameExtents,
    TypeNormal,
    TypeDialog,
    TypeDesktop,
    TypeDock,
    TypeToolbar,
    TypeMenu,
    TypeUtility,
    TypeSplash,
    TypeDropdownMenu,
    TypePopupMenu,
    TypeTooltip,
    TypeNotification,
    TypeCombo,
    TypeDnd,
    StateAbove,
    StateBelow,
    StateHidden,
    Count
};

struct Atoms {
    std::array<xcb_atom_t, std::size_t(Atom::Count)> values{};
    xcb_atom_t operator[](Atom atom) const { return values[std::size_t(atom)]; }
};

// Qt's X connection, or null when the application does not run on X11.
xcb_connection_t *qtConnection();

// The screen that DISPLAY names (0 when it names none), the one Qt opens its windows on.
int defaultScreenNumber();

// The display's default screen on `connection` (the last one when DISPLAY names one past them),
// or null when the connection has none.
xcb_screen_t *defaultScreen(xcb_connection_t *connection);

// The root window of the display's default screen on `connection`.
xcb_window_t defaultRoot(xcb_connection_t *connection);

// A region as the rectangles that X requests take.
std::vector<xcb_rectangle_t> rectanglesOf(const QRegion &region);

// The child of the root that holds `window`: the window manager's frame around it, or the window
// itself when it has none.
xcb_window_t topLevelOf(xcb_connection_t *connection, xcb_window_t window);

// Whether the connection `ours` reaches the display that Qt's connection `qt` does: `own`, a
// window of ours, must look the same through both.
bool reachesSameDisplay(xcb_connection_t *qt, xcb_connection_t *ours, xcb_window_t own);

// The atoms, interned on the first use with `connection` and kept for later calls.
const Atoms &atoms(xcb_connection_t *connection);

} // namespace bk::x11
