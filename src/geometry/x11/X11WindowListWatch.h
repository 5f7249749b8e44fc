#pragma once

#include "WindowListWatch.h"

#include <QMetaObject>
#include <QPointer>

class QWindow;

namespace bk {

class X11WindowCache;

// The window-list watch on X11. The host's window list comes from the application's window cache,
// which already follows every event that could change it; this asks the cache to say when the
// next answer may differ. The list is also given in the overlay's coordinates, so a move of the
// overlay counts as a change as well. Where the cache cannot follow changes (no second connection
// to the display), `available()` is false and the watch is not to be offered.
class X11WindowListWatch : public WindowListWatch {
public:
    explicit X11WindowListWatch(QWindow &overlay);
    ~X11WindowListWatch() override;
    X11WindowListWatch(const X11WindowListWatch &) = delete;
    X11WindowListWatch &operator=(const X11WindowListWatch &) = delete;

    bool available() const;

    void notifyNextChange(std::function<void()> changed) override;
    void cancel() override;

private:
    void findCache();
    void reportNow();

    QWindow &m_overlay;
    QPointer<X11WindowCache> m_cache;
    std::function<void()> m_changed;
    QMetaObject::Connection m_xChanged;
    QMetaObject::Connection m_yChanged;
};

} // namespace bk
