// The floor under a still pet: the overlay window as the app makes it (full screen, transparent,
// software scene graph, cut to what it draws where no compositing manager runs) with the same
// platform services (scheduler, host commands, notifications over D-Bus, the X11 pointer and
// window-list watches, floating pictures), showing an empty item. Nothing of the UI layer runs,
// so nothing polls and nothing moves. Measured with bench/process-cost.sh beside
// bench_pet_states rest or sleep, it tells how much of a resting pet's cost is the toolkit's own.
//
//   bench_idle_overlay          the empty overlay
//   bench_idle_overlay MS       and a timer every MS that moves nothing: the cost of a wake-up
#include "AppContext.h"
#include "DBusNotifications.h"
#include "HostBridge.h"
#include "HostCommands.h"
#include "OverlayWindow.h"
#include "QtScheduler.h"
#include "geometry/x11/OverlayShape.h"
#include "geometry/x11/X11FloatingPicture.h"
#include "geometry/x11/X11PointerWatch.h"
#include "geometry/x11/X11WindowListWatch.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdlib>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);

    bk::QtScheduler scheduler;
    bk::DBusNotifications notifications;
    QQuickWindow window;
    const app_lib::AppContext context = app_lib::buildAppContext();
    app_lib::configureOverlayWindow(window, context.window);
    bk::OverlayShape shape(window);
    bk::HostBackends backends = bk::HostBackends::platformDefault();
    backends.ignoreCursor = [&shape](QWindow &, bool ignore) { shape.setIgnoreCursor(ignore); };
    bk::HostCommands commands(&window, std::move(backends));
    bk::HostBridge bridge(commands);
    bk::X11PointerWatch pointerWatch;
    bk::X11WindowListWatch windowListWatch(window);
    bk::X11FloatingPictures floatingPictures(window, shape);

    QQuickItem content(window.contentItem());
    content.setSize(window.size());
    app_lib::coverStartScreen(window);
    window.show();

    // A wake-up that changes nothing, through the same scheduler as the pet's timers.
    bk::TimerHandle tick;
    if (argc > 1 && std::atoi(argv[1]) > 0)
        tick = scheduler.every(std::atoi(argv[1]), [] {});
    return QGuiApplication::exec();
}
