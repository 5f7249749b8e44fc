#include "AppRun.h"

#include "AppContext.h"
#include "DBusNotifications.h"
#include "HostBridge.h"
#include "HostCommands.h"
#include "OverlayRoot.h"
#include "OverlayWindow.h"
#include "QtScheduler.h"
#include "QuitSignals.h"
#include "RandomSource.h"
#include "ScreenChanges.h"
#include "SingleInstance.h"
#include "StackThread.h"
#include "UiServices.h"
#ifdef Q_OS_LINUX
#include "geometry/DesktopSession.h"
#include "geometry/wayland/LayerShellInput.h"
#include "geometry/wayland/LayerShellOverlay.h"
#include "geometry/x11/OverlayShape.h"
#include "geometry/x11/X11ActiveWindowWatch.h"
#include "geometry/x11/X11DesktopKeeper.h"
#include "geometry/x11/X11FloatingPicture.h"
#include "geometry/x11/X11PointerWatch.h"
#include "geometry/x11/X11WindowListWatch.h"
#endif
#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QShortcut>
#include <QtQml/qqmlextensionplugin.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>
#ifdef Q_OS_LINUX
#include <sys/stat.h>
#endif

Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_RootPlugin)

namespace app_lib {

namespace {

constexpr std::size_t ContextStackBytes = 8 * 1024 * 1024;
constexpr int FatalExitCode = 101;
// How long a start waits for the running program to answer before it runs in its place.
constexpr std::chrono::milliseconds RunningInstancePatience{2000};

int failRun(const QString &error)
{
    std::fprintf(stderr, "burrowkin: running the application failed: %s\n", qPrintable(error));
    return FatalExitCode;
}

// Linux has no application menu here, so the standard quit keys live on the window itself.
void installQuitShortcut(QWindow &window)
{
    auto *shortcut = new QShortcut(QKeySequence::Quit, &window);
    if (shortcut->keys().isEmpty())
        shortcut->setKey(QKeySequence(Qt::CTRL | Qt::Key_Q));
    shortcut->setContext(Qt::ApplicationShortcut);
    QObject::connect(shortcut, &QShortcut::activated, qApp, &QCoreApplication::quit);
}

#ifdef Q_OS_LINUX
// With no session bus named in the environment, libdbus (notifications) and GIO (the keychain
// through libsecret) would each start a bus of their own through X11 the first time they are asked
// for one, a dbus-launch and a dbus-daemon that outlive the overlay. An address that no library can
// connect to makes them fail at once instead; the overlay then runs without notifications and keeps
// secrets in memory. A bus at $XDG_RUNTIME_DIR/bus is the session's own and both libraries use it.
void refuseSessionBusAutolaunch()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty()) {
        struct stat info;
        if (::stat((runtimeDir + "/bus").constData(), &info) == 0 && S_ISSOCK(info.st_mode))
            return;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}
#endif

#ifdef Q_OS_LINUX
// The Qt platform chosen for the desktop is this process's own: set for Qt to read as the
// application and its first window are made, then given back as it was, so that no program started
// from here (a browser, say) inherits it.
class PlatformEnvironment {
public:
    explicit PlatformEnvironment(const bk::DesktopChoice &desktop)
    {
        if (desktop.backend == bk::DesktopBackend::Other)
            return;
        set("QT_QPA_PLATFORM", desktop.platform.toUtf8());
        if (desktop.backend == bk::DesktopBackend::LayerShell) {
            // No shell of Qt's is to give the overlay a role: LayerShellOverlay gives it its own. Qt
            // says three times that it found none; that is the point, so it is not said.
            set("QT_WAYLAND_SHELL_INTEGRATION", "burrowkin-layer-shell");
            QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.wayland.warning=false"));
        }
    }
    PlatformEnvironment(const PlatformEnvironment &) = delete;
    PlatformEnvironment &operator=(const PlatformEnvironment &) = delete;

    // Once the overlay window exists.
    void restore()
    {
        for (const auto &[name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
        if (!m_saved.empty())
            QLoggingCategory::setFilterRules(QString());
        m_saved.clear();
    }

private:
    void set(const char *name, const QByteArray &value)
    {
        m_saved.emplace_back(name,
                             qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv(name, value);
    }

    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_saved;
};
#endif

// The desktop entry's Quit action runs the program with this one argument.
bool asksToQuit(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quit") == 0)
            return true;
    }
    return false;
}

} // namespace

int run(int argc, char **argv, const RunOptions &options)
{
#ifdef Q_OS_LINUX
    // Before anything can ask for the bus, and while this is the only thread that reads the environment.
    refuseSessionBusAutolaunch();
#endif
    AppContext context;
    const StackThreadOutcome built =
        runOnThreadWithStack(ContextStackBytes, [&] { context = buildAppContext(); });
    switch (built.status) {
    case StackThreadOutcome::Status::ThreadUnavailable:
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        return FatalExitCode;
    case StackThreadOutcome::Status::WorkFailed:
        std::fprintf(stderr, "burrowkin: failed to create the application context: %s\n",
                     built.error.c_str());
        return FatalExitCode;
    case StackThreadOutcome::Status::Finished:
        break;
    }

    if (asksToQuit(argc, argv)) {
        // Nothing is shown, so no display is needed. The answer leaves the exit status alone:
        // with nothing running there was nothing to quit.
        QCoreApplication app(argc, argv);
        SingleInstance::askToQuit(QDBusConnection::sessionBus(), context.bundleId, RunningInstancePatience);
        return 0;
    }

#ifdef Q_OS_LINUX
    // X11 where the session is X11 or the compositor offers no layer shell (GNOME: through
    // XWayland), a layer surface where it does. A platform named in the environment (tests use
    // offscreen) wins.
    const bk::DesktopChoice desktop = bk::chooseDesktop(bk::readSessionFacts());
    PlatformEnvironment platformEnvironment(desktop);
#endif
    // The software scene graph repaints only what changed, which keeps a full-screen overlay cheap.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(context.productName);
    QGuiApplication::setApplicationVersion(context.version);
    QGuiApplication::setApplicationDisplayName(context.productName);
    QGuiApplication::setDesktopFileName(context.bundleId);
    QuitSignals quitSignals;

    // One program per session: a second start brings the running one forward and ends before it
    // has made a window, so it is quick.
    SingleInstance instance(QDBusConnection::sessionBus(), context.bundleId);
    if (instance.claim(RunningInstancePatience) == SingleInstance::Role::Forwarded)
        return 0;
    QObject::connect(&instance, &SingleInstance::quitRequested, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // A later start has run in this one's place while it did not answer; one program is left.
    QObject::connect(&instance, &SingleInstance::replaced, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    // The services outlive the window and the UI layer that hold pointers to them.
    bk::QtScheduler scheduler;
    bk::RandomSource random;
    bk::DBusNotifications notifications;
    QQuickWindow window;
    configureOverlayWindow(window, context.window);
    bk::HostBackends backends = bk::HostBackends::platformDefault();
#ifdef Q_OS_LINUX
    // Without a compositing manager the overlay's transparent parts would show black; it is then
    // cut to what the UI draws, and its click-through switch has to know of that cut. It also
    // keeps the overlay's input region on the views that take the pointer. Inert off X11.
    bk::OverlayShape shape(window);
    backends.ignoreCursor = [&shape](QWindow &, bool ignore) { shape.setIgnoreCursor(ignore); };
    // On a layer-shell compositor the overlay is a layer surface whose input region and keyboard
    // follow the views instead.
    std::optional<bk::LayerShellOverlay> layerShell;
    std::optional<bk::LayerShellInput> layerShellInput;
    if (desktop.backend == bk::DesktopBackend::LayerShell) {
        layerShell.emplace(window);
        if (!layerShell->available())
            return failRun(QStringLiteral("the compositor's layer shell could not be bound"));
        layerShellInput.emplace(window, *layerShell);
        backends.ignoreCursor = [&layerShellInput](QWindow &, bool ignore) {
            layerShellInput->setIgnoreCursor(ignore);
        };
    }
#endif
    bk::HostCommands commands(&window, std::move(backends));
    bk::HostBridge bridge(commands);
    bk::UiServices services;
    services.scheduler = &scheduler;
    services.host = &bridge;
    services.random = &random;
    services.notifications = &notifications;
    bk::ScreenChanges screenChanges;
    services.screenLayoutWatch = &screenChanges;
    services.pomodoroWorkSeconds = options.pomodoroWorkSeconds;
    services.pomodoroBreakSeconds = options.pomodoroBreakSeconds;
#ifdef Q_OS_LINUX
    services.desktopLabel = desktop.label();
    // The overlay's input region follows the views that take the pointer, so click-through
    // needs no cursor poll; without it the cursor is polled, resting while the pointer is still.
    bk::X11PointerWatch pointerWatch;
    if (layerShellInput)
        services.inputRegion = &*layerShellInput;
    else if (shape.keepsInputRegion())
        services.inputRegion = &shape;
    else if (pointerWatch.available())
        services.pointerWatch = &pointerWatch;
    bk::X11WindowListWatch windowListWatch(window);
    if (windowListWatch.available())
        services.windowListWatch = &windowListWatch;
    // The pet moves as a window of its own rather than as a drawn part of the overlay, with a
    // compositing manager or without.
    bk::X11FloatingPictures floatingPictures(window, shape);
    services.floatingPictures = &floatingPictures;
    // The companion steps aside over a full-screen window (the overlay is unmapped meanwhile, and
    // comes back on the desktop it was on) and gives the keyboard back when its menus close.
    bk::X11ActiveWindowWatch activeWindowWatch(window);
    if (activeWindowWatch.available())
        services.activeWindowWatch = &activeWindowWatch;
    bk::X11DesktopKeeper desktopKeeper(window);
#endif

    installQuitShortcut(window);
    QQmlEngine engine;
    QString error;
    QPointer<QQuickItem> root = openOverlay(window, context.window, engine, services, &error);
    if (!root)
        return failRun(error);
#ifdef Q_OS_LINUX
    platformEnvironment.restore();
#endif
    instance.setActivationHandler([overlay = QPointer(root->property("root").value<bk::OverlayRoot *>())] {
        if (overlay)
            overlay->openQuickMenu();
    });

    const int status = QGuiApplication::exec();
    // The UI layer goes first, while the services it holds handles into are still alive.
    delete root;
    if (status != 0)
        return failRun(QStringLiteral("the event loop ended with status %1").arg(status));
    return 0;
}

} // namespace app_lib
