#pragma once

#include <QRegion>
#include <optional>
#include <xcb/xcb.h>

class QWindow;

namespace bk::x11 {

// Click-through on X11 changes only the window's input shape: an empty one lets every click
// through, none gives the window its own shape back. Qt's transparent-for-input flag would also
// re-send the window's hints, and window managers then stop giving the overlay the keyboard focus
// (the quit key and keyboard control would stop working). False when `window` is not an X11
// window or the XFixes extension is missing.
bool setIgnoresCursor(QWindow &window, bool ignore);
// Whether `connection` can set input shapes (XFixes is there).
bool inputShapesAvailable(xcb_connection_t *connection);
// Sets `window`'s input shape to `region` (window pixels), or, with none, gives it back its own
// shape: it then takes input wherever it shows. Flushes nothing.
void setInputShape(xcb_connection_t *connection, xcb_window_t window, const std::optional<QRegion> &region);

} // namespace bk::x11
