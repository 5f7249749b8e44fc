#pragma once

#include "InputRegion.h"
#include "geometry/OverlayRegion.h"
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QRegion>
#include <optional>
#include <xcb/xcb.h>

class QQuickItem;
class QQuickWindow;

namespace bk {

// Keeps a transparent overlay from blacking out the desktop when no compositing manager runs, and
// keeps its input region equal to the views that take the pointer, so that the X server itself
// sends every click to the overlay or past it, from the first event, whatever moved the pointer.
//
// Without a compositing manager, X shows the overlay's transparent pixels as black, so the window
// is cut (X Shape, bounding shape) to what the items draw (OverlayRegion: the pet and its panels
// take the pointer, the campfire and the reaction bubble are only drawn; the pet is cut along its
// sprite's painted cells, so that no black box shows around it). The compositing manager is
// watched through XFixes selection notifications on `_NET_WM_CM_S<screen>`: when one starts the
// shape is removed and the window is the plain transparent surface, when it stops the shape comes
// back.
//
// The input shape (XFixes) is where the hit test answers interactive (interactiveRegion), or the
// whole window while a menu or panel is open (setTakesAllInput). Both shapes are worked out after
// every drawn frame and sent to the server only when they changed; the frame's own flush sends
// them with its picture. A press grabs the pointer for the window it went to, so a drag keeps its
// moves and its release wherever the pointer goes.
//
// X clips input to the bounding shape too, so a cut overlay that should take every click (a menu
// is open) would still let clicks beside what it draws through. While cut and taking everything, a
// screen-sized input-only window of ours therefore lies right below the overlay and takes those
// clicks: its pointer events are handed to Qt as the overlay's, so the overlay behaves as the plain
// transparent window does when composited. It is unmapped while the overlay is minimised or hidden.
//
// setIgnoreCursor is the plain pass-through switch for callers that follow the cursor themselves:
// all input or none. Does nothing off X11 or without the Shape and XFixes extensions (the input
// shape is still switched when XFixes is there).
class OverlayShape : public QObject, public QAbstractNativeEventFilter, public InputRegion {
    Q_OBJECT

public:
    explicit OverlayShape(QQuickWindow &window, QObject *parent = nullptr);
    ~OverlayShape() override;

    // Whether a compositing manager owns the screen's selection, as last heard.
    bool compositing() const { return m_compositing; }
    // Whether the input region follows the views (X11 with the Shape and XFixes extensions).
    bool keepsInputRegion() const { return m_connection != nullptr; }
    // Lets mouse input pass through the overlay (true) or makes the overlay take it (false).
    void setIgnoreCursor(bool ignore);
    void setTakesAllInput(bool all) override;
    // The input-only window that catches clicks beside a shaped overlay, while it is shown.
    xcb_window_t inputCatcher() const { return m_catcherMapped ? m_catcher : xcb_window_t(XCB_WINDOW_NONE); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void compositingChanged(bool compositing);

private:
    // What of the overlay takes input: all of it, the views that take the pointer, or nothing.
    enum class Input { Everything, Views, Nothing };

    void setInput(Input input);
    void followViews();
    std::optional<QRegion> wantedInput() const;
    void readCompositor();
    void setCompositing(bool compositing);
    void reshape();
    void unshape();
    void resendInputShape();
    bool takeExpose(const xcb_expose_event_t &expose);
    void updateCatcher();
    void forwardFromCatcher(xcb_ge_generic_event_t *event);
    void showCatcher();

    QQuickWindow &m_window;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_xWindow = XCB_WINDOW_NONE;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    std::uint8_t m_selectionNotify = 0;
    std::uint8_t m_inputOpcode = 0;
    bool m_compositing = true;
    // The bounding shape as last sent; empty while the window is unshaped.
    std::optional<QRegion> m_sent;
    OverlayRegion m_region;
    // The last shape request, the no-op request sent once the frame that sent it was drawn, and
    // what that frame drew anew.
    std::optional<unsigned> m_shapeSequence;
    std::optional<unsigned> m_drawnSequence;
    QRegion m_redrawn;
    bool m_exposeSeriesPassed = false;
    // Until told otherwise the window keeps its own input shape and takes everything.
    Input m_input = Input::Everything;
    // Where the views take the pointer, window pixels, as of the last drawn frame.
    QRegion m_views;
    // The input shapes as last sent; none is the window's own shape.
    std::optional<QRegion> m_inputSent;
    xcb_window_t m_catcher = XCB_WINDOW_NONE;
    bool m_catcherMapped = false;
    bool m_catcherHeld = false;
};

} // namespace bk
