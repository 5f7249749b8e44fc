/*
 * Hands each UI call straight to HostCommands, moving the completion callback along.
 */
#include "HostBridge.h"

#include "HostCommands.h"

namespace bk {

void HostBridge::call(const QString &command, const nlohmann::json &args, QObject *context, Completion done)
{
    m_commands.call(command, args, context, std::move(done));
}

} // namespace bk
