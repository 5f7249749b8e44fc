#pragma once

#include "ScreenLayoutWatch.h"

class QScreen;

namespace bk {

// The screen layout watch from Qt's own screen notices: a screen added or removed, the primary
// screen changed, and each screen's geometry, work area or scale. A burst of notices (RandR sends
// several for one `xrandr` call) is told once, from the event loop.
class ScreenChanges : public ScreenLayoutWatch {
    Q_OBJECT

public:
    explicit ScreenChanges(QObject *parent = nullptr);

private:
    void follow(QScreen *screen);
    void changeSoon();

    bool m_pending = false;
};

} // namespace bk
