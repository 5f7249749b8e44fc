#pragma once

#include "HostCall.h"

namespace bk {

class HostCommands;

// The UI layer's view of the host: forwards each call to the command table, which answers once,
// later, on the UI thread, and not at all once the call's context is gone. The bridge does not
// own the table; both live for the whole run.
class HostBridge : public HostCall {
public:
    explicit HostBridge(HostCommands &commands) : m_commands(commands) {}

    void call(const QString &command, const nlohmann::json &args, QObject *context, Completion done) override;

private:
    HostCommands &m_commands;
};

} // namespace bk
