#pragma once

#include <QString>

namespace bk {

class Scheduler;
class HostCall;
class RandomSource;
class Notifications;
class PointerWatch;
class WindowListWatch;
class FloatingPictures;
class InputRegion;
class ScreenLayoutWatch;
class ActiveWindowWatch;

// What the UI layer takes from its platform. The host fills it with the real services; tests
// fill it with a virtual scheduler, a seeded random source, a fake host and fake notifications.
struct UiServices {
    Scheduler *scheduler = nullptr;
    HostCall *host = nullptr;
    RandomSource *random = nullptr;
    Notifications *notifications = nullptr;
    // Optional: without it the cursor is polled all the time.
    PointerWatch *pointerWatch = nullptr;
    // Optional: where the platform keeps the overlay's input region itself, click-through needs no
    // cursor poll and no pass-through switch.
    InputRegion *inputRegion = nullptr;
    // Optional: without it the window list is polled all the time.
    WindowListWatch *windowListWatch = nullptr;
    // Optional: without it the pet is drawn in the overlay.
    FloatingPictures *floatingPictures = nullptr;
    // Optional: without it the monitors are read once, at start.
    ScreenLayoutWatch *screenLayoutWatch = nullptr;
    // Optional: without it the companion shows over full-screen windows too, and the keyboard
    // stays with the overlay when a menu closes until the user clicks elsewhere.
    ActiveWindowWatch *activeWindowWatch = nullptr;
    // The pomodoro's phase lengths in seconds. The program always runs the standard 25 and 5
    // minutes; only a test build shortens them, so a phase can end within a test.
    int pomodoroWorkSeconds = 1500;
    // The desktop the companion runs on and how ("KDE Plasma (Wayland)"), for the settings panel's
    // footer; empty shows none.
    QString desktopLabel = QString();
    int pomodoroBreakSeconds = 300;
};

} // namespace bk
