#pragma once

#include <QObject>
#include <QRect>
#include <optional>

namespace bk {

// What the desktop's active window does, as far as the companion cares: whether it is full screen
// and where, so the companion can step aside while the user watches or presents something, and
// who had the keyboard before the overlay took it, so the keyboard can go back there when the
// companion is done with it. A platform offers it where it follows the active window by the
// window system's events; without it the companion always shows and leaves the keyboard to the
// window manager.
class ActiveWindowWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The frame of the active window in desktop points while that window is full screen and
    // shown; none while no window is active, or the active one is not full screen. A change is
    // told by fullScreenFrameChanged.
    virtual std::optional<QRect> fullScreenFrame() const = 0;

    // Asks for the keyboard to go back to the window that was active before the overlay became
    // active; it goes only if the overlay is still the active window and that window is still
    // there to take it. Returns at once; the answer, if any, comes from the window manager.
    virtual void giveKeyboardBack() = 0;

signals:
    void fullScreenFrameChanged();
};

} // namespace bk
