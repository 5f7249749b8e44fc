/*
 * Polls the host on a timer and turns each JSON answer into insets through a parse that yields a
 * complete set or nothing. The reply callback stores a set only if it differs from the current
 * one, then signals it.
 */
#include "InsetsWatcher.h"

#include <cmath>

namespace bk {

InsetsWatcher::InsetsWatcher(HostCall &host, Scheduler &scheduler, QObject *parent)
    : QObject(parent), m_host(host), m_scheduler(scheduler)
{}

void InsetsWatcher::start()
{
    // The timer handle doubles as the started flag, so a second call neither replaces the timer
    // nor sends another request.
    if (m_poll.active())
        return;
    m_poll = m_scheduler.every(kPollMs, [this] { request(); });
    request();
}

std::optional<ScreenInsets> InsetsWatcher::parse(const nlohmann::json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto read = [&value](const char *name, double &out) {
        const auto it = value.find(name);
        if (it == value.end() || !it->is_number())
            return false;
        out = it->get<double>();
        // A negative inset fails the whole answer; 0 passes.
        return std::isfinite(out) && out >= 0;
    };
    ScreenInsets insets;
    if (!read("top", insets.top) || !read("bottom", insets.bottom) || !read("left", insets.left) ||
        !read("right", insets.right))
        return std::nullopt;
    return insets;
}

void InsetsWatcher::request()
{
    m_host.call(QStringLiteral("get_screen_insets"), nlohmann::json::object(), this,
                [this](const HostResult &result) {
                    if (!result.ok)
                        return;
                    const std::optional<ScreenInsets> insets = parse(result.value);
                    if (!insets || *insets == m_insets)
                        return;
                    // Stored before the signal, so a listener calling insets() already reads the
                    // new values.
                    m_insets = *insets;
                    emit insetsChanged(m_insets);
                });
}

} // namespace bk
