#pragma once

#include "UiServices.h"
#include <QString>

class QQmlEngine;
class QQuickWindow;
class QQuickItem;

namespace bk {

// When the views that are not shown at start (the keyboard card, the quick menu, the panels) are
// made. At once, they exist as soon as the overlay does. After the first frame, the overlay's first
// picture waits for none of them: they are made once the window has shown its first frame, in
// pieces between frames, or at once when a menu or panel is asked for before that.
enum class HiddenViews { MadeAtOnce, MadeAfterFirstFrame };

// Creates the UI layer inside the overlay window: the OverlayRoot controller with the platform
// services, and its view filling the window's content item. Returns the view, or nullptr with
// the QML errors in `error`. The controller is owned by the view.
QQuickItem *loadOverlay(QQmlEngine &engine, QQuickWindow &window, const UiServices &services,
                        QString *error = nullptr, HiddenViews hiddenViews = HiddenViews::MadeAtOnce);

} // namespace bk
