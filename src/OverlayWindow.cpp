#include "OverlayWindow.h"

#include "OverlayLoader.h"
#include "UiServices.h"
#include "geometry/DesktopLayout.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSurfaceFormat>
#ifdef Q_OS_LINUX
#include "geometry/x11/X11WindowClass.h"
#endif

using bk::DesktopLayout;
using bk::DesktopMonitor;

namespace app_lib {

void configureOverlayWindow(QQuickWindow &window, const WindowConfig &config)
{
    window.setObjectName(config.label);
    window.setTitle(config.title);

    Qt::WindowFlags flags = Qt::Window;
    if (config.frameless)
        flags |= Qt::FramelessWindowHint;
    if (config.alwaysOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    if (!config.shadow)
        flags |= Qt::NoDropShadowWindowHint;
    if (!config.takesFocus)
        flags |= Qt::WindowDoesNotAcceptFocus;
    window.setFlags(flags);

    if (config.transparent) {
        // An alpha channel in the format makes the platform pick a 32-bit ARGB visual; the software
        // scene graph then paints into a premultiplied ARGB backing store cleared to transparent.
        QSurfaceFormat format = window.requestedFormat();
        format.setAlphaBufferSize(8);
        window.setFormat(format);
        window.setColor(Qt::transparent);
    }
    // Qt windows stay on the virtual desktop where they were mapped unless asked otherwise, which is
    // what `onAllDesktops == false` wants; nothing to do for it here.
    window.resize(config.initialSize);
}

bool coverStartScreen(QWindow &window)
{
    QScreen *screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen() : window.screen();
    if (!screen)
        return false;
    window.setScreen(screen);
    window.setGeometry(screen->geometry());
    return true;
}

std::optional<QRectF> placeOverlayOn(QWindow &window, QPointF point)
{
    const DesktopLayout layout = DesktopLayout::current();
    const DesktopMonitor *monitor = layout.monitorAtPoints(point);
    if (!monitor)
        return std::nullopt;
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->geometry() != monitor->qtGeometry)
            continue;
        if (window.screen() != screen)
            window.setScreen(screen);
        // In Qt's coordinates, which keep the screen's corner where the device pixels have it.
        if (window.geometry() != screen->geometry())
            window.setGeometry(screen->geometry());
        break;
    }
    return monitor->points();
}

QQuickItem *openOverlay(QQuickWindow &window, const WindowConfig &config, QQmlEngine &engine,
                        const bk::UiServices &services, QString *error)
{
#ifdef Q_OS_LINUX
    // The desktop entry is named after the desktop file name (the bundle id); the window carries
    // the same name as its class, so that a desktop shows the entry's name and icon for it.
    bk::x11::setWindowClass(window, QGuiApplication::desktopFileName().toUtf8());
#endif
    // Failing to find a screen leaves the configured size and position, as the overlay can still run.
    coverStartScreen(window);
    // The pet's first picture waits for none of the views that are not shown at start.
    QQuickItem *view = bk::loadOverlay(engine, window, services, error, bk::HiddenViews::MadeAfterFirstFrame);
    if (!view)
        return nullptr;
    if (config.visible) {
        window.show();
        if (config.takesFocus)
            window.requestActivate();
    }
    return view;
}

} // namespace app_lib
