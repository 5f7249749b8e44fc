#include "X11VisibleWindows.h"

#include "X11Connection.h"
#include <QWindow>
#include <algorithm>
#include <span>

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

bool has(const Items &list, xcb_atom_t atom)
{
    return std::find(list.items.begin(), list.items.end(), atom) != list.items.end();
}

// The description of one window, or nothing when the window is not on screen at all: gone,
// unmapped, minimised, on another desktop, or with a state we cannot read.
std::optional<WindowDescription> describe(xcb_connection_t *c, const Atoms &atoms, const Pending &pending,
                                          std::optional<std::uint32_t> currentDesktop, bool rootChildren)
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
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;
    // Menus and tool tips bypass the window manager; among the root's children they are noise.
    if (rootChildren && attributes->override_redirect)
        return std::nullopt;

    const Items state = items32(stateReply.get(), XCB_ATOM_ATOM, 0);
    if (state.present && !state.wellFormed)
        return std::nullopt;
    if (has(state, atoms[Atom::StateHidden]))
        return std::nullopt;

    const Items desktop = items32(desktopReply.get(), XCB_ATOM_CARDINAL, 1);
    if (desktop.present && !desktop.wellFormed)
        return std::nullopt;
    if (desktop.wellFormed && currentDesktop && desktop.items[0] != AllDesktops &&
        desktop.items[0] != *currentDesktop)
        return std::nullopt;

    WindowDescription description;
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
    return description;
}

// Without a stacking list the root's children are whatever the window manager put there,
// usually frames; the overlay's own frame is found by walking up from the overlay.
xcb_window_t topLevelAncestor(xcb_connection_t *c, xcb_window_t window, xcb_window_t root)
{
    for (int depth = 0; depth < 16; ++depth) {
        const auto tree = takeReply(xcb_query_tree_reply, c, xcb_query_tree(c, window));
        if (!tree || tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
    return window;
}

} // namespace

std::variant<std::vector<WindowRect>, QString> readVisibleWindows(QWindow &overlay)
{
    xcb_connection_t *c = qtConnection();
    if (!c || xcb_connection_has_error(c))
        return QStringLiteral("The overlay window has no X11 connection");
    if (!overlay.handle())
        return QStringLiteral("The overlay window has no native window");
    const auto own = std::uint32_t(overlay.winId() & 0xFFFFFFFFu);
    const xcb_window_t root = defaultRoot(c);
    const Atoms &names = atoms(c);

    const auto stackingCookie =
        xcb_get_property(c, 0, root, names[Atom::ClientListStacking], XCB_ATOM_WINDOW, 0, ListItems);
    const auto desktopCookie =
        xcb_get_property(c, 0, root, names[Atom::CurrentDesktop], XCB_ATOM_CARDINAL, 0, 1);
    const auto stackingReply = takeReply(xcb_get_property_reply, c, stackingCookie);
    const auto desktopReply = takeReply(xcb_get_property_reply, c, desktopCookie);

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
        const auto tree = takeReply(xcb_query_tree_reply, c, xcb_query_tree(c, root));
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
            std::reverse(windows.begin(), windows.end());
        }
        ownFrame = topLevelAncestor(c, own, root);
    }

    std::vector<Pending> pending;
    pending.reserve(windows.size());
    for (const xcb_window_t window : windows)
        pending.push_back(request(c, names, root, window));

    std::vector<WindowDescription> descriptions;
    descriptions.reserve(pending.size());
    for (const Pending &window : pending) {
        if (auto description = describe(c, names, window, currentDesktop, rootChildren)) {
            if (window.window == ownFrame)
                description->number = double(own);
            descriptions.push_back(*description);
        }
    }
    return visibleWindowRects(descriptions, own);
}

HostResult x11VisibleWindows(QWindow &overlay)
{
    auto windows = readVisibleWindows(overlay);
    if (auto *error = std::get_if<QString>(&windows))
        return HostResult::failure(*error);
    return HostResult::success(nlohmann::json(toJson(std::get<std::vector<WindowRect>>(windows))));
}

} // namespace bk
