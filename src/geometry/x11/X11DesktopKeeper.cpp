/*
 * Two event filters share one remembered desktop number: the native filter refreshes it from the
 * server when the property gets a new value, and the object filter writes it back at the overlay's
 * show event. Until a valid value has been read, showing the overlay writes nothing.
 */
#include "X11DesktopKeeper.h"

#include "X11Connection.h"
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

namespace bk {

using namespace x11;

// Off X11 the connection stays null and no filter is installed, which the destructor checks. On
// X11 the overlay must outlive this object, since the destructor still calls it.
X11DesktopKeeper::X11DesktopKeeper(QWindow &overlay, QObject *parent) : QObject(parent), m_overlay(overlay)
{
    xcb_connection_t *c = qtConnection();
    if (!c)
        return;
    m_connection = c;
    m_desktopAtom = atoms(c)[Atom::WmDesktop];
    QCoreApplication::instance()->installNativeEventFilter(this);
    overlay.installEventFilter(this);
}

X11DesktopKeeper::~X11DesktopKeeper()
{
    if (!m_connection)
        return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    m_overlay.removeEventFilter(this);
}

bool X11DesktopKeeper::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client, so it is masked off before comparing.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    // The window manager deletes the property when the overlay is withdrawn: the last desktop
    // it named is the one to keep.
    if (property->window == xcb_window_t(m_overlay.winId()) && property->atom == m_desktopAtom &&
        property->state == XCB_PROPERTY_NEW_VALUE)
        readDesktop();
    // Qt still gets the event; this filter only listens.
    return false;
}

void X11DesktopKeeper::readDesktop()
{
    const auto reply = takeReply(xcb_get_property_reply, m_connection,
                                 xcb_get_property(m_connection, 0, xcb_window_t(m_overlay.winId()),
                                                  m_desktopAtom, XCB_ATOM_CARDINAL, 0, 1));
    // One 32-bit item is 4 bytes. A failed read or another type or size leaves the earlier desktop
    // in place.
    if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 &&
        xcb_get_property_value_length(reply.get()) == 4)
        m_desktop = *static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
}

bool X11DesktopKeeper::eventFilter(QObject *watched, QEvent *event)
{
    // Sent before Qt maps the window: the request goes ahead of the map on the same connection.
    if (watched == &m_overlay && event->type() == QEvent::Show && m_desktop) {
        // Written back unchanged. The server reports this write as a new value too, so the filter
        // just reads the same number again.
        const std::uint32_t desktop = *m_desktop;
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, xcb_window_t(m_overlay.winId()),
                            m_desktopAtom, XCB_ATOM_CARDINAL, 32, 1, &desktop);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace bk
