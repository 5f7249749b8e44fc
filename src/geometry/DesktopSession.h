#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace bk {

// Which desktop backend the companion runs with, chosen once at start from the session.
enum class DesktopBackend {
    // An X11 session: Qt's xcb platform, the X11 backend.
    X11,
    // A Wayland compositor with wlr-layer-shell (sway, Hyprland, river, labwc, KDE Plasma): Qt's
    // Wayland platform with the overlay as a layer surface.
    LayerShell,
    // A Wayland compositor without it (GNOME): through XWayland, the X11 backend.
    XWayland,
    // A platform the environment named that is neither (offscreen in tests): as it is.
    Other,
};

// What start-up knows of the session before any window exists.
struct SessionFacts {
    QString sessionType;         // XDG_SESSION_TYPE
    QString currentDesktop;      // XDG_CURRENT_DESKTOP, a colon-separated list
    QString explicitPlatform;    // QT_QPA_PLATFORM as the user or a test set it
    bool waylandDisplay = false; // WAYLAND_DISPLAY is set
    bool swaySocket = false;     // SWAYSOCK is set
    // The interfaces the Wayland compositor advertises; none when it could not be reached (or was
    // not asked: an X11 session, or a platform given explicitly other than Wayland).
    std::optional<QStringList> waylandGlobals;
};

struct DesktopChoice {
    DesktopBackend backend = DesktopBackend::X11;
    // The desktop's name for people ("KDE Plasma", "GNOME", "sway"); empty when nothing tells.
    QString name;
    // The Qt platform to run, empty to leave the environment's.
    QString platform;

    // "KDE Plasma (Wayland)", "GNOME (XWayland)", "X11": what the settings panel shows.
    QString label() const;
};

DesktopChoice chooseDesktop(const SessionFacts &facts);

// The facts of this process's session; asks the Wayland compositor for its interfaces where one
// may be the way to run.
SessionFacts readSessionFacts();

} // namespace bk
