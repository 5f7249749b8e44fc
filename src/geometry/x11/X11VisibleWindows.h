#pragma once

#include "HostCall.h"
#include "WindowFilter.h"
#include <QString>
#include <variant>
#include <vector>

class QWindow;

namespace bk {

// The desktop's top-level application windows, front to back, as described by the window manager
// over EWMH: the stacking list when the window manager keeps one, else the mapped children of the
// root. Each window's description comes from its type, state, desktop, opacity and frame extents
// (the frame, title bar included, in root coordinates); minimised windows and those on another
// desktop are left out. Frames are answered in desktop points (see DesktopLayout). Descriptions are kept
// between calls by X11WindowCache and re-read only for windows the server reported a change on, so a call on
// a quiet desktop costs one round trip however many windows there are, and still answers what the server
// holds at that moment. Windows that vanish meanwhile, malformed properties or a window manager without EWMH
// shorten the list and never fail the call. An error is answered only when the overlay's X window cannot be
// had.
std::variant<std::vector<WindowRect>, QString> readVisibleWindows(QWindow &overlay);

// The `get_visible_windows` command on X11: readVisibleWindows as a host answer.
HostResult x11VisibleWindows(QWindow &overlay);

} // namespace bk
