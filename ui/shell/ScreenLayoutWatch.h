#pragma once

#include <QObject>

namespace bk {

// Says when the desktop's monitors may have changed: one added, removed, moved or resized, its
// scale or its work area changed (a panel or dock came or went). Whoever listens asks the host
// for the monitors again; the watch itself carries no layout, so a platform can offer it from
// whatever it learns such changes by.
class ScreenLayoutWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void changed();
};

} // namespace bk
