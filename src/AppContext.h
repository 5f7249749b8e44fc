#pragma once

#include <QSize>
#include <QString>

namespace app_lib {

// The fixed description of the overlay window the application creates at start-up. It is the
// only window there is; its size and place are then adapted to the screen it starts on.
struct WindowConfig {
    QString label;
    QString title;
    QSize initialSize;
    bool frameless = true;
    bool transparent = true;
    bool alwaysOnTop = true;
    bool shadow = false;
    bool onAllDesktops = false;
    bool takesFocus = true;
    bool visible = true;
};

// The application's identity and window configuration, built once before the event loop starts
// and handed to the start-up code that creates the application and its window.
struct AppContext {
    QString productName;
    QString version;
    QString description;
    QString bundleId;
    WindowConfig window;
};

// Builds the context from the values fixed at build time. Throws if they are inconsistent.
AppContext buildAppContext();

} // namespace app_lib
