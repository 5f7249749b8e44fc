#pragma once

#include <xcb/xcb.h>

class QWindow;

namespace bk::x11 {

// Click-through on X11 changes only the window's input shape: an empty one lets every click
// through, none gives the window its own shape back. Qt's transparent-for-input flag would also
// re-send the window's hints, and window managers then stop giving the overlay the keyboard focus
// (the quit key and keyboard control would stop working). False when `window` is not an X11
// window or the XFixes extension is missing.
bool setIgnoresCursor(QWindow &window, bool ignore);
void setInputShape(xcb_connection_t *connection, xcb_window_t window, bool ignore);

} // namespace bk::x11
