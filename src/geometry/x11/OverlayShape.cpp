#include "OverlayShape.h"

#include "HitTest.h"
#include "X11Connection.h"
#include "X11InputShape.h"
#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <xcb/shape.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

namespace bk {

using namespace x11;

namespace {

xcb_atom_t internAtom(xcb_connection_t *c, const QByteArray &name)
{
    const auto reply = takeReply(xcb_intern_atom_reply, c,
                                 xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.constData()));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// `region` in device pixels, cut to `bounds`.
QRegion toDevicePixels(const QRegion &region, qreal ratio, const QRect &bounds)
{
    if (ratio == 1)
        return region & bounds;
    QRegion scaled;
    for (const QRect &rect : region)
        scaled += QRectF(rect.x() * ratio, rect.y() * ratio, rect.width() * ratio, rect.height() * ratio)
                      .toAlignedRect();
    return scaled & bounds;
}

} // namespace

OverlayShape::OverlayShape(QQuickWindow &window, QObject *parent) : QObject(parent), m_window(window)
{
    xcb_connection_t *c = qtConnection();
    if (!c)
        return;
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(c, &xcb_shape_id);
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!shape || !shape->present || !xfixes || !xfixes->present)
        return;
    // XFixes answers a client only after it has said which version it speaks.
    xcb_discard_reply(
        c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION).sequence);

    m_selection = internAtom(c, QByteArray("_NET_WM_CM_S") + QByteArray::number(defaultScreenNumber()));
    if (m_selection == XCB_ATOM_NONE)
        return;

    m_connection = c;
    m_xWindow = xcb_window_t(window.winId());
    m_selectionNotify = std::uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    if (const xcb_query_extension_reply_t *input = xcb_get_extension_data(c, &xcb_input_id);
        input && input->present)
        m_inputOpcode = input->major_opcode;
    xcb_xfixes_select_selection_input(c, m_xWindow, m_selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    QCoreApplication::instance()->installNativeEventFilter(this);
    connect(&window, &QQuickWindow::afterAnimating, this, [this] {
        if (!m_compositing)
            reshape();
        followViews();
    });
    // Minimised, the overlay shows nothing, and nothing of ours may take the pointer either.
    connect(&window, &QWindow::visibilityChanged, this, [this] {
        updateCatcher();
        xcb_flush(m_connection);
    });
    connect(&window, &QQuickWindow::frameSwapped, this, [this] {
        // Marks the end of the requests that drew the frame whose shape was just sent; see
        // takeExpose.
        if (m_shapeSequence && !m_drawnSequence)
            m_drawnSequence = xcb_no_operation(m_connection).sequence;
    });
    readCompositor();
}

OverlayShape::~OverlayShape()
{
    if (!m_connection)
        return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    if (m_catcher != XCB_WINDOW_NONE) {
        xcb_destroy_window(m_connection, m_catcher);
        xcb_flush(m_connection);
    }
}

void OverlayShape::setIgnoreCursor(bool ignore)
{
    if (!m_connection) {
        x11::setIgnoresCursor(m_window, ignore);
        return;
    }
    setInput(ignore ? Input::Nothing : Input::Everything);
}

void OverlayShape::setTakesAllInput(bool all)
{
    if (m_connection)
        setInput(all ? Input::Everything : Input::Views);
}

void OverlayShape::setInput(Input input)
{
    m_input = input;
    followViews();
    xcb_flush(m_connection);
}

std::optional<QRegion> OverlayShape::wantedInput() const
{
    switch (m_input) {
    case Input::Everything:
        return std::nullopt;
    case Input::Views:
        return m_views;
    case Input::Nothing:
        break;
    }
    return QRegion();
}

void OverlayShape::followViews()
{
    if (m_input == Input::Views) {
        const qreal ratio = m_window.devicePixelRatio();
        const QRect bounds(QPoint(0, 0), (QSizeF(m_window.size()) * ratio).toSize());
        m_views = toDevicePixels(interactiveRegion(m_window.contentItem()), ratio, bounds);
    }
    if (const std::optional<QRegion> wanted = wantedInput(); wanted != m_inputSent) {
        setInputShape(m_connection, m_xWindow, wanted);
        m_inputSent = wanted;
    }
    updateCatcher();
}

bool OverlayShape::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
        forwardFromCatcher(reinterpret_cast<xcb_ge_generic_event_t *>(event));
        return false;
    }
    if ((event->response_type & 0x7f) == XCB_EXPOSE)
        return takeExpose(*reinterpret_cast<const xcb_expose_event_t *>(event));
    // A window manager that takes the overlay into its frame reads the overlay's bounding shape
    // then, but not its input shape (openbox): one set before that would stay the overlay's own,
    // and the frame would take every click. Sent again once the frame holds the overlay, it is
    // copied to the frame too.
    if ((event->response_type & 0x7f) == XCB_REPARENT_NOTIFY &&
        reinterpret_cast<const xcb_reparent_notify_event_t *>(event)->window == m_xWindow) {
        resendInputShape();
        xcb_flush(m_connection);
        return false;
    }
    if ((event->response_type & 0x7f) != m_selectionNotify)
        return false;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    if (notify->window != m_xWindow || notify->selection != m_selection)
        return false;
    // The owner given with a close or destroy notification is the old one, so ask again.
    readCompositor();
    return true;
}

void OverlayShape::forwardFromCatcher(xcb_ge_generic_event_t *event)
{
    if (m_catcher == XCB_WINDOW_NONE || event->extension != m_inputOpcode)
        return;
    if (event->event_type != XCB_INPUT_BUTTON_PRESS && event->event_type != XCB_INPUT_BUTTON_RELEASE &&
        event->event_type != XCB_INPUT_MOTION)
        return;
    // Pointer events of XInput 2 share one layout. The catcher lies exactly under the overlay, so
    // its coordinates are the overlay's: only the window they are for changes, and Qt then
    // handles them as the overlay's own.
    auto *pointer = reinterpret_cast<xcb_input_button_press_event_t *>(event);
    if (pointer->event != m_catcher)
        return;
    pointer->event = m_xWindow;
    // A press makes the catcher the grab window until the release; hiding it meanwhile would end
    // the grab (a drag that began beside the painted cells would stop dead), so it stays.
    // A move with no button down also ends the hold, should the release have gone elsewhere.
    const std::uint32_t *buttons = xcb_input_button_press_button_mask(pointer);
    const bool anyDown =
        std::any_of(buttons, buttons + pointer->buttons_len, [](std::uint32_t m) { return m != 0; });
    if (event->event_type == XCB_INPUT_BUTTON_PRESS) {
        m_catcherHeld = true;
    } else if (m_catcherHeld && (event->event_type == XCB_INPUT_BUTTON_RELEASE || !anyDown)) {
        m_catcherHeld = false;
        updateCatcher();
    }
}

// Growing the shape uncovers parts of the window, and X reports them as exposed. Qt answers every
// exposure by drawing the frame again and sending the whole window, which doubled the cost of a
// moving pet. Where the frame that sent the shape has drawn the uncovered part anew (an outlined
// item moved or changed its picture there), the report is dropped. Only reports stamped between
// that shape request and the end of the frame's drawing are considered: a part uncovered later,
// say by a window above the overlay moving away, is always drawn again.
bool OverlayShape::takeExpose(const xcb_expose_event_t &expose)
{
    if (expose.window != m_xWindow)
        return false;
    bool redrawn = false;
    if (m_sent && m_shapeSequence && m_drawnSequence) {
        const auto sinceShape = std::uint16_t(expose.sequence - std::uint16_t(*m_shapeSequence));
        const auto frameLength =
            std::uint16_t(std::uint16_t(*m_drawnSequence) - std::uint16_t(*m_shapeSequence));
        const QRegion area(expose.x, expose.y, expose.width, expose.height);
        // X may report the bounding box of a ragged area; only what lies in the shape shows.
        redrawn = sinceShape <= frameLength && ((area & *m_sent) - m_redrawn).isEmpty();
    }
    // Qt gathers a series of reports until the last one (count 0): once one of a series went to
    // Qt, its last one goes too.
    const bool take = redrawn && !(expose.count == 0 && m_exposeSeriesPassed);
    m_exposeSeriesPassed = expose.count != 0 && (m_exposeSeriesPassed || !take);
    return take;
}

void OverlayShape::readCompositor()
{
    const auto owner = takeReply(xcb_get_selection_owner_reply, m_connection,
                                 xcb_get_selection_owner(m_connection, m_selection));
    setCompositing(owner && owner->owner != XCB_WINDOW_NONE);
}

void OverlayShape::setCompositing(bool compositing)
{
    const bool changed = compositing != m_compositing;
    m_compositing = compositing;
    if (compositing)
        unshape();
    else
        reshape();
    if (changed)
        emit compositingChanged(compositing);
}

void OverlayShape::reshape()
{
    m_region.update(m_window.contentItem(), QRectF(QPointF(0, 0), m_window.size()),
                    m_window.devicePixelRatio());
    const QRegion &region = m_region.region();
    if (m_sent && *m_sent == region)
        return;
    const std::vector<xcb_rectangle_t> rectangles = rectanglesOf(region);
    // No rectangles at all is a valid shape too: nothing drawn, nothing shown. A region's
    // rectangles come in bands, top to bottom and left to right within each, which is what X
    // calls y-x banded; said so, the server takes them as they are instead of sorting and merging
    // them again (hundreds a frame while a campfire burns).
    m_shapeSequence = xcb_shape_rectangles(m_connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                                           XCB_CLIP_ORDERING_YX_BANDED, m_xWindow, 0, 0,
                                           std::uint32_t(rectangles.size()), rectangles.data())
                          .sequence;
    m_drawnSequence.reset();
    m_redrawn = m_region.redrawn();
    const bool wasShaped = m_sent.has_value();
    m_sent = region;
    if (!wasShaped) {
        resendInputShape();
        updateCatcher();
    }
    // No flush: the frame being drawn flushes the connection when it shows its picture, so the
    // new shape and the new picture reach the server together.
}

// A window manager gives the frame around the overlay the overlay's shapes, and some (openbox)
// give it the whole of its input shape back when the bounding shape is taken away or set anew,
// until the input shape changes again. Sent again unchanged, it is copied again, and clicks beside
// the views pass through the frame too.
void OverlayShape::resendInputShape()
{
    if (m_inputSent)
        setInputShape(m_connection, m_xWindow, m_inputSent);
}

void OverlayShape::unshape()
{
    if (!m_sent)
        return;
    xcb_shape_mask(m_connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, m_xWindow, 0, 0, XCB_PIXMAP_NONE);
    m_sent.reset();
    m_shapeSequence.reset();
    resendInputShape();
    updateCatcher();
    xcb_flush(m_connection);
}

void OverlayShape::updateCatcher()
{
    // Only while the overlay takes everything. Kept under the views alone, it would lose its place
    // right below the overlay to the next window raised, and the clicks beside the views to it;
    // the views are drawn where they take the pointer anyway (and the pet's body, in a window of
    // its own, has an input window over its whole box).
    const bool overlayShown = m_window.isVisible() && m_window.visibility() != QWindow::Minimized;
    const bool wanted = m_sent.has_value() && overlayShown && (m_input == Input::Everything || m_catcherHeld);
    if (wanted == m_catcherMapped)
        return;
    if (wanted)
        showCatcher();
    else
        xcb_unmap_window(m_connection, m_catcher);
    m_catcherMapped = wanted;
    xcb_flush(m_connection);
}

void OverlayShape::showCatcher()
{
    xcb_connection_t *c = m_connection;
    const xcb_window_t root = defaultRoot(c);
    if (m_catcher == XCB_WINDOW_NONE) {
        m_catcher = xcb_generate_id(c);
        // Override-redirect: no window manager frames, moves or stacks it. Not propagating its
        // clicks keeps them from the root window, where the window manager would open its menu.
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                               XCB_EVENT_MASK_POINTER_MOTION};
        xcb_create_window(c, 0, m_catcher, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_DONT_PROPAGATE, values);
        // Its pointer events are handed to Qt as the overlay's (see forwardFromCatcher), so a
        // press beside the pet's painted cells but inside its box still reaches the pet.
        if (m_inputOpcode != 0) {
            struct {
                xcb_input_event_mask_t head;
                std::uint32_t bits;
            } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                   XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE |
                       XCB_INPUT_XI_EVENT_MASK_MOTION};
            xcb_input_xi_select_events(c, m_catcher, 1, &mask.head);
        }
    }
    // The overlay's own top-level window (a window manager may have put it in a frame) is the
    // sibling to stack right below; its place on the screen is the catcher's.
    const xcb_window_t topLevel = topLevelOf(c, m_xWindow);
    const auto origin =
        takeReply(xcb_translate_coordinates_reply, c, xcb_translate_coordinates(c, m_xWindow, root, 0, 0));
    const auto geometry = takeReply(xcb_get_geometry_reply, c, xcb_get_geometry(c, m_xWindow));
    if (origin && geometry) {
        const std::uint32_t values[] = {std::uint32_t(origin->dst_x),
                                        std::uint32_t(origin->dst_y),
                                        geometry->width,
                                        geometry->height,
                                        topLevel,
                                        XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, m_catcher,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_SIBLING |
                                 XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
    }
    xcb_map_window(c, m_catcher);
}

} // namespace bk
