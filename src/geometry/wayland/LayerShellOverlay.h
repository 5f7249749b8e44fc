#pragma once

#include <QObject>
#include <QPointer>
#include <QRegion>
#include <cstdint>
#include <optional>

class QScreen;
class QWindow;
struct wl_compositor;
struct wl_display;
struct wl_registry;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace bk {

// Makes the overlay window a layer surface (wlr-layer-shell) of the compositor's overlay layer: not
// a window the compositor manages, tiles or decorates, but a plane above every window of one
// output, as the desktop's panels and notifications are. Qt 6.4 has no layer-shell integration of
// its own, so the program runs Qt's Wayland platform without a shell (nothing gives the window a
// role of its own) and this class gives the window's surface its role each time Qt makes one: when
// the window is shown, and again on another output when the window moves to another screen (a layer
// surface belongs to one output for its whole life).
//
// The surface covers its whole output, panels included (an exclusive zone of -1). What of it takes
// the pointer is its input region, set here, which Qt knows nothing of; the keyboard reaches it only
// while keyboard interactivity says so (none while only the pet shows).
//
// Everything here runs on the GUI thread: the surface's events arrive on Qt's default queue.
class LayerShellOverlay : public QObject {
    Q_OBJECT

public:
    enum class Keyboard { None, OnDemand, Exclusive };

    // Binds the compositor's layer shell through Qt's own Wayland connection. Inert (available()
    // false) off Wayland or where the compositor has no layer shell.
    explicit LayerShellOverlay(QWindow &window, QObject *parent = nullptr);
    ~LayerShellOverlay() override;

    bool available() const { return m_shell != nullptr; }
    // Whether the compositor offers the keyboard on demand (protocol version 4); without it the
    // keyboard is either taken exclusively or not at all.
    bool offersKeyboardOnDemand() const;

    // The part of the window that takes the pointer, in window coordinates; none is all of it.
    void setInputRegion(std::optional<QRegion> region);
    void setKeyboard(Keyboard keyboard);
    Keyboard keyboard() const { return m_keyboard; }

    // The layer surface's events.
    void configure(std::uint32_t serial, std::uint32_t width, std::uint32_t height);
    void closed();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach();
    void detach();
    void reattach();
    void applyInputRegion();
    void applyKeyboard();
    void commit();

    QWindow &m_window;
    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    zwlr_layer_shell_v1 *m_shell = nullptr;
    std::uint32_t m_shellVersion = 0;
    wl_compositor *m_compositor = nullptr;
    // The surface the role was given to, as Qt last made it.
    wl_surface *m_surface = nullptr;
    zwlr_layer_surface_v1 *m_layer = nullptr;
    QPointer<QScreen> m_screen;
    bool m_configured = false;
    bool m_reattaching = false;
    // Nothing takes the pointer until the views say where they are.
    std::optional<QRegion> m_inputRegion = QRegion();
    Keyboard m_keyboard = Keyboard::None;
};

} // namespace bk
