/*
 * Runs bk::chooseDesktop over a table of made-up sessions, so the outcome rests on the facts in
 * each row and not on the desktop the test runs under. A row holds a SessionFacts and the backend,
 * Qt platform name and label expected for it. The Wayland rows are built by a helper from lists of
 * compositor globals, and some then change one fact to show what it decides. The test function
 * runs once per row and compares all three results.
 */
#include "geometry/DesktopSession.h"

#include <QtTest>

using bk::DesktopBackend;

// Qt Test keeps column values by meta-type, so both types must be declared before addColumn and
// QFETCH use them.
Q_DECLARE_METATYPE(DesktopBackend)
Q_DECLARE_METATYPE(bk::SessionFacts)

// Which backend start-up picks for a session, and what the settings panel then calls the desktop.
class TstDesktopSession : public QObject {
    Q_OBJECT

private slots:
    void choosesFromTheSession_data();
    void choosesFromTheSession();
};

namespace {

// Holds an org_kde_ global although it is not KWin: with no desktop named the label must stay
// plain "Wayland", so that prefix alone may not count as Plasma.
const QStringList wlroots = {"wl_compositor", "xdg_wm_base", "zwlr_layer_shell_v1", "zwlr_output_manager_v1",
                             "org_kde_kwin_server_decoration_manager"};
const QStringList kwin = {"wl_compositor", "xdg_wm_base", "zwlr_layer_shell_v1", "org_kde_plasma_shell",
                          "kde_output_device_v2"};
// No zwlr_layer_shell_v1 here or in the Weston list, which is why both expect XWayland.
const QStringList mutter = {"wl_compositor", "xdg_wm_base", "gtk_shell1", "zwp_linux_dmabuf_v1"};
const QStringList weston = {"wl_compositor", "xdg_wm_base", "weston_desktop_shell"};
const QStringList hyprland = {"wl_compositor", "zwlr_layer_shell_v1", "hyprland_toplevel_export_manager_v1"};

// The globals are set even when the list is empty, which differs from the unset state one row
// below makes with reset().
bk::SessionFacts wayland(const QStringList &globals, const QString &currentDesktop = {}, bool sway = false)
{
    bk::SessionFacts facts;
    facts.sessionType = QStringLiteral("wayland");
    facts.waylandDisplay = true;
    facts.currentDesktop = currentDesktop;
    facts.swaySocket = sway;
    facts.waylandGlobals = globals;
    return facts;
}

} // namespace

void TstDesktopSession::choosesFromTheSession_data()
{
    QTest::addColumn<bk::SessionFacts>("facts");
    QTest::addColumn<DesktopBackend>("backend");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("label");

    bk::SessionFacts x11;
    x11.sessionType = QStringLiteral("x11");
    QTest::addRow("X11, no desktop named") << x11 << DesktopBackend::X11 << "xcb"
                                           << "X11";
    bk::SessionFacts xfce = x11;
    xfce.currentDesktop = QStringLiteral("XFCE");
    QTest::addRow("X11, Xfce") << xfce << DesktopBackend::X11 << "xcb"
                               << "Xfce (X11)";
    QTest::addRow("KDE Plasma") << wayland(kwin, "KDE") << DesktopBackend::LayerShell << "wayland"
                                << "KDE Plasma (Wayland)";
    // Same globals as the row above but no name, so the label has to come from the globals.
    QTest::addRow("KWin, nothing named") << wayland(kwin) << DesktopBackend::LayerShell << "wayland"
                                         << "KDE Plasma (Wayland)";
    QTest::addRow("sway") << wayland(wlroots, "sway", true) << DesktopBackend::LayerShell << "wayland"
                          << "sway (Wayland)";
    // Differs from the unnamed wlroots row only in swaySocket, which turns "Wayland" into "sway
    // (Wayland)".
    QTest::addRow("sway, only its socket tells")
        << wayland(wlroots, {}, true) << DesktopBackend::LayerShell << "wayland"
        << "sway (Wayland)";
    QTest::addRow("Hyprland, nothing named") << wayland(hyprland) << DesktopBackend::LayerShell << "wayland"
                                             << "Hyprland (Wayland)";
    QTest::addRow("a wlroots compositor unnamed")
        << wayland(wlroots) << DesktopBackend::LayerShell << "wayland"
        << "Wayland";
    // The desktop name is a colon-separated list; "ubuntu:GNOME" must give GNOME, not its first
    // entry.
    QTest::addRow("Ubuntu's GNOME") << wayland(mutter, "ubuntu:GNOME") << DesktopBackend::XWayland << "xcb"
                                    << "GNOME (XWayland)";
    QTest::addRow("mutter, nothing named") << wayland(mutter) << DesktopBackend::XWayland << "xcb"
                                           << "GNOME (XWayland)";
    QTest::addRow("Weston: no layer shell, not GNOME") << wayland(weston) << DesktopBackend::XWayland << "xcb"
                                                       << "Weston (XWayland)";
    bk::SessionFacts unreachable = wayland({}, "sway");
    // With the globals unknown, layer shell support can't be assumed, yet the label still uses the
    // desktop's name.
    unreachable.waylandGlobals.reset();
    QTest::addRow("compositor not reachable") << unreachable << DesktopBackend::XWayland << "xcb"
                                              << "sway (XWayland)";
    bk::SessionFacts askedXcb = wayland(kwin, "KDE");
    // These facts alone give LayerShell; the explicit platform overrides that, and the Wayland
    // session makes it XWayland rather than X11.
    askedXcb.explicitPlatform = QStringLiteral("xcb");
    QTest::addRow("xcb asked for by name") << askedXcb << DesktopBackend::XWayland << "xcb"
                                           << "KDE Plasma (XWayland)";
    bk::SessionFacts offscreen = wayland(kwin, "KDE");
    // A platform that is neither xcb nor wayland is kept as given and also becomes the label,
    // without the desktop's name.
    offscreen.explicitPlatform = QStringLiteral("offscreen");
    QTest::addRow("offscreen, as tests run") << offscreen << DesktopBackend::Other << "offscreen"
                                             << "offscreen";
    // WAYLAND_DISPLAY alone makes a Wayland session, whatever the session type says.
    bk::SessionFacts nested = wayland(wlroots, "sway", true);
    nested.sessionType = QStringLiteral("tty");
    QTest::addRow("session type not set right") << nested << DesktopBackend::LayerShell << "wayland"
                                                << "sway (Wayland)";
}

void TstDesktopSession::choosesFromTheSession()
{
    QFETCH(bk::SessionFacts, facts);
    QFETCH(DesktopBackend, backend);
    QFETCH(QString, platform);
    QFETCH(QString, label);
    const bk::DesktopChoice choice = bk::chooseDesktop(facts);
    QCOMPARE(choice.backend, backend);
    QCOMPARE(choice.platform, platform);
    QCOMPARE(choice.label(), label);
}

QTEST_APPLESS_MAIN(TstDesktopSession)
#include "tst_desktop_session.moc"
