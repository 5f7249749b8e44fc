#pragma once

#include "AppContext.h"

#include <QString>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QWindow;

namespace bk {
struct UiServices;
}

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

// Start-up of the configured overlay, in its order: on X11 the window takes the desktop file name
// as its WM_CLASS class (see x11::setWindowClass), it covers its screen, the UI layer is loaded
// into it (the views not shown at start are made after the first frame), and it is shown (and
// takes the focus) as configured. The UI layer learns the window's size only as the window system
// applies it, which may be after this returns. Returns the UI layer's view, or nullptr with the
// QML errors in `error`.
QQuickItem *openOverlay(QQuickWindow &window, const WindowConfig &config, QQmlEngine &engine,
                        const bk::UiServices &services, QString *error = nullptr);

} // namespace app_lib
