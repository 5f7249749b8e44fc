#include "X11WindowListWatch.h"

#include "X11Connection.h"
#include "X11WindowCache.h"
#include <QTimer>
#include <QWindow>
#include <utility>

namespace bk {

X11WindowListWatch::X11WindowListWatch(QWindow &overlay) : m_overlay(overlay)
{
    findCache();
    m_xChanged = QObject::connect(&overlay, &QWindow::xChanged, [this] { reportNow(); });
    m_yChanged = QObject::connect(&overlay, &QWindow::yChanged, [this] { reportNow(); });
}

X11WindowListWatch::~X11WindowListWatch()
{
    QObject::disconnect(m_xChanged);
    QObject::disconnect(m_yChanged);
    cancel();
}

void X11WindowListWatch::findCache()
{
    xcb_connection_t *c = x11::qtConnection();
    if (!c || xcb_connection_has_error(c))
        return;
    // The same cache the host's window list reads; it is made here if the host has not asked yet,
    // and made again if it was dropped with a broken connection.
    m_cache = &X11WindowCache::forApplication(c, std::uint32_t(m_overlay.winId() & 0xFFFFFFFFu));
}

bool X11WindowListWatch::available() const
{
    return m_cache && m_cache->tracking();
}

void X11WindowListWatch::notifyNextChange(std::function<void()> changed)
{
    m_changed = std::move(changed);
    if (!m_cache)
        findCache();
    if (!m_cache) {
        // No cache to follow changes: report one, so the poller polls on.
        reportNow();
        return;
    }
    m_cache->notifyNextChange([this] {
        if (m_changed)
            std::exchange(m_changed, nullptr)();
    });
}

void X11WindowListWatch::cancel()
{
    m_changed = nullptr;
    if (m_cache)
        m_cache->cancelChangeNotice();
}

void X11WindowListWatch::reportNow()
{
    if (!m_changed)
        return;
    if (m_cache)
        m_cache->cancelChangeNotice();
    // Queued, as the cache reports: never from inside a request.
    QTimer::singleShot(0, &m_overlay, [changed = std::exchange(m_changed, nullptr)] { changed(); });
}

} // namespace bk
