#pragma once

#include "HostCall.h"
#include "PhysicsWorld.h"

#include <QObject>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace bk {

// Keeps the desktop's monitors current for the pet's world and the overlay's placement: asks the
// host (`get_monitors`) at start and again whenever it is told the layout may have changed. The
// primary monitor comes first, as the world lets a new pet fall in on the first. A failed request
// or an answer of the wrong shape changes nothing.
class MonitorWatcher : public QObject {
    Q_OBJECT

public:
    explicit MonitorWatcher(HostCall &host, QObject *parent = nullptr);

    // Requests the monitors now, and again at every refresh. Later calls do nothing.
    void start();
    void refresh();
    // Empty until the first good answer.
    const std::vector<MonitorArea> &monitors() const { return m_monitors; }

    // Reads a `get_monitors` answer: a list of objects with `x`, `y`, `width`, `height`, a
    // `workArea` object of the same four, and `primary`, in desktop points. The primary monitor
    // is put first. Monitors whose work area cannot hold the pet (a 1x1 output, a work area that
    // panels fill) are left out, unless none could: then the largest is kept, so that the pet
    // always has somewhere to be. Anything else malformed, or an empty list, is no answer.
    static std::optional<std::vector<MonitorArea>> parse(const nlohmann::json &value);

signals:
    void monitorsChanged();

private:
    void request();

    HostCall &m_host;
    bool m_started = false;
    std::vector<MonitorArea> m_monitors;
};

} // namespace bk
