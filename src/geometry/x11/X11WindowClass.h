#pragma once

#include <QByteArray>

class QWindow;

namespace bk::x11 {

// Desktops match a running window to its desktop entry, and so to the entry's name and icon, by
// the class half of its WM_CLASS, which Qt fills with the application name. This replaces that
// class and keeps the instance half Qt chose (from -name, RESOURCE_NAME or the program's file
// name). Window managers read WM_CLASS once, as they take the window, so it has to be set before
// the window is first shown; this creates the native window if it does not exist yet. False, with
// nothing changed, when `window` is not on X11 or `windowClass` is empty.
bool setWindowClass(QWindow &window, const QByteArray &windowClass);

} // namespace bk::x11
