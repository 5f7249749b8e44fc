#pragma once

#include "AppContext.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>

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

// The set-up step run once the window exists: makes it cover the whole primary monitor (panels
// included), where the pet first falls in. Returns false, leaving the window as configured, when
// no screen can be determined.
bool coverStartScreen(QWindow &window);

// Puts the overlay over the whole monitor holding `point` (desktop points, see DesktopLayout), or
// the nearest one, and answers that monitor's rectangle in desktop points; empty when there is no
// monitor. The overlay covers one monitor at a time, the one the pet is on: its views keep desktop
// coordinates and are shifted by the monitor's corner, so the window's buffer is one monitor's
// size however many monitors there are, and the window takes each monitor's own scale.
std::optional<QRectF> placeOverlayOn(QWindow &window, QPointF point);

// Start-up of the configured overlay, in its order: on X11 the window takes the desktop file name
// as its WM_CLASS class (see x11::setWindowClass), it covers its screen, the UI layer is loaded
// into it (the views not shown at start are made after the first frame), and it is shown (and
// takes the focus) as configured. The UI layer learns the window's size only as the window system
// applies it, which may be after this returns. Returns the UI layer's view, or nullptr with the
// QML errors in `error`.
QQuickItem *openOverlay(QQuickWindow &window, const WindowConfig &config, QQmlEngine &engine,
                        const bk::UiServices &services, QString *error = nullptr);

} // namespace app_lib
