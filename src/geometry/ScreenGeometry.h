#pragma once

#include <QRectF>
#include <nlohmann/json.hpp>

class QScreen;
class QWindow;

namespace bk {

// The work area's distance from each edge of its screen, in points, each 0 or more.
struct WorkAreaInsets {
    double top = 0;
    double bottom = 0;
    double left = 0;
    double right = 0;

    nlohmann::ordered_json toJson() const;
};

// The insets of the work area `available` inside the screen rectangle `screen` (both in Qt's
// global coordinates, y downwards). Negative or non-numeric distances become 0.
WorkAreaInsets insetsWithin(const QRectF &screen, const QRectF &available);

// The screen the commands measure against: the overlay's own screen, or the primary screen when
// the overlay has none. Null when there is no screen at all.
QScreen *mainScreen(const QWindow *overlay);

} // namespace bk
