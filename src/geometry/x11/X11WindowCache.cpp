#include "X11WindowCache.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <span>
#include <unordered_set>
#include <utility>

namespace bk {

using namespace x11;

namespace {

// Only "normal or not" matters to the filter; the other values keep the desktop's own order of
// levels recognisable when debugging.
constexpr double DesktopLayer = -1000;
constexpr double BelowLayer = -1;
constexpr double AboveLayer = 3;
constexpr double UtilityLayer = 3;
constexpr double DockLayer = 20;
constexpr double PopupLayer = 101;

constexpr std::uint32_t AllDesktops = 0xFFFFFFFF;
constexpr std::uint32_t TypeAndStateItems = 64;
constexpr std::uint32_t ListItems = 1u << 20;
constexpr int MaximumDepth = 16;

constexpr std::uint32_t WindowEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr std::uint32_t AncestorEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;

// A property's 32-bit items: `present` false when the window has no such property; `items` empty
// with `wellFormed` false when it has one of another type or format, or fewer than `minimum` items.
struct Items {
    bool present = false;
    bool wellFormed = false;
    std::span<const std::uint32_t> items;
};

Items items32(const xcb_get_property_reply_t *reply, xcb_atom_t type, std::size_t minimum)
{
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    if (reply->type != type || reply->format != 32)
        return {true, false, {}};
    const auto count = std::size_t(xcb_get_property_value_length(reply)) / 4;
    if (count < minimum)
        return {true, false, {}};
    return {true, true, {static_cast<const std::uint32_t *>(xcb_get_property_value(reply)), count}};
}

bool has(const Items &list, xcb_atom_t atom)
{
    return std::find(list.items.begin(), list.items.end(), atom) != list.items.end();
}

struct Pending {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t type;
    xcb_get_property_cookie_t state;
    xcb_get_property_cookie_t desktop;
    xcb_get_property_cookie_t opacity;
    xcb_get_property_cookie_t extents;
};

Pending request(xcb_connection_t *c, const Atoms &atoms, xcb_window_t root, xcb_window_t window)
{
    auto property = [&](Atom name, xcb_atom_t type, std::uint32_t length) {
        return xcb_get_property(c, 0, window, atoms[name], type, 0, length);
    };
    return {window,
            xcb_get_window_attributes(c, window),
            xcb_get_geometry(c, window),
            xcb_translate_coordinates(c, window, root, 0, 0),
            property(Atom::WmWindowType, XCB_ATOM_ATOM, TypeAndStateItems),
            property(Atom::WmState, XCB_ATOM_ATOM, TypeAndStateItems),
            property(Atom::WmDesktop, XCB_ATOM_CARDINAL, 1),
            property(Atom::WmWindowOpacity, XCB_ATOM_CARDINAL, 1),
            property(Atom::FrameExtents, XCB_ATOM_CARDINAL, 4)};
}

// The layer a window's type gives it: the first type the window lists that we know decides, and
// a window without any known type is a normal one. Empty when the property is malformed.
std::optional<double> typeLayer(const Atoms &atoms, const Items &type)
{
    if (type.present && !type.wellFormed)
        return std::nullopt;
    for (const xcb_atom_t value : type.items) {
        if (value == atoms[Atom::TypeNormal] || value == atoms[Atom::TypeDialog])
            return NormalWindowLayer;
        if (value == atoms[Atom::TypeDesktop])
            return DesktopLayer;
        if (value == atoms[Atom::TypeDock] || value == atoms[Atom::TypeToolbar])
            return DockLayer;
        if (value == atoms[Atom::TypeUtility])
            return UtilityLayer;
        for (Atom popup : {Atom::TypeMenu, Atom::TypeSplash, Atom::TypeDropdownMenu, Atom::TypePopupMenu,
                           Atom::TypeTooltip, Atom::TypeNotification, Atom::TypeCombo, Atom::TypeDnd}) {
            if (value == atoms[popup])
                return PopupLayer;
        }
    }
    return NormalWindowLayer;
}

// The facts of one window, or nothing when a request failed: the window has gone.
std::optional<X11WindowFacts> factsFrom(xcb_connection_t *c, const Atoms &atoms, const Pending &pending)
{
    const auto attributes = takeReply(xcb_get_window_attributes_reply, c, pending.attributes);
    const auto geometry = takeReply(xcb_get_geometry_reply, c, pending.geometry);
    const auto origin = takeReply(xcb_translate_coordinates_reply, c, pending.origin);
    const auto typeReply = takeReply(xcb_get_property_reply, c, pending.type);
    const auto stateReply = takeReply(xcb_get_property_reply, c, pending.state);
    const auto desktopReply = takeReply(xcb_get_property_reply, c, pending.desktop);
    const auto opacityReply = takeReply(xcb_get_property_reply, c, pending.opacity);
    const auto extentsReply = takeReply(xcb_get_property_reply, c, pending.extents);
    if (!attributes || !typeReply || !stateReply || !desktopReply || !opacityReply || !extentsReply)
        return std::nullopt;

    X11WindowFacts facts;
    facts.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    facts.overrideRedirect = attributes->override_redirect;

    const Items state = items32(stateReply.get(), XCB_ATOM_ATOM, 0);
    facts.stateReadable = !state.present || state.wellFormed;
    facts.hidden = has(state, atoms[Atom::StateHidden]);

    const Items desktop = items32(desktopReply.get(), XCB_ATOM_CARDINAL, 1);
    facts.desktopReadable = !desktop.present || desktop.wellFormed;
    if (desktop.wellFormed)
        facts.desktop = desktop.items[0];

    WindowDescription &description = facts.description;
    description.number = double(pending.window);

    description.layer = typeLayer(atoms, items32(typeReply.get(), XCB_ATOM_ATOM, 0));
    if (description.layer == NormalWindowLayer) {
        if (has(state, atoms[Atom::StateAbove]))
            description.layer = AboveLayer;
        else if (has(state, atoms[Atom::StateBelow]))
            description.layer = BelowLayer;
    }

    const Items opacity = items32(opacityReply.get(), XCB_ATOM_CARDINAL, 1);
    if (!opacity.present)
        description.alpha = 1.0;
    else if (opacity.wellFormed)
        description.alpha = double(opacity.items[0]) / double(0xFFFFFFFFu);

    const Items extents = items32(extentsReply.get(), XCB_ATOM_CARDINAL, 4);
    if (geometry && origin && origin->same_screen && (!extents.present || extents.wellFormed)) {
        double left = 0, right = 0, top = 0, bottom = 0;
        if (extents.wellFormed) {
            left = extents.items[0];
            right = extents.items[1];
            top = extents.items[2];
            bottom = extents.items[3];
        }
        description.bounds =
            WindowBounds{double(origin->dst_x) - left, double(origin->dst_y) - top,
                         double(geometry->width) + left + right, double(geometry->height) + top + bottom};
    }
    return facts;
}

// The description of a window that is on screen now, or nothing: unmapped, minimised, on another
// desktop, or with a state we cannot read.
std::optional<WindowDescription> onScreen(const X11WindowFacts &facts,
                                          std::optional<std::uint32_t> currentDesktop, bool rootChildren)
{
    if (!facts.viewable)
        return std::nullopt;
    // Menus and tool tips bypass the window manager; among the root's children they are noise.
    if (rootChildren && facts.overrideRedirect)
        return std::nullopt;
    if (!facts.stateReadable || facts.hidden || !facts.desktopReadable)
        return std::nullopt;
    if (facts.desktop && currentDesktop && *facts.desktop != AllDesktops && *facts.desktop != *currentDesktop)
        return std::nullopt;
    return facts.description;
}

} // namespace

X11WindowCache::X11WindowCache(xcb_connection_t *connection, bool tracking, const Atoms &atoms,
                               QObject *parent)
    : QObject(parent), m_connection(connection), m_tracking(tracking), m_atoms(atoms),
      m_root(defaultRoot(connection))
{
    if (m_tracking) {
        m_notifier =
            std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
            drainSocket();
            reportChange();
        });
        // The stacking list and the current desktop are the root's properties.
        select(m_root, XCB_EVENT_MASK_PROPERTY_CHANGE);
        xcb_flush(m_connection);
    }
}

X11WindowCache::~X11WindowCache()
{
    m_notifier.reset();
    if (m_tracking)
        xcb_disconnect(m_connection);
}

X11WindowCache &X11WindowCache::forApplication(xcb_connection_t *qt, xcb_window_t own)
{
    // A child of the application: it goes with the application, and a later application (tests
    // make several) gets a new one.
    static QPointer<X11WindowCache> cache;
    if (cache && cache->tracking() && xcb_connection_has_error(cache->m_connection))
        delete cache;
    if (cache)
        return *cache;

    const Atoms &names = atoms(qt);
    xcb_connection_t *ours = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(ours) && reachesSameDisplay(qt, ours, own)) {
        cache = new X11WindowCache(ours, true, names, QCoreApplication::instance());
    } else {
        xcb_disconnect(ours);
        cache = new X11WindowCache(qt, false, names, QCoreApplication::instance());
    }
    return *cache;
}

std::vector<WindowDescription> X11WindowCache::descriptions(xcb_window_t own)
{
    xcb_connection_t *c = m_connection;
    // Nothing the server has sent since the last answer changes it: the same answer, without a
    // round trip. A change the server has made but not yet sent is seen by the next call, as it
    // would be if this call had come a moment earlier.
    if (m_unchanged && own == m_answeredFor) {
        drainSocket();
        if (m_unchanged)
            return m_answer;
    }
    ++m_call;
    if (!m_tracking)
        m_entries.clear();

    const auto stackingCookie =
        xcb_get_property(c, 0, m_root, m_atoms[Atom::ClientListStacking], XCB_ATOM_WINDOW, 0, ListItems);
    const auto desktopCookie =
        xcb_get_property(c, 0, m_root, m_atoms[Atom::CurrentDesktop], XCB_ATOM_CARDINAL, 0, 1);
    const auto stackingReply = takeReply(xcb_get_property_reply, c, stackingCookie);
    const auto desktopReply = takeReply(xcb_get_property_reply, c, desktopCookie);
    // Every event the server sent before these replies is queued now; applied, they bring the
    // cache up to the moment the server answered.
    drainQueued();

    std::optional<std::uint32_t> currentDesktop;
    if (const Items desktop = items32(desktopReply.get(), XCB_ATOM_CARDINAL, 1); desktop.wellFormed)
        currentDesktop = desktop.items[0];

    // Bottom to top in both sources; the answer goes front to back.
    std::vector<xcb_window_t> windows;
    bool rootChildren = false;
    xcb_window_t ownFrame = XCB_WINDOW_NONE;
    if (const Items stacking = items32(stackingReply.get(), XCB_ATOM_WINDOW, 0); stacking.wellFormed) {
        windows.assign(stacking.items.rbegin(), stacking.items.rend());
    } else {
        rootChildren = true;
        const auto tree = takeReply(xcb_query_tree_reply, c, xcb_query_tree(c, m_root));
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
            std::reverse(windows.begin(), windows.end());
        }
        ownFrame = topLevelAncestor(own);
    }

    update(windows);

    std::vector<WindowDescription> result;
    result.reserve(windows.size());
    for (const xcb_window_t window : windows) {
        const auto entry = m_entries.find(window);
        if (entry == m_entries.end())
            continue;
        if (auto description = onScreen(entry->second.facts, currentDesktop, rootChildren)) {
            if (window == ownFrame)
                description->number = double(own);
            result.push_back(*description);
        }
    }
    if (!m_tracking) {
        m_entries.clear();
        return result;
    }
    // Without a stacking list new windows would not be noticed between calls.
    m_unchanged = !rootChildren;
    m_answer = result;
    m_answeredFor = own;
    return result;
}

void X11WindowCache::update(const std::vector<xcb_window_t> &windows)
{
    std::vector<xcb_window_t> unknown;
    std::vector<xcb_window_t> stale;
    for (const xcb_window_t window : windows) {
        auto [entry, added] = m_entries.try_emplace(window);
        entry->second.seen = m_call;
        if (added)
            unknown.push_back(window);
        else if (!entry->second.fresh)
            stale.push_back(window);
    }
    forgetUnseen();

    if (m_tracking) {
        // Selected before anything is read, so that no change after the read goes unnoticed.
        for (const xcb_window_t window : unknown)
            select(window, WindowEvents);
        std::vector<xcb_window_t> uprooted = unknown;
        for (const xcb_window_t window : stale) {
            if (!m_entries[window].ancestorsKnown)
                uprooted.push_back(window);
        }
        findAncestors(uprooted);
    }
    stale.insert(stale.end(), unknown.begin(), unknown.end());
    readFacts(stale);
}

void X11WindowCache::findAncestors(const std::vector<xcb_window_t> &windows)
{
    // One round trip per level for all windows together. Most parents are frames, children of
    // the root: one look at the root's children settles them all at once.
    struct Walk {
        xcb_window_t client;
        xcb_window_t window;
    };
    std::vector<Walk> level;
    for (const xcb_window_t window : windows) {
        Entry &entry = m_entries[window];
        entry.ancestors.clear();
        entry.ancestorsKnown = true;
        level.push_back({window, window});
    }
    for (int depth = 0; depth < MaximumDepth && !level.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> cookies;
        cookies.reserve(level.size());
        for (const Walk &walk : level)
            cookies.push_back(xcb_query_tree(m_connection, walk.window));
        std::vector<Walk> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            const auto tree = takeReply(xcb_query_tree_reply, m_connection, cookies[i]);
            if (!tree || tree->parent == m_root || tree->parent == XCB_WINDOW_NONE)
                continue;
            // Selected before the parent's own parent is asked for and before the window's facts
            // are read: a move or a new parent meanwhile is either in the answers or an event.
            select(tree->parent, AncestorEvents);
            m_entries[level[i].client].ancestors.push_back(tree->parent);
            next.push_back({level[i].client, tree->parent});
        }
        if (depth == 0 && !next.empty()) {
            const auto tree =
                takeReply(xcb_query_tree_reply, m_connection, xcb_query_tree(m_connection, m_root));
            if (tree) {
                const xcb_window_t *children = xcb_query_tree_children(tree.get());
                const std::unordered_set<xcb_window_t> topLevel(
                    children, children + xcb_query_tree_children_length(tree.get()));
                std::erase_if(next, [&](const Walk &walk) { return topLevel.contains(walk.window); });
            }
        }
        level = std::move(next);
    }
}

void X11WindowCache::readFacts(const std::vector<xcb_window_t> &windows)
{
    std::vector<Pending> pending;
    pending.reserve(windows.size());
    for (const xcb_window_t window : windows)
        pending.push_back(request(m_connection, m_atoms, m_root, window));
    for (const Pending &window : pending) {
        if (auto facts = factsFrom(m_connection, m_atoms, window)) {
            Entry &entry = m_entries[window.window];
            entry.facts = *facts;
            entry.fresh = true;
        } else {
            // Gone, or going: nothing is kept, so a window that later takes the same number
            // starts afresh.
            m_entries.erase(window.window);
        }
    }
}

void X11WindowCache::forgetUnseen()
{
    std::vector<xcb_window_t> dropped;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.seen == m_call) {
            ++it;
            continue;
        }
        dropped.push_back(it->first);
        for (const xcb_window_t ancestor : it->second.ancestors)
            dropped.push_back(ancestor);
        it = m_entries.erase(it);
    }
    if (!m_tracking || dropped.empty())
        return;
    // A window that left the list may live on (withdrawn); its events are no longer wanted.
    // Ancestors that a listed window still has keep their mask.
    std::unordered_set<xcb_window_t> kept;
    for (const auto &[window, entry] : m_entries) {
        kept.insert(window);
        kept.insert(entry.ancestors.begin(), entry.ancestors.end());
    }
    for (const xcb_window_t window : dropped) {
        if (!kept.contains(window))
            select(window, XCB_EVENT_MASK_NO_EVENT);
    }
}

void X11WindowCache::select(xcb_window_t window, std::uint32_t mask)
{
    // Unchecked: a window that has gone answers with an error event, which drainQueued drops.
    xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
}

xcb_window_t X11WindowCache::topLevelAncestor(xcb_window_t window)
{
    // Without a stacking list the root's children are whatever the window manager put there,
    // usually frames; the overlay's own frame is found by walking up from the overlay.
    for (int depth = 0; depth < MaximumDepth; ++depth) {
        const auto tree = takeReply(xcb_query_tree_reply, m_connection, xcb_query_tree(m_connection, window));
        if (!tree || tree->parent == m_root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
    return window;
}

void X11WindowCache::drainSocket()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        apply(*event);
        std::free(event);
    }
}

void X11WindowCache::notifyNextChange(std::function<void()> changed)
{
    m_changeNotice = std::move(changed);
    reportChange();
}

void X11WindowCache::reportChange()
{
    if (!m_changeNotice || m_unchanged || m_reportQueued)
        return;
    m_reportQueued = true;
    // Queued: the one told may well ask for the list at once, and this may run while events are
    // being applied. A call made in between that took the change in leaves the request pending.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_reportQueued = false;
            if (m_changeNotice && !m_unchanged)
                std::exchange(m_changeNotice, nullptr)();
        },
        Qt::QueuedConnection);
}

void X11WindowCache::drainQueued()
{
    if (!m_tracking)
        return;
    while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_connection)) {
        apply(*event);
        std::free(event);
    }
}

void X11WindowCache::apply(const xcb_generic_event_t &event)
{
    // The high bit marks an event sent by another client, such as the ConfigureNotify in root
    // coordinates that a window manager sends a client whose frame it moved.
    switch (event.response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto &notify = reinterpret_cast<const xcb_property_notify_event_t &>(event);
        if (notify.window == m_root) {
            if (notify.atom == m_atoms[Atom::ClientListStacking] || notify.atom == m_atoms[Atom::CurrentDesktop])
                m_unchanged = false;
            break;
        }
        for (Atom read : {Atom::WmWindowType, Atom::WmState, Atom::WmDesktop, Atom::WmWindowOpacity,
                          Atom::FrameExtents}) {
            if (notify.atom == m_atoms[read]) {
                if (const auto entry = m_entries.find(notify.window); entry != m_entries.end())
                    entry->second.fresh = false;
                m_unchanged = false;
                break;
            }
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY:
        invalidate(reinterpret_cast<const xcb_configure_notify_event_t &>(event).window, false);
        break;
    case XCB_MAP_NOTIFY:
        invalidate(reinterpret_cast<const xcb_map_notify_event_t &>(event).window, false);
        break;
    case XCB_UNMAP_NOTIFY:
        invalidate(reinterpret_cast<const xcb_unmap_notify_event_t &>(event).window, false);
        break;
    case XCB_GRAVITY_NOTIFY:
        invalidate(reinterpret_cast<const xcb_gravity_notify_event_t &>(event).window, false);
        break;
    case XCB_REPARENT_NOTIFY:
        invalidate(reinterpret_cast<const xcb_reparent_notify_event_t &>(event).window, true);
        break;
    case XCB_DESTROY_NOTIFY: {
        const xcb_window_t window = reinterpret_cast<const xcb_destroy_notify_event_t &>(event).window;
        m_entries.erase(window);
        invalidate(window, true);
        break;
    }
    default:
        break; // errors of selections on windows that had gone, and events we do not read
    }
}

void X11WindowCache::invalidate(xcb_window_t window, bool ancestry)
{
    m_unchanged = false;
    for (auto &[listed, entry] : m_entries) {
        if (listed != window &&
            std::find(entry.ancestors.begin(), entry.ancestors.end(), window) == entry.ancestors.end())
            continue;
        entry.fresh = false;
        if (ancestry)
            entry.ancestorsKnown = false;
    }
}

} // namespace bk
