/*
 * Works out which desktop session the program runs in and which Qt platform plugin suits it.
 * readSessionFacts() does all the outside reading, from environment variables and, where it
 * applies, a brief Wayland connection. chooseDesktop() then decides from those facts alone, so the
 * same facts give the same choice. The facts have to be read and the choice made before Qt loads
 * its platform.
 */
#include "DesktopSession.h"

#include <QtGlobal>
#include <wayland-client.h>

namespace bk {

namespace {

// An unset list, left when the compositor was not asked or did not answer, counts as offering
// nothing.
bool advertises(const SessionFacts &facts, QLatin1String interface)
{
    return facts.waylandGlobals && facts.waylandGlobals->contains(interface);
}

bool advertisesPrefix(const SessionFacts &facts, QLatin1String prefix)
{
    if (!facts.waylandGlobals)
        return false;
    for (const QString &global : *facts.waylandGlobals) {
        if (global.startsWith(prefix))
            return true;
    }
    return false;
}

// The first entry found in the table gives the name, so "X-Cinnamon" reads as "Cinnamon". If none
// is known the first entry is used as it stands, and an empty variable gives an empty name.
QString nameFromCurrentDesktop(const QString &currentDesktop)
{
    static const struct {
        const char *entry;
        const char *name;
    } known[] = {
        {"KDE", "KDE Plasma"}, {"GNOME", "GNOME"},         {"sway", "sway"},     {"Hyprland", "Hyprland"},
        {"river", "river"},    {"labwc", "labwc"},         {"XFCE", "Xfce"},     {"LXQt", "LXQt"},
        {"MATE", "MATE"},      {"X-Cinnamon", "Cinnamon"}, {"Budgie", "Budgie"}, {"wlroots", "wlroots"},
    };
    const QStringList entries = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // "ubuntu:GNOME" names GNOME: a known entry wins over the distribution's own.
    for (const QString &entry : entries) {
        for (const auto &desktop : known) {
            if (entry.compare(QLatin1String(desktop.entry), Qt::CaseInsensitive) == 0)
                return QString::fromLatin1(desktop.name);
        }
    }
    return entries.isEmpty() ? QString() : entries.first();
}

// A fallback that tells compositors by the protocols of their own that they offer. The sway socket
// comes last, as it is only an environment variable and should not outvote what the compositor
// itself announces.
QString nameFromCompositor(const SessionFacts &facts)
{
    if (advertises(facts, QLatin1String("org_kde_plasma_shell")) ||
        advertises(facts, QLatin1String("kde_output_device_v2")))
        return QStringLiteral("KDE Plasma");
    if (advertises(facts, QLatin1String("gtk_shell1")))
        return QStringLiteral("GNOME");
    if (advertisesPrefix(facts, QLatin1String("hyprland_")))
        return QStringLiteral("Hyprland");
    if (advertisesPrefix(facts, QLatin1String("weston_")))
        return QStringLiteral("Weston");
    if (facts.swaySocket)
        return QStringLiteral("sway");
    return {};
}

} // namespace

// Gives "GNOME (XWayland)" when the name is known and plain "XWayland" when it is not. For Other
// there is no kind to add, so the platform string stands in for a missing name.
QString DesktopChoice::label() const
{
    QString kind;
    switch (backend) {
    case DesktopBackend::X11:
        kind = QStringLiteral("X11");
        break;
    case DesktopBackend::LayerShell:
        kind = QStringLiteral("Wayland");
        break;
    case DesktopBackend::XWayland:
        kind = QStringLiteral("XWayland");
        break;
    case DesktopBackend::Other:
        return name.isEmpty() ? platform : name;
    }
    return name.isEmpty() ? kind : QStringLiteral("%1 (%2)").arg(name, kind);
}

DesktopChoice chooseDesktop(const SessionFacts &facts)
{
    DesktopChoice choice;
    // Either sign is enough. A session type of "wayland" without a display name still counts, but
    // then no globals were read, so it ends as XWayland.
    const bool waylandSession =
        facts.waylandDisplay || facts.sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
    // Only the part before the first colon names the plugin; the rest is its options. The prefix
    // test below also takes in variants such as "wayland-egl".
    const QString platform = facts.explicitPlatform.section(QLatin1Char(':'), 0, 0);
    const bool asksWayland = platform.startsWith(QLatin1String("wayland"));
    // An explicit choice of any other plugin is kept whole, options included, and neither the
    // desktop's name nor layer shell is looked into.
    if (!platform.isEmpty() && platform != QLatin1String("xcb") && !asksWayland) {
        choice.backend = DesktopBackend::Other;
        choice.platform = facts.explicitPlatform;
        return choice;
    }

    choice.name = nameFromCurrentDesktop(facts.currentDesktop);
    if (choice.name.isEmpty() && waylandSession)
        choice.name = nameFromCompositor(facts);
    // Layer shell is the one way a Wayland client gets an overlay above every window whose clicks
    // pass where it draws nothing; a compositor without it (GNOME) is met through XWayland, as is
    // one that xcb was asked for by name.
    if (waylandSession && platform != QLatin1String("xcb") &&
        advertises(facts, QLatin1String("zwlr_layer_shell_v1"))) {
        choice.backend = DesktopBackend::LayerShell;
        choice.platform = QStringLiteral("wayland");
    } else {
        // Asking for Wayland by name does not force it: without layer shell the choice is still
        // xcb.
        choice.backend = waylandSession ? DesktopBackend::XWayland : DesktopBackend::X11;
        choice.platform = QStringLiteral("xcb");
    }
    return choice;
}

SessionFacts readSessionFacts()
{
    SessionFacts facts;
    facts.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    facts.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    facts.explicitPlatform = qEnvironmentVariable("QT_QPA_PLATFORM");
    facts.waylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    facts.swaySocket = !qEnvironmentVariableIsEmpty("SWAYSOCK");
    const QString platform = facts.explicitPlatform.section(QLatin1Char(':'), 0, 0);
    // The compositor is asked only if a display is named and the requested plugin leaves Wayland
    // open. Otherwise the globals stay unset, which is different from an empty list.
    if (!facts.waylandDisplay || !(platform.isEmpty() || platform.startsWith(QLatin1String("wayland"))))
        return facts;

    // One short connection of our own, before Qt's: what the compositor offers decides which
    // platform Qt is to load.
    wl_display *display = wl_display_connect(nullptr);
    // No compositor could be reached at that display; the facts from the environment still hold.
    if (!display)
        return facts;
    QStringList globals;
    // The listener must outlive the registry, so it is static, and it needs a handler for removals
    // too, even an empty one, since libwayland calls through the entry.
    static const wl_registry_listener listener = {
        [](void *data, wl_registry *, std::uint32_t, const char *interface, std::uint32_t) {
            static_cast<QStringList *>(data)->append(QString::fromLatin1(interface));
        },
        [](void *, wl_registry *, std::uint32_t) {},
    };
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &globals);
    // The compositor announces its existing globals before it answers the roundtrip, so one is
    // enough for the full list. The handlers run inside this call, while the local list is alive.
    // If it fails, a partial list is dropped.
    if (wl_display_roundtrip(display) >= 0)
        facts.waylandGlobals = globals;
    // The registry belongs to the connection, so it goes first.
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return facts;
}

} // namespace bk
