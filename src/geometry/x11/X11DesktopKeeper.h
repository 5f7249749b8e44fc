#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <optional>
#include <xcb/xcb.h>

class QWindow;

namespace bk {

// Keeps the overlay on its virtual desktop when the program unmaps it and maps it again (as it
// does to step aside over a full-screen window). A window manager forgets the desktop of a window
// that is withdrawn and puts one that is mapped anew on the current desktop, as it puts any new
// window; EWMH lets the client name the desktop in _NET_WM_DESKTOP before it maps the window. So
// the desktop the window manager last gave the overlay is remembered from the property's changes
// (Qt's connection hears of them for its own windows) and set again on the overlay just before Qt
// maps it, at its show event, on the same connection. Does nothing off X11.
class X11DesktopKeeper : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit X11DesktopKeeper(QWindow &overlay, QObject *parent = nullptr);
    ~X11DesktopKeeper() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void readDesktop();

    QWindow &m_overlay;
    xcb_connection_t *m_connection = nullptr;
    xcb_atom_t m_desktopAtom = XCB_ATOM_NONE;
    // None until the window manager has given the overlay a desktop.
    std::optional<std::uint32_t> m_desktop;
};

} // namespace bk
