/*
 * Reads the window's current WM_CLASS from the server, keeps its first string and writes the
 * property back whole with the new second string.
 */
#include "X11WindowClass.h"

#include "X11Connection.h"
#include <QCoreApplication>
#include <QWindow>

namespace bk::x11 {

bool setWindowClass(QWindow &window, const QByteArray &windowClass)
{
    xcb_connection_t *connection = qtConnection();
    if (!connection || windowClass.isEmpty())
        return false;
    const auto id = xcb_window_t(window.winId());

    // WM_CLASS is two NUL-terminated strings, instance then class.
    const auto current =
        takeReply(xcb_get_property_reply, connection,
                  xcb_get_property(connection, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
    QByteArray instance;
    // A missing property comes back as a reply with format 0, so it also ends in the
    // application-name fallback.
    if (current && current->format == 8) {
        const QByteArray value(static_cast<const char *>(xcb_get_property_value(current.get())),
                               xcb_get_property_value_length(current.get()));
        instance = value.left(value.indexOf('\0'));
    }
    if (instance.isEmpty())
        instance = QCoreApplication::applicationName().toLocal8Bit();

    // The size sent counts both NULs: instance "app" with class "Org" makes 8 bytes.
    const QByteArray value = instance + '\0' + windowClass + '\0';
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        std::uint32_t(value.size()), value.constData());
    // xcb only buffers the unchecked request; true means it was sent, not that the server accepted
    // it.
    xcb_flush(connection);
    return true;
}

} // namespace bk::x11
