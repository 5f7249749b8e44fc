#pragma once

#include "FloatingPicture.h"
#include <QAbstractNativeEventFilter>
#include <optional>
#include <unordered_map>
#include <vector>
#include <xcb/xcb.h>

class QQuickWindow;

namespace bk {

class OverlayShape;
class X11FloatingPictures;

// One floating picture on X11. The picture is an override-redirect window on Qt's connection, kept
// above every other window, whose background is the picture: the server paints it and moves it, so
// a move costs one request and no drawing at either end. Without a compositing manager the window
// has the screen's own depth and is cut to the picture's painted pixels; while one runs it is a
// 32-bit window with the picture's alpha, which the compositor blends, and only the few pixels it
// covered and covers now are composited again after a move.
// Each picture is uploaded once into a pixmap of its opaque bounds and kept, the least recently
// shown going first. The pet's poses are many (a walk both ways is about 70 pictures, its hops
// and falls as many again, a wave about 40), and one uploaded again costs far more than a move,
// so enough are kept for a whole day's life: at about 20 KB each, 5 MB of the server's memory
// at most.
//
// The pointer is taken by an input-only window over the pointer area, just above the picture; its
// events (XInput 2) are handed to Qt as the overlay window's, at the overlay's coordinates of the
// same screen point, so the views handle them as their own.
//
// Both windows are unmapped while the overlay is (minimised, or on another desktop): what the
// owner shows meanwhile is only noted, and shown when the overlay is mapped again.
class X11FloatingPicture : public FloatingPicture {
    Q_OBJECT

public:
    static constexpr std::size_t kMaxKept = 256;

    explicit X11FloatingPicture(X11FloatingPictures &source);
    ~X11FloatingPicture() override;

    bool active() const override;
    bool blends() const override;
    bool pointerOver() const override { return m_inside || m_held; }
    void show(std::uint64_t key, const QImage &picture, QPoint topLeft) override;
    bool showKept(std::uint64_t key, QPoint topLeft) override;
    void setPointerArea(QRect area) override;
    void hide() override;
    void setGrabbing(bool grabbing) override;

private:
    friend class X11FloatingPictures;

    struct Kept {
        xcb_pixmap_t pixmap = XCB_PIXMAP_NONE;
        QPoint offset; // of the pixmap's top-left corner in the picture shown
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        std::vector<xcb_rectangle_t> opaque;
        std::uint64_t lastShown = 0;
    };

    // What the owner last asked to show, and where.
    struct Request {
        std::uint64_t key = 0;
        QPoint topLeft;
    };

    void createWindows();
    // Lets go of the windows and every kept picture: they are made anew for another depth.
    void discard();
    void raise();
    void present(std::uint64_t key, Kept &kept, QPoint topLeft);
    void unmap();
    // The overlay went away, or came back.
    void conceal();
    void reveal();
    void dropOldest();
    void setPointer(bool inside, bool held);
    xcb_cursor_t cursor() const;

    X11FloatingPictures &m_source;
    xcb_window_t m_xWindow = XCB_WINDOW_NONE;
    // Input-only, over the pointer area; the picture's window lets the pointer through.
    xcb_window_t m_inputWindow = XCB_WINDOW_NONE;
    QRect m_pointerArea;
    QRect m_inputAt; // on the screen, as last placed; empty before

    std::unordered_map<std::uint64_t, Kept> m_kept;
    std::uint64_t m_showCount = 0;
    std::optional<std::uint64_t> m_shownKey;
    // Set from the first show to the next hide, also while the overlay is away.
    std::optional<Request> m_request;
    QPoint m_placedAt; // on the screen
    bool m_mapped = false;
    bool m_grabbing = false;
    bool m_inside = false;
    bool m_held = false;
};

// FloatingPictures on X11, with or without a compositing manager. It holds what the pictures share:
// the connection, the two kinds of window they can be (see X11FloatingPicture), the overlay's place
// on the screen, the cursors, and the one event filter that hands each picture its pointer events
// and raises them all when the overlay is restacked. When a compositing manager starts or stops,
// every picture lets go of its windows and asks to be shown again in the other kind.
class X11FloatingPictures : public FloatingPictures, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    X11FloatingPictures(QQuickWindow &overlay, OverlayShape &shape, QObject *parent = nullptr);
    ~X11FloatingPictures() override;

    bool active() const override;
    // A compositing manager runs and the screen has a 32-bit visual with alpha.
    bool blends() const;
    std::unique_ptr<FloatingPicture> create() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    friend class X11FloatingPicture;

    // How a picture's window and pixmaps are made.
    struct WindowKind {
        std::uint8_t depth = 0;
        xcb_visualid_t visual = 0;
        // None for the screen's own kind, which takes the root's.
        xcb_colormap_t colormap = XCB_NONE;
        // For uploads into pixmaps of this depth; made with the first picture.
        xcb_gcontext_t gc = XCB_NONE;
    };

    const WindowKind &windowKind() const { return blends() ? m_blended : m_opaque; }
    void findBlendedKind();
    void followCompositing();
    // Made with the first picture's windows, when the overlay exists.
    void prepare();
    void watchOverlayTopLevel();
    void readOverlayOrigin();
    void followOverlayMapping();
    void raiseAll();
    void flushSoon();
    void flushPending();
    bool handlePointer(xcb_ge_generic_event_t *event);

    QQuickWindow &m_overlay;
    OverlayShape &m_shape;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    WindowKind m_opaque;
    // Depth 0 where the screen has no 32-bit visual with alpha.
    WindowKind m_blended;
    std::uint8_t m_inputOpcode = 0;
    bool m_prepared = false;
    // The overlay is viewable: mapped, in a mapped frame.
    bool m_overlayShown = false;
    bool m_flushPending = false;
    xcb_cursor_t m_openHand = XCB_NONE;
    xcb_cursor_t m_closedHand = XCB_NONE;
    // The overlay's frame (or the overlay itself), whose restacking raises the pictures again.
    xcb_window_t m_overlayTopLevel = XCB_WINDOW_NONE;
    // The overlay's top-left corner on the screen, device pixels.
    QPoint m_overlayOrigin;
    // In the order they were made, which is the order they are stacked in.
    std::vector<X11FloatingPicture *> m_pictures;
};

} // namespace bk
