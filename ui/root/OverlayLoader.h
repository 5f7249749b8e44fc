#pragma once

#include "UiServices.h"
#include <QString>

class QQmlEngine;
class QQuickWindow;
class QQuickItem;

namespace bk {

// Creates the UI layer inside the overlay window: the OverlayRoot controller with the platform
// services, and its view filling the window's content item. Returns the view, or nullptr with
// the QML errors in `error`. The controller is owned by the view.
QQuickItem *loadOverlay(QQmlEngine &engine, QQuickWindow &window, const UiServices &services,
                        QString *error = nullptr);

} // namespace bk
