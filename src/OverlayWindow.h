#pragma once

#include "AppContext.h"

class QQuickWindow;
class QWindow;

namespace app_lib {

// Gives the overlay window its fixed configuration: name and title, a frameless, shadowless,
// always-on-top surface with a per-pixel alpha channel and a transparent clear colour, so that
// only what the UI layer paints is visible over the desktop.
void configureOverlayWindow(QQuickWindow &window, const WindowConfig &config);

// The set-up step run once the window exists: makes it as large as the whole screen it starts on
// (in points, panels included) and puts its top-left corner at the desktop origin, so that global
// screen coordinates are overlay coordinates. Returns false, leaving the window as configured,
// when no screen can be determined.
bool coverStartScreen(QWindow &window);

} // namespace app_lib
