#pragma once

#include "geometry/DesktopLayout.h"

#include <QRect>
#include <vector>

namespace bk {

// The strips of the screen that panels and docks reserve for themselves (EWMH _NET_WM_STRUT_PARTIAL,
// or _NET_WM_STRUT for the whole edge), in the root window's pixels, read from every window the
// window manager lists. A monitor's work area is the monitor less the strips that touch it: a
// window manager's _NET_WORKAREA, which Qt cuts to each screen, is one rectangle for the whole
// desktop, so a dock on one monitor would lift the floor of every other. Empty off X11 or when
// nothing reserves a strip.
std::vector<ReservedStrip> x11ReservedStrips();

} // namespace bk
