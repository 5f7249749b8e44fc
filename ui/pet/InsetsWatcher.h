#pragma once

#include "HostCall.h"
#include "Scheduler.h"
#include "ScreenInsets.h"

#include <QObject>
#include <nlohmann/json.hpp>
#include <optional>

namespace bk {

// Keeps the work area's insets current by asking the host for them at start and every five
// seconds after. Each good answer replaces the insets, and insetsChanged tells the pet when they
// really differ, since the pet rebuilds its world on a change of the top or bottom. A failed
// request or an answer of the wrong shape changes nothing: the last good insets stay. Before the
// first good answer all four insets are 0.
class InsetsWatcher : public QObject {
    Q_OBJECT

public:
    static constexpr int kPollMs = 5000;

    InsetsWatcher(HostCall &host, Scheduler &scheduler, QObject *parent = nullptr);

    // Requests the insets now and then every kPollMs. Later calls do nothing.
    void start();
    ScreenInsets insets() const { return m_insets; }

    // Reads a `get_screen_insets` answer: an object with the four members as finite numbers of 0
    // or more. Anything else is no answer.
    static std::optional<ScreenInsets> parse(const nlohmann::json &value);

signals:
    void insetsChanged(const bk::ScreenInsets &insets);

private:
    void request();

    HostCall &m_host;
    Scheduler &m_scheduler;
    ScreenInsets m_insets;
    TimerHandle m_poll;
};

} // namespace bk
