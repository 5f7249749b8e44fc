#include "X11ActiveWindowWatch.h"

#include "X11Connection.h"
#include "geometry/DesktopLayout.h"
#include <QSocketNotifier>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

namespace bk {

using namespace x11;

namespace {

constexpr const char *AtomNames[] = {"_NET_ACTIVE_WINDOW", "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN",
                                     "_NET_WM_STATE_HIDDEN", "_BURROWKIN_TIME_STAMP"};
constexpr std::uint32_t ActiveEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr std::uint32_t FrameEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr std::uint32_t StateItems = 64;
// EWMH: the request comes from a pager or a task bar, that is from the user.
constexpr std::uint32_t SourcePager = 2;

// A rectangle in X's pixels in desktop points, as every frame reaches the UI.
QRect toPoints(const QRect &native)
{
    return DesktopLayout::current().toPoints(QRectF(native)).toAlignedRect();
}

} // namespace

X11ActiveWindowWatch::X11ActiveWindowWatch(QWindow &overlay, QObject *parent) : ActiveWindowWatch(parent)
{
    xcb_connection_t *qt = qtConnection();
    if (!qt || xcb_connection_has_error(qt))
        return;
    const xcb_window_t own = xcb_window_t(overlay.winId() & 0xFFFFFFFFu);
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) || !reachesSameDisplay(qt, c, own)) {
        xcb_disconnect(c);
        return;
    }
    m_connection = c;
    m_overlay = own;
    m_root = defaultRoot(c);

    xcb_intern_atom_cookie_t cookies[NameCount];
    for (int i = 0; i < NameCount; ++i)
        cookies[i] = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(AtomNames[i])), AtomNames[i]);
    for (int i = 0; i < NameCount; ++i) {
        const auto reply = takeReply(xcb_intern_atom_reply, c, cookies[i]);
        m_atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    m_stampWindow = xcb_generate_id(c);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_stampWindow, m_root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    select(m_root, XCB_EVENT_MASK_PROPERTY_CHANGE);

    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11ActiveWindowWatch::drain);
    refresh();
    drain();
}

X11ActiveWindowWatch::~X11ActiveWindowWatch()
{
    m_notifier.reset();
    // The server drops our window and every selection of ours with the connection.
    if (m_connection)
        xcb_disconnect(m_connection);
}

void X11ActiveWindowWatch::giveKeyboardBack()
{
    if (!m_connection)
        return;
    // The notification of this empty change carries the server's time; the rest follows there.
    m_handOverAsked = true;
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_stampWindow, m_atoms[TimeStamp],
                        XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(m_connection);
}

// Every event that has come is taken at once; one reading of the active window answers all of
// them. Reading may bring further events in, so this goes on until none came.
void X11ActiveWindowWatch::drain()
{
    bool again = true;
    while (again && m_connection) {
        bool changed = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            changed = concernsActive(*event) || changed;
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection)) {
            dropConnection();
            return;
        }
        again = changed || m_stamp;
        if (changed)
            refresh();
        if (m_stamp)
            handOver(*std::exchange(m_stamp, std::nullopt));
    }
    if (m_connection)
        xcb_flush(m_connection);
}

bool X11ActiveWindowWatch::concernsActive(const xcb_generic_event_t &event)
{
    xcb_window_t window = XCB_WINDOW_NONE;
    switch (event.response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto &property = reinterpret_cast<const xcb_property_notify_event_t &>(event);
        if (property.window == m_stampWindow && property.atom == m_atoms[TimeStamp]) {
            if (m_handOverAsked)
                m_stamp = property.time;
            return false;
        }
        return (property.window == m_root && property.atom == m_atoms[ActiveWindow]) ||
               (property.window == m_active && property.atom == m_atoms[WmState]);
    }
    case XCB_CONFIGURE_NOTIFY:
        window = reinterpret_cast<const xcb_configure_notify_event_t &>(event).window;
        break;
    case XCB_MAP_NOTIFY:
        window = reinterpret_cast<const xcb_map_notify_event_t &>(event).window;
        break;
    case XCB_UNMAP_NOTIFY:
        window = reinterpret_cast<const xcb_unmap_notify_event_t &>(event).window;
        break;
    case XCB_DESTROY_NOTIFY:
        window = reinterpret_cast<const xcb_destroy_notify_event_t &>(event).window;
        break;
    case XCB_REPARENT_NOTIFY:
        window = reinterpret_cast<const xcb_reparent_notify_event_t &>(event).window;
        break;
    default:
        // Among them the errors of requests about windows that had gone meanwhile.
        return false;
    }
    return window != XCB_WINDOW_NONE && (window == m_active || window == m_activeFrame);
}

void X11ActiveWindowWatch::refresh()
{
    follow(readActive());
    const std::optional<QRect> frame = readFullScreenFrame();
    if (frame == m_fullScreen)
        return;
    m_fullScreen = frame;
    emit fullScreenFrameChanged();
}

// Events are selected on the active window (its state, map state and parent) and dropped again
// from the one before. The overlay is never followed: it is never full screen, and it is not the
// window the keyboard goes back to.
void X11ActiveWindowWatch::follow(xcb_window_t active)
{
    if (active == m_active)
        return;
    if (m_activeFrame != XCB_WINDOW_NONE && m_activeFrame != m_active)
        select(m_activeFrame, XCB_EVENT_MASK_NO_EVENT);
    if (m_active != XCB_WINDOW_NONE && m_active != m_overlay)
        select(m_active, XCB_EVENT_MASK_NO_EVENT);
    m_active = active;
    m_activeFrame = XCB_WINDOW_NONE;
    if (active == XCB_WINDOW_NONE || active == m_overlay)
        return;
    select(active, ActiveEvents);
    m_lastOther = active;
}

void X11ActiveWindowWatch::select(xcb_window_t window, std::uint32_t mask)
{
    xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
}

xcb_window_t X11ActiveWindowWatch::readActive()
{
    const auto reply =
        takeReply(xcb_get_property_reply, m_connection,
                  xcb_get_property(m_connection, 0, m_root, m_atoms[ActiveWindow], XCB_ATOM_WINDOW, 0, 1));
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
}

std::optional<QRect> X11ActiveWindowWatch::readFullScreenFrame()
{
    if (m_active == XCB_WINDOW_NONE || m_active == m_overlay)
        return std::nullopt;
    xcb_connection_t *c = m_connection;
    // The window manager may put the window into a frame of its own, or into another, at any time.
    const xcb_window_t frame = topLevelOf(c, m_active);
    if (frame != m_activeFrame) {
        if (m_activeFrame != XCB_WINDOW_NONE && m_activeFrame != m_active)
            select(m_activeFrame, XCB_EVENT_MASK_NO_EVENT);
        m_activeFrame = frame;
        if (frame != m_active)
            select(frame, FrameEvents);
    }
    const auto stateCookie = xcb_get_property(c, 0, m_active, m_atoms[WmState], XCB_ATOM_ATOM, 0, StateItems);
    const auto attributesCookie = xcb_get_window_attributes(c, m_active);
    const auto geometryCookie = xcb_get_geometry(c, frame);
    const auto state = takeReply(xcb_get_property_reply, c, stateCookie);
    const auto attributes = takeReply(xcb_get_window_attributes_reply, c, attributesCookie);
    const auto geometry = takeReply(xcb_get_geometry_reply, c, geometryCookie);
    // A window that has gone, or is not on the screen (minimised, on another desktop), is no full
    // screen of anything.
    if (!state || !attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;
    if (state->type != XCB_ATOM_ATOM || state->format != 32)
        return std::nullopt;
    const std::span<const xcb_atom_t> states(
        static_cast<const xcb_atom_t *>(xcb_get_property_value(state.get())),
        std::size_t(xcb_get_property_value_length(state.get())) / 4);
    const auto has = [&states](xcb_atom_t atom) {
        return std::find(states.begin(), states.end(), atom) != states.end();
    };
    if (!has(m_atoms[StateFullScreen]) || has(m_atoms[StateHidden]))
        return std::nullopt;
    // The frame is a child of the root: its place is on the screen.
    const int border = 2 * geometry->border_width;
    return toPoints(QRect(geometry->x, geometry->y, geometry->width + border, geometry->height + border));
}

void X11ActiveWindowWatch::handOver(xcb_timestamp_t time)
{
    if (!std::exchange(m_handOverAsked, false))
        return;
    const xcb_window_t target = m_lastOther;
    // The user may have gone elsewhere meanwhile; that choice stands.
    if (target == XCB_WINDOW_NONE || readActive() != m_overlay)
        return;
    const auto attributes = takeReply(xcb_get_window_attributes_reply, m_connection,
                                      xcb_get_window_attributes(m_connection, target));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return;
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = target;
    message.type = m_atoms[ActiveWindow];
    message.data.data32[0] = SourcePager;
    message.data.data32[1] = time;
    message.data.data32[2] = m_overlay;
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(m_connection);
}

// The X server went away under the connection; Qt's own ends the program soon after.
void X11ActiveWindowWatch::dropConnection()
{
    m_notifier.reset();
    xcb_disconnect(m_connection);
    m_connection = nullptr;
    if (m_fullScreen) {
        m_fullScreen.reset();
        emit fullScreenFrameChanged();
    }
}

} // namespace bk
