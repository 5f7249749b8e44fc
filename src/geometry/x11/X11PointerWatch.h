#pragma once

#include "PointerWatch.h"

#include <QAbstractNativeEventFilter>
#include <xcb/xcb.h>

namespace bk {

// The pointer watch on X11: asks the server for XInput 2 raw motion events of the master pointer
// on the root window, which arrive whatever window the pointer is over and whoever grabbed it, and
// only while a request is pending, so a moving pointer costs nothing once the report is made. Uses
// Qt's own connection; its events reach us through a native event filter on the UI thread. Qt
// selects its own XInput events on the root for all devices, so this selection (master devices
// only) is a separate one and leaves Qt's alone. Without XInput 2 it never reports, and a caller
// that depends on it must not rely on it: `available()` says so.
class X11PointerWatch : public PointerWatch, public QAbstractNativeEventFilter {
public:
    X11PointerWatch();
    ~X11PointerWatch() override;

    bool available() const { return m_connection != nullptr; }

    void notifyNextMove(std::function<void()> moved) override;
    void cancel() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void select(bool on);

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    std::uint8_t m_opcode = 0;
    bool m_selected = false;
    std::function<void()> m_moved;
};

} // namespace bk
