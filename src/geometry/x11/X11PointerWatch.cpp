#include "X11PointerWatch.h"

#include "X11Connection.h"
#include <QCoreApplication>
#include <xcb/xinput.h>

namespace bk {

X11PointerWatch::X11PointerWatch()
{
    xcb_connection_t *c = x11::qtConnection();
    if (!c || !QCoreApplication::instance())
        return;
    const xcb_query_extension_reply_t *input = xcb_get_extension_data(c, &xcb_input_id);
    if (!input || !input->present)
        return;
    // No version query of our own: the server keeps the first one a client makes, and Qt's xcb
    // layer has made it (2.2 or later, which has raw events of master devices) on this connection.
    m_connection = c;
    m_root = x11::defaultRoot(c);
    m_opcode = input->major_opcode;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11PointerWatch::~X11PointerWatch()
{
    if (!m_connection)
        return;
    select(false);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void X11PointerWatch::notifyNextMove(std::function<void()> moved)
{
    m_moved = std::move(moved);
    select(true);
}

void X11PointerWatch::cancel()
{
    m_moved = nullptr;
    select(false);
}

void X11PointerWatch::select(bool on)
{
    if (!m_connection || on == m_selected)
        return;
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, on ? std::uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_MOTION) : 0u};
    xcb_input_xi_select_events(m_connection, m_root, 1, &mask.head);
    xcb_flush(m_connection);
    m_selected = on;
}

bool X11PointerWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
        return false;
    const auto *generic = static_cast<const xcb_ge_generic_event_t *>(message);
    if (generic->extension != m_opcode || generic->event_type != XCB_INPUT_RAW_MOTION)
        return false;
    // Later events of the same burst may still be queued after the selection ended: only the
    // first one reports.
    if (m_selected) {
        select(false);
        if (auto moved = std::exchange(m_moved, nullptr))
            moved();
    }
    return true;
}

} // namespace bk
