#include "X11FloatingPicture.h"

#include "DrawnShape.h"
#include "OverlayShape.h"
#include "X11Connection.h"
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QQuickWindow>
#include <algorithm>
#include <initializer_list>
#include <xcb/shape.h>
#include <xcb/xcb_cursor.h>
#include <xcb/xinput.h>

namespace bk {

using namespace x11;

namespace {

// Whether the server takes a 32-bit little-endian picture as it is for windows of this depth.
bool takesImagesAsIs(xcb_connection_t *c, std::uint8_t depth)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || (depth != 24 && depth != 32))
        return false;
    xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup);
    for (; it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == depth)
            return it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
    }
    return false;
}

// The first of `names` that the user's cursor theme has, or that X's core cursor font has.
xcb_cursor_t themeCursor(xcb_cursor_context_t *context, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (const xcb_cursor_t cursor = xcb_cursor_load_cursor(context, name); cursor != XCB_NONE)
            return cursor;
    }
    return XCB_NONE;
}

} // namespace

X11FloatingPictures::X11FloatingPictures(QQuickWindow &overlay, OverlayShape &shape, QObject *parent)
    : FloatingPictures(parent), m_overlay(overlay), m_shape(shape)
{
    xcb_connection_t *c = qtConnection();
    if (!c)
        return;
    const xcb_query_extension_reply_t *input = xcb_get_extension_data(c, &xcb_input_id);
    const xcb_query_extension_reply_t *shapeExtension = xcb_get_extension_data(c, &xcb_shape_id);
    const xcb_screen_t *screen = defaultScreen(c);
    // Without XInput 2 the pictures could not take the pointer; the overlay then draws everything.
    if (!input || !input->present || !shapeExtension || !shapeExtension->present || !screen ||
        !takesImagesAsIs(c, screen->root_depth))
        return;
    m_connection = c;
    m_inputOpcode = input->major_opcode;
    m_root = screen->root;
    m_opaque.depth = screen->root_depth;
    m_opaque.visual = screen->root_visual;
    findBlendedKind();
    QCoreApplication::instance()->installNativeEventFilter(this);
    if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance()) {
        connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, &X11FloatingPictures::flushPending);
        connect(loop, &QAbstractEventDispatcher::awake, this, &X11FloatingPictures::flushPending);
    }
    connect(&shape, &OverlayShape::compositingChanged, this, &X11FloatingPictures::followCompositing);
}

// The 32-bit TrueColor visual, whose top byte is alpha (what every compositing manager blends by);
// X servers with the Composite extension offer one.
void X11FloatingPictures::findBlendedKind()
{
    xcb_connection_t *c = m_connection;
    if (!takesImagesAsIs(c, 32))
        return;
    for (xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(defaultScreen(c)); depths.rem > 0;
         xcb_depth_next(&depths)) {
        if (depths.data->depth != 32)
            continue;
        for (xcb_visualtype_iterator_t visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
             xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t &visual = *visuals.data;
            if (visual._class == XCB_VISUAL_CLASS_TRUE_COLOR && visual.red_mask == 0xff0000 &&
                visual.green_mask == 0xff00 && visual.blue_mask == 0xff) {
                m_blended.depth = 32;
                m_blended.visual = visual.visual_id;
                return;
            }
        }
    }
}

// A compositing manager that starts or stops (or dies) changes how the pictures show: each lets go
// of its windows and kept pictures, and its owner shows it again in the new kind of window when
// told that it changed. Until the owner does, nothing of it shows.
void X11FloatingPictures::followCompositing()
{
    // A copy: a picture's owner may let it go when it hears of the change.
    const std::vector<X11FloatingPicture *> pictures = m_pictures;
    for (X11FloatingPicture *picture : pictures)
        picture->discard();
    flushSoon();
    for (X11FloatingPicture *picture : pictures) {
        if (std::find(m_pictures.begin(), m_pictures.end(), picture) != m_pictures.end())
            picture->setPointer(false, false);
    }
    emit activeChanged();
    for (X11FloatingPicture *picture : pictures) {
        if (std::find(m_pictures.begin(), m_pictures.end(), picture) != m_pictures.end())
            emit picture->activeChanged();
    }
}

X11FloatingPictures::~X11FloatingPictures()
{
    if (!m_connection)
        return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    if (m_prepared) {
        for (const WindowKind *kind : {&m_opaque, &m_blended}) {
            if (kind->gc != XCB_NONE)
                xcb_free_gc(m_connection, kind->gc);
            if (kind->colormap != XCB_NONE)
                xcb_free_colormap(m_connection, kind->colormap);
        }
        for (const xcb_cursor_t cursor : {m_openHand, m_closedHand}) {
            if (cursor != XCB_NONE)
                xcb_free_cursor(m_connection, cursor);
        }
    }
    xcb_flush(m_connection);
}

bool X11FloatingPictures::active() const
{
    // With a compositing manager but no visual with alpha, the overlay draws everything.
    return m_connection && (!m_shape.compositing() || m_blended.depth != 0);
}

bool X11FloatingPictures::blends() const
{
    return m_shape.compositing() && m_blended.depth != 0;
}

std::unique_ptr<FloatingPicture> X11FloatingPictures::create()
{
    return std::make_unique<X11FloatingPicture>(*this);
}

void X11FloatingPictures::prepare()
{
    if (m_prepared)
        return;
    m_prepared = true;
    xcb_connection_t *c = m_connection;
    m_opaque.gc = xcb_generate_id(c);
    xcb_create_gc(c, m_opaque.gc, m_root, 0, nullptr);
    if (m_blended.depth != 0) {
        // A window of another depth than its parent needs a colormap of its visual, and a context
        // for uploads is made on a drawable of its depth.
        m_blended.colormap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, m_blended.colormap, m_root, m_blended.visual);
        const xcb_pixmap_t sample = xcb_generate_id(c);
        xcb_create_pixmap(c, m_blended.depth, sample, m_root, 1, 1);
        m_blended.gc = xcb_generate_id(c);
        xcb_create_gc(c, m_blended.gc, sample, 0, nullptr);
        xcb_free_pixmap(c, sample);
    }
    // The hands Qt shows over the pet when the overlay takes the pointer itself, from the cursor
    // theme; without one, the core font's hand and four-way arrow.
    xcb_cursor_context_t *cursors = nullptr;
    if (xcb_cursor_context_new(c, defaultScreen(c), &cursors) >= 0) {
        m_openHand = themeCursor(cursors, {"openhand", "grab", "hand2"});
        m_closedHand = themeCursor(cursors, {"closedhand", "grabbing", "fleur"});
        xcb_cursor_context_free(cursors);
    }
    watchOverlayTopLevel();
    readOverlayOrigin();
    followOverlayMapping();
}

// The overlay can be placed after the first picture (it is shown later, on the screen it covers).
void X11FloatingPictures::readOverlayOrigin()
{
    const auto origin =
        takeReply(xcb_translate_coordinates_reply, m_connection,
                  xcb_translate_coordinates(m_connection, xcb_window_t(m_overlay.winId()), m_root, 0, 0));
    if (origin)
        m_overlayOrigin = QPoint(origin->dst_x, origin->dst_y);
}

// The pictures are part of what the overlay shows: they go while it is not viewable (minimised,
// withdrawn, on another desktop, or not yet shown) and come back when it is. The server's map
// state tells it alike for every window manager, which unmaps the overlay or its frame to hide it.
void X11FloatingPictures::followOverlayMapping()
{
    const auto attributes =
        takeReply(xcb_get_window_attributes_reply, m_connection,
                  xcb_get_window_attributes(m_connection, xcb_window_t(m_overlay.winId())));
    const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    if (shown == m_overlayShown)
        return;
    m_overlayShown = shown;
    // A copy: a picture's owner may let it go when it hears that the pointer left it.
    const std::vector<X11FloatingPicture *> pictures = m_pictures;
    for (X11FloatingPicture *picture : pictures) {
        if (shown)
            picture->reveal();
        else
            picture->conceal();
    }
    flushSoon();
}

// The window manager maps and restacks the overlay now and then (raising it when it is
// activated), which would put it and the input catcher below it over the pictures: each such
// change of the overlay's frame, or of the overlay while it has none, raises the pictures again.
// The frame is found anew when the overlay is put into one.
void X11FloatingPictures::watchOverlayTopLevel()
{
    const xcb_window_t overlay = xcb_window_t(m_overlay.winId());
    m_overlayTopLevel = topLevelOf(m_connection, overlay);
    if (m_overlayTopLevel != overlay) {
        const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_overlayTopLevel, XCB_CW_EVENT_MASK, &structure);
    }
}

// The requests of every picture that changed while the event loop was awake go out together
// before it waits again: a sleeping pet's letters and body change in the same step. (A loop that
// only polls, as a test's waiting does, sends them when it looks again.)
void X11FloatingPictures::flushSoon()
{
    m_flushPending = true;
}

void X11FloatingPictures::flushPending()
{
    if (!m_flushPending)
        return;
    m_flushPending = false;
    xcb_flush(m_connection);
}

void X11FloatingPictures::raiseAll()
{
    for (X11FloatingPicture *picture : m_pictures)
        picture->raise();
    flushSoon();
}

bool X11FloatingPictures::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_prepared || eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    const xcb_window_t overlay = xcb_window_t(m_overlay.winId());
    switch (event->response_type & 0x7f) {
    case XCB_REPARENT_NOTIFY:
        if (reinterpret_cast<const xcb_reparent_notify_event_t *>(event)->window == overlay) {
            watchOverlayTopLevel();
            readOverlayOrigin();
            followOverlayMapping();
            raiseAll();
        }
        return false;
    case XCB_MAP_NOTIFY: {
        const xcb_window_t mapped = reinterpret_cast<const xcb_map_notify_event_t *>(event)->window;
        if (mapped == overlay || mapped == m_overlayTopLevel) {
            followOverlayMapping();
            raiseAll();
        }
        return false;
    }
    case XCB_UNMAP_NOTIFY: {
        const xcb_window_t unmapped = reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window;
        if (unmapped == overlay || unmapped == m_overlayTopLevel)
            followOverlayMapping();
        return false;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const xcb_window_t configured = reinterpret_cast<const xcb_configure_notify_event_t *>(event)->window;
        if (configured == overlay || configured == m_overlayTopLevel) {
            readOverlayOrigin();
            raiseAll();
        }
        return false;
    }
    case XCB_GE_GENERIC: {
        auto *generic = reinterpret_cast<xcb_ge_generic_event_t *>(event);
        return generic->extension == m_inputOpcode && handlePointer(generic);
    }
    default:
        return false;
    }
}

// True when the event is taken away from Qt.
bool X11FloatingPictures::handlePointer(xcb_ge_generic_event_t *generic)
{
    const auto pictureWith = [this](xcb_window_t inputWindow) -> X11FloatingPicture * {
        for (X11FloatingPicture *picture : m_pictures) {
            if (picture->m_inputWindow == inputWindow)
                return picture;
        }
        return nullptr;
    };
    switch (generic->event_type) {
    case XCB_INPUT_ENTER:
    case XCB_INPUT_LEAVE: {
        const auto *crossing = reinterpret_cast<const xcb_input_enter_event_t *>(generic);
        X11FloatingPicture *picture = pictureWith(crossing->event);
        if (!picture)
            return false;
        // Another client's grab taking the pointer is no leaving: the pointer is still over the pet.
        if (!(generic->event_type == XCB_INPUT_LEAVE && crossing->mode == XCB_INPUT_NOTIFY_MODE_GRAB))
            picture->setPointer(generic->event_type == XCB_INPUT_ENTER, picture->m_held);
        return true;
    }
    case XCB_INPUT_BUTTON_PRESS:
    case XCB_INPUT_BUTTON_RELEASE:
    case XCB_INPUT_MOTION: {
        // Pointer events of XInput 2 share one layout. Qt handles them as the overlay's, at the
        // overlay's coordinates of the same screen point: the window moves under a dragging
        // pointer, so its own coordinates are not to be trusted by the time Qt reads them.
        auto *pointer = reinterpret_cast<xcb_input_button_press_event_t *>(generic);
        X11FloatingPicture *picture = pictureWith(pointer->event);
        if (!picture)
            return false;
        if (generic->event_type == XCB_INPUT_BUTTON_PRESS)
            picture->setPointer(picture->m_inside, true);
        else if (generic->event_type == XCB_INPUT_BUTTON_RELEASE)
            picture->setPointer(picture->m_inside, false);
        pointer->event = xcb_window_t(m_overlay.winId());
        pointer->child = XCB_WINDOW_NONE;
        pointer->event_x = pointer->root_x - (m_overlayOrigin.x() * 65536);
        pointer->event_y = pointer->root_y - (m_overlayOrigin.y() * 65536);
        return false;
    }
    default:
        return false;
    }
}

X11FloatingPicture::X11FloatingPicture(X11FloatingPictures &source) : m_source(source)
{
    source.m_pictures.push_back(this);
}

X11FloatingPicture::~X11FloatingPicture()
{
    auto &pictures = m_source.m_pictures;
    pictures.erase(std::remove(pictures.begin(), pictures.end(), this), pictures.end());
    if (!m_source.m_connection)
        return;
    discard();
    xcb_flush(m_source.m_connection);
}

void X11FloatingPicture::discard()
{
    xcb_connection_t *c = m_source.m_connection;
    for (const auto &[key, kept] : m_kept)
        xcb_free_pixmap(c, kept.pixmap);
    m_kept.clear();
    if (m_xWindow != XCB_WINDOW_NONE) {
        xcb_destroy_window(c, m_inputWindow);
        xcb_destroy_window(c, m_xWindow);
    }
    m_xWindow = XCB_WINDOW_NONE;
    m_inputWindow = XCB_WINDOW_NONE;
    m_inputAt = QRect();
    m_request.reset();
    m_shownKey.reset();
    m_mapped = false;
}

bool X11FloatingPicture::active() const
{
    return m_source.active();
}

bool X11FloatingPicture::blends() const
{
    return m_source.blends();
}

xcb_cursor_t X11FloatingPicture::cursor() const
{
    return m_grabbing ? m_source.m_closedHand : m_source.m_openHand;
}

void X11FloatingPicture::createWindows()
{
    m_source.prepare();
    xcb_connection_t *c = m_source.m_connection;
    const auto &kind = m_source.windowKind();
    m_xWindow = xcb_generate_id(c);
    // Black (or, with alpha, transparent) background until the first picture, no border,
    // override-redirect, and the visual's colormap where it is not the root's.
    const std::uint32_t values[] = {0, 0, 1, kind.colormap};
    xcb_create_window(c, kind.depth, m_xWindow, m_source.m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      kind.visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                          (kind.colormap != XCB_NONE ? XCB_CW_COLORMAP : 0),
                      values);
    // Said to be a dragged thing: compositing managers draw no shadow under such a window by default.
    const xcb_atom_t type = atoms(c)[Atom::TypeDnd];
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_xWindow, atoms(c)[Atom::WmWindowType], XCB_ATOM_ATOM, 32,
                        1, &type);
    // The picture takes no pointer: an empty input shape.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, m_xWindow, 0, 0,
                         0, nullptr);

    m_inputWindow = xcb_generate_id(c);
    const std::uint32_t inputValues[] = {1, cursor()}; // override-redirect, cursor
    xcb_create_window(c, 0, m_inputWindow, m_source.m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_CURSOR, inputValues);
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE |
               XCB_INPUT_XI_EVENT_MASK_MOTION | XCB_INPUT_XI_EVENT_MASK_ENTER |
               XCB_INPUT_XI_EVENT_MASK_LEAVE};
    xcb_input_xi_select_events(c, m_inputWindow, 1, &mask.head);
}

// The picture on top of every other window, and the pointer area right above it.
void X11FloatingPicture::raise()
{
    if (!m_mapped)
        return;
    xcb_connection_t *c = m_source.m_connection;
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, m_xWindow, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_configure_window(c, m_inputWindow, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

void X11FloatingPicture::show(std::uint64_t key, const QImage &picture, QPoint topLeft)
{
    if (!active() || picture.isNull())
        return;
    if (m_xWindow == XCB_WINDOW_NONE)
        createWindows();
    xcb_connection_t *c = m_source.m_connection;
    auto it = m_kept.find(key);
    if (it == m_kept.end()) {
        if (m_kept.size() >= kMaxKept)
            dropOldest();
        // Premultiplied ARGB in memory is B, G, R, A: the server's 32-bit pixels, whose top byte a
        // 24-bit window ignores and a compositing manager blends by, premultiplied as here. Without
        // one only painted pixels show, as if opaque.
        // Without a compositing manager the pixmap holds only the painted pixels' bounds: the
        // picture's margins around a turned or stretched body are mostly empty, and a kept picture
        // costs the server its memory. With one it holds the whole picture, so that the window
        // keeps its size from one picture to the next: a compositing manager takes a resized
        // window's contents anew (picom spent three times as much on a walking pet whose window
        // changed size with every pose), while a move or a new background costs it little.
        const QRegion painted = DrawnShape::opaqueRegion(picture);
        const QRect bounds = blends()            ? picture.rect()
                             : painted.isEmpty() ? QRect(0, 0, 1, 1)
                                                 : painted.boundingRect();
        const QImage image = picture.copy(bounds).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const auto &kind = m_source.windowKind();
        Kept kept;
        kept.offset = bounds.topLeft();
        kept.width = std::uint16_t(image.width());
        kept.height = std::uint16_t(image.height());
        if (!blends())
            kept.opaque = rectanglesOf(painted.translated(-bounds.topLeft()));
        kept.pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, kind.depth, kept.pixmap, m_source.m_root, kept.width, kept.height);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, kept.pixmap, kind.gc, kept.width, kept.height, 0, 0, 0,
                      kind.depth, std::uint32_t(image.sizeInBytes()), image.constBits());
        it = m_kept.emplace(key, std::move(kept)).first;
    }
    present(key, it->second, topLeft);
}

bool X11FloatingPicture::showKept(std::uint64_t key, QPoint topLeft)
{
    if (!active())
        return false;
    const auto it = m_kept.find(key);
    if (it == m_kept.end())
        return false;
    present(key, it->second, topLeft);
    return true;
}

void X11FloatingPicture::present(std::uint64_t key, Kept &kept, QPoint topLeft)
{
    kept.lastShown = ++m_showCount;
    m_request = Request{key, topLeft};
    if (!m_source.m_overlayShown)
        return;
    const bool newPicture = m_shownKey != key;
    // Given in the desktop's device pixels, which are the root window's.
    const QPoint at = topLeft + kept.offset;
    const QRect inputAt = m_pointerArea;
    if (!newPicture && at == m_placedAt && inputAt == m_inputAt && m_mapped)
        return;
    xcb_connection_t *c = m_source.m_connection;
    if (newPicture) {
        xcb_change_window_attributes(c, m_xWindow, XCB_CW_BACK_PIXMAP, &kept.pixmap);
        // A blended window needs no cut: its transparent pixels are transparent.
        if (!blends())
            xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                                 m_xWindow, 0, 0, std::uint32_t(kept.opaque.size()), kept.opaque.data());
    }
    if (newPicture || at != m_placedAt || !m_mapped) {
        const std::uint32_t values[] = {std::uint32_t(at.x()), std::uint32_t(at.y()), kept.width,
                                        kept.height};
        xcb_configure_window(c, m_xWindow,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
    }
    if (newPicture)
        xcb_clear_area(c, 0, m_xWindow, 0, 0, 0, 0);
    if (inputAt != m_inputAt || !m_mapped) {
        const std::uint32_t area[] = {std::uint32_t(inputAt.x()), std::uint32_t(inputAt.y()),
                                      std::uint32_t(std::max(inputAt.width(), 1)),
                                      std::uint32_t(std::max(inputAt.height(), 1))};
        xcb_configure_window(c, m_inputWindow,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             area);
        m_inputAt = inputAt;
    }
    // Moves leave the stacking alone; it is set when the windows are mapped and again whenever the
    // overlay is restacked.
    if (!m_mapped) {
        xcb_map_window(c, m_xWindow);
        xcb_map_window(c, m_inputWindow);
        m_mapped = true;
        raise();
    }
    m_shownKey = key;
    m_placedAt = at;
    m_source.flushSoon();
}

void X11FloatingPicture::dropOldest()
{
    auto oldest = m_kept.end();
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->first != m_shownKey &&
            (oldest == m_kept.end() || it->second.lastShown < oldest->second.lastShown))
            oldest = it;
    }
    if (oldest == m_kept.end())
        return;
    xcb_free_pixmap(m_source.m_connection, oldest->second.pixmap);
    m_kept.erase(oldest);
}

void X11FloatingPicture::hide()
{
    m_request.reset();
    unmap();
}

void X11FloatingPicture::conceal()
{
    unmap();
}

// A picture that changed while the overlay was away was uploaded then (an upload is needed once
// anyway, and keeping it spares its owner drawing it again), so the last one asked for is kept.
void X11FloatingPicture::reveal()
{
    if (!m_request)
        return;
    const auto it = m_kept.find(m_request->key);
    if (it != m_kept.end())
        present(m_request->key, it->second, m_request->topLeft);
}

void X11FloatingPicture::unmap()
{
    if (!m_mapped)
        return;
    xcb_connection_t *c = m_source.m_connection;
    xcb_unmap_window(c, m_inputWindow);
    xcb_unmap_window(c, m_xWindow);
    m_source.flushSoon();
    m_mapped = false;
    m_shownKey.reset();
    setPointer(false, false);
}

void X11FloatingPicture::setGrabbing(bool grabbing)
{
    if (grabbing == m_grabbing)
        return;
    m_grabbing = grabbing;
    if (m_inputWindow == XCB_WINDOW_NONE)
        return;
    const std::uint32_t shape = cursor();
    xcb_change_window_attributes(m_source.m_connection, m_inputWindow, XCB_CW_CURSOR, &shape);
    m_source.flushSoon();
}

void X11FloatingPicture::setPointerArea(QRect area)
{
    // Placed with the next picture or move, which follow at once.
    m_pointerArea = area;
}

void X11FloatingPicture::setPointer(bool inside, bool held)
{
    const bool was = pointerOver();
    m_inside = inside;
    m_held = held;
    if (pointerOver() != was)
        emit pointerOverChanged();
}

} // namespace bk
