#include "ScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>

namespace bk {

namespace {

double nonNegative(double value)
{
    return std::isnan(value) || value < 0 ? 0.0 : value;
}

// Used when no screen can be asked for its height, the height of the common 1080p display.
constexpr double FallbackScreenHeight = 1080;

} // namespace

nlohmann::ordered_json WorkAreaInsets::toJson() const
{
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

QPointF cursorInOverlay(const QPointF &cursor, const QPointF &overlayOrigin,
                        std::optional<double> mainScreenHeight, std::optional<double> primaryScreenHeight)
{
    // The desktop convention this answer was first defined in measures y upwards from the bottom of
    // the primary screen and answers `main screen height - cursor y`, i.e. the distance down from
    // the top of the main screen (the screen holding the overlay). Qt measures y downwards from the
    // top of the primary screen, so the upward y is `primary height - cursor.y()`, and the answer
    // becomes `main height - primary height + cursor.y()`. With the overlay on the primary screen,
    // where start-up puts it, that is cursor.y() itself. Without any screen both heights fall back
    // to 1080 and cancel out. x needs no flip: both conventions grow rightwards from the same origin.
    const double mainHeight = mainScreenHeight.value_or(FallbackScreenHeight);
    const double primaryHeight = primaryScreenHeight.value_or(FallbackScreenHeight);
    const double upwardY = primaryHeight - cursor.y();
    return {cursor.x() - overlayOrigin.x(), mainHeight - upwardY};
}

} // namespace bk
