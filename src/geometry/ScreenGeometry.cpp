/*
 * Measures how far a work area lies inside its screen, writes those distances as JSON, and picks
 * the screen to measure against, keeping no state between calls.
 */
#include "ScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>

namespace bk {

namespace {

double nonNegative(double value)
{
    // NaN < 0 is false, so NaN needs its own test; positive infinity passes through unchanged.
    return std::isnan(value) || value < 0 ? 0.0 : value;
}

} // namespace

nlohmann::ordered_json WorkAreaInsets::toJson() const
{
    // An infinite or NaN inset becomes null, so its key is still present.
    auto finite = [](double v) {
        return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json();
    };
    nlohmann::ordered_json json;
    json["top"] = finite(top);
    json["bottom"] = finite(bottom);
    json["left"] = finite(left);
    json["right"] = finite(right);
    return json;
}

WorkAreaInsets insetsWithin(const QRectF &screen, const QRectF &available)
{
    // Measured edge against edge (x + width rather than QRect::right(), which is one short).
    WorkAreaInsets insets;
    insets.top = nonNegative(available.y() - screen.y());
    // A screen from y 0, 1080 high, and a work area from y 30, 1010 high, give 1080 - 1040 = 40.
    insets.bottom = nonNegative((screen.y() + screen.height()) - (available.y() + available.height()));
    insets.left = nonNegative(available.x() - screen.x());
    insets.right = nonNegative((screen.x() + screen.width()) - (available.x() + available.width()));
    return insets;
}

QScreen *mainScreen(const QWindow *overlay)
{
    if (overlay && overlay->screen())
        return overlay->screen();
    return QGuiApplication::primaryScreen();
}

} // namespace bk
