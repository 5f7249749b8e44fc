#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <memory>

namespace bk {

// A small picture shown in a window of its own above the overlay, which the window system moves
// without anything being drawn again. For a picture that moves or changes on its own (the walking
// pet, the letters over a sleeping one) this is far cheaper than drawing the full-screen overlay
// again each time: without a compositing manager the overlay would be cut anew at every step, and
// with one the compositor would blend the whole area it redraws. Pictures are kept by key in the
// window system: a picture seen before is shown again by its key alone.
//
// A picture shows only while the overlay does: a minimised overlay takes its pictures along, and
// brings back, when restored, the one last shown at the place last given.
//
// The pointer is taken over a rectangle of its own (a view's box, which takes presses beside the
// painted pixels too), not over the picture's pixels: its events reach the overlay as its own, at
// the same place. A view that shows itself this way keeps its pointer areas where that rectangle
// is while the pointer is over it or a button is held.
class FloatingPicture : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether pictures given here are shown. While not, the view draws itself in the overlay.
    virtual bool active() const = 0;
    // Whether a picture's pixels are blended with what lies below by their alpha, as the overlay's
    // are (a compositing manager runs). Otherwise every pixel that is not wholly transparent shows
    // as if it were opaque. A change of either is told by activeChanged, after which every kept
    // picture is gone.
    virtual bool blends() const = 0;
    // The pointer is over the pointer area, or a press on it is still held.
    virtual bool pointerOver() const = 0;

    // Shows `picture` (device pixels) with its top-left corner at `topLeft`, in the desktop's
    // device pixels (desktop points times the overlay's device pixel ratio), wherever the overlay
    // itself lies; it is kept under `key`. Its transparent pixels show what lies below; the
    // others show as blends() says.
    virtual void show(std::uint64_t key, const QImage &picture, QPoint topLeft) = 0;
    // Shows the kept picture with this key at `topLeft`; false when it is no longer kept.
    virtual bool showKept(std::uint64_t key, QPoint topLeft) = 0;
    // Where the pointer is taken while the picture shows, in the desktop's device pixels.
    virtual void setPointerArea(QRect area) = 0;
    virtual void hide() = 0;
    // The pointer's shape over the picture: an open hand, or a closed one while dragging.
    virtual void setGrabbing(bool grabbing) = 0;

signals:
    void activeChanged();
    void pointerOverChanged();
};

// Where the platform offers them, the floating pictures: one per moving part of a view. They are
// all active or all not.
class FloatingPictures : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("FloatingPictures is a platform service")
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    using QObject::QObject;

    virtual bool active() const = 0;
    // A new picture, hidden until it is first shown. It must go before this service.
    virtual std::unique_ptr<FloatingPicture> create() = 0;

signals:
    void activeChanged();
};

} // namespace bk
