#pragma once

#include "ActiveWindowWatch.h"

#include <QRect>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

class QSocketNotifier;
class QWindow;

namespace bk {

// The active-window watch on X11. It follows the root's _NET_ACTIVE_WINDOW and, on the active
// window, its _NET_WM_STATE (full screen, hidden), its map state and the place of its frame (the
// child of the root that holds it), all by the server's events: PropertyNotify on the root and the
// window, StructureNotify on the window and its frame. They come over a connection of its own, so
// the masks it selects on other clients' windows (and on the root) never disturb the ones Qt keeps
// there, and a socket notifier hands them over on the UI thread. The frame is told in desktop
// points: the screen that holds its middle converts it, as Qt converts its own windows.
//
// The last window other than the overlay to be active is remembered, and the keyboard goes back
// to it on request. The window manager is asked for that as a pager asks (the EWMH
// _NET_ACTIVE_WINDOW message with source indication 2), with a time stamp the server gives just
// before (a change of a property on a window of ours), since a window manager that keeps
// applications from stealing the focus judges requests by their time. The overlay must still be
// the active window and the one remembered still viewable when the stamp comes back.
//
// Where no second connection to Qt's display can be had, `available()` is false and the watch is
// not to be offered.
class X11ActiveWindowWatch : public ActiveWindowWatch {
    Q_OBJECT

public:
    explicit X11ActiveWindowWatch(QWindow &overlay, QObject *parent = nullptr);
    ~X11ActiveWindowWatch() override;
    X11ActiveWindowWatch(const X11ActiveWindowWatch &) = delete;
    X11ActiveWindowWatch &operator=(const X11ActiveWindowWatch &) = delete;

    bool available() const { return m_connection != nullptr; }

    std::optional<QRect> fullScreenFrame() const override { return m_fullScreen; }
    void giveKeyboardBack() override;

private:
    enum Name { ActiveWindow, WmState, StateFullScreen, StateHidden, TimeStamp, NameCount };

    void drain();
    // Which of the events concern the active window; a time stamp asked for is kept.
    bool concernsActive(const xcb_generic_event_t &event);
    void refresh();
    void follow(xcb_window_t active);
    void select(xcb_window_t window, std::uint32_t mask);
    xcb_window_t readActive();
    std::optional<QRect> readFullScreenFrame();
    void handOver(xcb_timestamp_t time);
    void dropConnection();

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_window_t m_overlay = XCB_WINDOW_NONE;
    // Unmapped and input-only: its property changes give the server's time.
    xcb_window_t m_stampWindow = XCB_WINDOW_NONE;
    xcb_atom_t m_atoms[NameCount] = {};
    std::unique_ptr<QSocketNotifier> m_notifier;

    xcb_window_t m_active = XCB_WINDOW_NONE;
    // The child of the root that holds the active window; the window itself when it has no frame.
    xcb_window_t m_activeFrame = XCB_WINDOW_NONE;
    // The last window other than the overlay to be active: the one the keyboard goes back to.
    xcb_window_t m_lastOther = XCB_WINDOW_NONE;
    std::optional<QRect> m_fullScreen;
    bool m_handOverAsked = false;
    std::optional<xcb_timestamp_t> m_stamp;
};

} // namespace bk
