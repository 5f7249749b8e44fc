#include "LayerShellOverlay.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cstring>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

// The protocol names one argument `namespace`, a C++ keyword.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace bk {

namespace {

constexpr std::uint32_t AllEdges = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                   ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
// The version of the layer shell spoken here: 4 brings the keyboard on demand.
constexpr std::uint32_t LayerShellVersion = 4;

struct Globals {
    zwlr_layer_shell_v1 *shell = nullptr;
    std::uint32_t shellVersion = 0;
    wl_compositor *compositor = nullptr;
};

void onGlobal(void *data, wl_registry *registry, std::uint32_t name, const char *interface,
              std::uint32_t version)
{
    auto *globals = static_cast<Globals *>(data);
    if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && !globals->shell) {
        globals->shellVersion = std::min(version, LayerShellVersion);
        globals->shell = static_cast<zwlr_layer_shell_v1 *>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, globals->shellVersion));
    } else if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !globals->compositor) {
        globals->compositor = static_cast<wl_compositor *>(
            wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
    }
}

void onGlobalRemove(void *, wl_registry *, std::uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

void onConfigure(void *data, zwlr_layer_surface_v1 *, std::uint32_t serial, std::uint32_t width,
                 std::uint32_t height)
{
    static_cast<LayerShellOverlay *>(data)->configure(serial, width, height);
}

void onClosed(void *data, zwlr_layer_surface_v1 *)
{
    static_cast<LayerShellOverlay *>(data)->closed();
}

const zwlr_layer_surface_v1_listener layerListener = {onConfigure, onClosed};

QPlatformNativeInterface *native()
{
    return QGuiApplication::platformName() == QLatin1String("wayland")
               ? QGuiApplication::platformNativeInterface()
               : nullptr;
}

} // namespace

LayerShellOverlay::LayerShellOverlay(QWindow &window, QObject *parent) : QObject(parent), m_window(window)
{
    QPlatformNativeInterface *ni = native();
    if (!ni)
        return;
    m_display = static_cast<wl_display *>(ni->nativeResourceForIntegration("wl_display"));
    if (!m_display)
        return;
    // The globals are bound on a queue of our own, so that finding them dispatches nothing of Qt's;
    // what is made from them afterwards lives on the default queue, which Qt dispatches.
    wl_event_queue *queue = wl_display_create_queue(m_display);
    auto *wrapped = static_cast<wl_display *>(wl_proxy_create_wrapper(m_display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapped), queue);
    wl_registry *registry = wl_display_get_registry(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    Globals globals;
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip_queue(m_display, queue);
    wl_registry_destroy(registry);
    for (void *proxy : {static_cast<void *>(globals.shell), static_cast<void *>(globals.compositor)}) {
        if (proxy)
            wl_proxy_set_queue(static_cast<wl_proxy *>(proxy), nullptr);
    }
    wl_event_queue_destroy(queue);
    if (!globals.shell || !globals.compositor) {
        if (globals.shell)
            zwlr_layer_shell_v1_destroy(globals.shell);
        if (globals.compositor)
            wl_compositor_destroy(globals.compositor);
        return;
    }
    m_shell = globals.shell;
    m_shellVersion = globals.shellVersion;
    m_compositor = globals.compositor;

    // Qt makes the window's surface as it shows the window, after telling that it became visible;
    // its first expose event comes before anything is drawn, and the role is given there. Hidden,
    // the window loses its surface, the role going first.
    window.installEventFilter(this);
    connect(&window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            detach();
    });
    connect(&window, &QWindow::screenChanged, this, [this](QScreen *screen) {
        // A layer surface stays on the output it was made for: on another screen the window
        // is shown anew, and its new surface is given the role there.
        // The caller moving the window sets its geometry right after its screen: the window is
        // made anew once both are known.
        if (m_layer && screen != m_screen && !m_reattaching)
            QMetaObject::invokeMethod(this, &LayerShellOverlay::reattach, Qt::QueuedConnection);
    });
    if (window.isVisible())
        attach();
}

bool LayerShellOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window && event->type() == QEvent::Expose && m_window.isVisible())
        attach();
    return false;
}

LayerShellOverlay::~LayerShellOverlay()
{
    detach();
    if (m_shell) {
        if (m_shellVersion >= 3)
            zwlr_layer_shell_v1_destroy(m_shell);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy *>(m_shell));
    }
    if (m_compositor)
        wl_compositor_destroy(m_compositor);
    if (m_display)
        wl_display_flush(m_display);
}

bool LayerShellOverlay::offersKeyboardOnDemand() const
{
    return m_shellVersion >= ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND_SINCE_VERSION;
}

void LayerShellOverlay::attach()
{
    QPlatformNativeInterface *ni = native();
    auto *surface =
        ni ? static_cast<wl_surface *>(ni->nativeResourceForWindow("surface", &m_window)) : nullptr;
    if (!surface || (m_layer && surface == m_surface))
        return;
    detach();
    m_screen = m_window.screen();
    auto *output =
        m_screen ? static_cast<wl_output *>(ni->nativeResourceForScreen("output", m_screen)) : nullptr;
    m_surface = surface;
    m_configured = false;
    m_layer = zwlr_layer_shell_v1_get_layer_surface(m_shell, surface, output,
                                                    ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "burrowkin");
    zwlr_layer_surface_v1_add_listener(m_layer, &layerListener, this);
    zwlr_layer_surface_v1_set_anchor(m_layer, AllEdges);
    zwlr_layer_surface_v1_set_size(m_layer, 0, 0);
    // Over the panels too: the pet stands on the output's bottom edge, as on a desktop whose
    // panels reserve nothing.
    zwlr_layer_surface_v1_set_exclusive_zone(m_layer, -1);
    applyKeyboard();
    applyInputRegion();
    commit();
    // Qt draws into the surface as soon as the event loop runs again; the compositor must have
    // configured it by then, or the first picture would break the protocol.
    while (m_layer && !m_configured) {
        if (wl_display_roundtrip(m_display) < 0)
            break;
    }
}

void LayerShellOverlay::detach()
{
    if (!m_layer)
        return;
    zwlr_layer_surface_v1_destroy(m_layer);
    m_layer = nullptr;
    m_surface = nullptr;
    m_configured = false;
    wl_display_flush(m_display);
}

void LayerShellOverlay::configure(std::uint32_t serial, std::uint32_t width, std::uint32_t height)
{
    if (!m_layer)
        return;
    zwlr_layer_surface_v1_ack_configure(m_layer, serial);
    m_configured = true;
    const QPoint corner = m_screen ? m_screen->geometry().topLeft() : m_window.position();
    if (width > 0 && height > 0)
        m_window.setGeometry(QRect(corner, QSize(int(width), int(height))));
}

void LayerShellOverlay::closed()
{
    // The output went away (or the compositor took the surface back): the window is shown again on
    // the screen Qt has moved it to, once Qt has heard of the output's going.
    detach();
    QMetaObject::invokeMethod(this, &LayerShellOverlay::reattach, Qt::QueuedConnection);
}

void LayerShellOverlay::reattach()
{
    if (m_reattaching || (m_layer && m_window.screen() == m_screen))
        return;
    m_reattaching = true;
    detach();
    // Not a plain hide and show: Qt would give the new surface the last picture at once, before the
    // role, which the protocol forbids. Without its native window the next show starts afresh and
    // draws only once exposed.
    const bool visible = m_window.isVisible();
    QScreen *screen = m_window.screen();
    const QRect geometry = m_window.geometry();
    m_window.destroy();
    // Qt picks the new native window's screen from its geometry.
    if (screen) {
        m_window.setScreen(screen);
        m_window.setGeometry(screen->geometry().contains(geometry.center()) ? geometry : screen->geometry());
    }
    if (visible)
        m_window.show();
    m_reattaching = false;
}

void LayerShellOverlay::setInputRegion(std::optional<QRegion> region)
{
    if (region == m_inputRegion)
        return;
    m_inputRegion = std::move(region);
    applyInputRegion();
    commit();
}

void LayerShellOverlay::setKeyboard(Keyboard keyboard)
{
    if (keyboard == m_keyboard)
        return;
    const Keyboard before = m_keyboard;
    m_keyboard = keyboard;
    if (before == Keyboard::None && keyboard == Keyboard::OnDemand && offersKeyboardOnDemand() && m_layer) {
        // Compositors give an on-demand surface the keyboard when it is clicked, and the click
        // that opened a menu came while the overlay wanted none: a moment of exclusive hands it
        // over at once, and the on-demand that follows keeps it until the user clicks elsewhere.
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            m_layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
        commit();
    }
    applyKeyboard();
    commit();
}

void LayerShellOverlay::applyInputRegion()
{
    if (!m_surface)
        return;
    if (!m_inputRegion) {
        wl_surface_set_input_region(m_surface, nullptr);
        return;
    }
    wl_region *region = wl_compositor_create_region(m_compositor);
    for (const QRect &rect : *m_inputRegion)
        wl_region_add(region, rect.x(), rect.y(), rect.width(), rect.height());
    wl_surface_set_input_region(m_surface, region);
    wl_region_destroy(region);
}

void LayerShellOverlay::applyKeyboard()
{
    if (!m_layer)
        return;
    std::uint32_t value = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
    if (m_keyboard == Keyboard::Exclusive || (m_keyboard == Keyboard::OnDemand && !offersKeyboardOnDemand()))
        value = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE;
    else if (m_keyboard == Keyboard::OnDemand)
        value = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND;
    zwlr_layer_surface_v1_set_keyboard_interactivity(m_layer, value);
}

void LayerShellOverlay::commit()
{
    if (!m_surface)
        return;
    wl_surface_commit(m_surface);
    wl_display_flush(m_display);
}

} // namespace bk
