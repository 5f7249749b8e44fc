#pragma once

#include "ChatMessage.h"
#include "HostCall.h"
#include "Scheduler.h"
#include "Settings.h"

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

namespace bk {

// The answer of one chat turn: the reply text, or the failure's message.
struct ChatReply {
    bool ok = false;
    QString text;
};

// What one chat turn asks of the host: the provider's command and its arguments, or, when nothing
// may be sent (a missing key, an unknown provider), the failure's message.
struct ProviderCall {
    QString command;
    nlohmann::json args;
    QString failure;
};

// Builds the request for the provider the settings name: the system prompt of the personality,
// then the whole history, the same list for every provider (the host's Claude relay lifts the
// system message into its own field). An empty model becomes the provider's default, except for
// Ollama, which gets the setting unchanged.
ProviderCall providerCall(const Settings &settings, const std::vector<chat::ChatMessage> &history);

// Asks the provider for the next reply and answers once, later, on the UI thread. A failure found
// before calling the host answers through `scheduler` on its next turn; the returned handle holds
// that answer (it is empty when the host was called). Answers are dropped once `context` is gone.
[[nodiscard]] TimerHandle chatWithProvider(const Settings &settings,
                                           const std::vector<chat::ChatMessage> &history, HostCall &host,
                                           Scheduler &scheduler, QObject *context,
                                           std::function<void(const ChatReply &)> done);

} // namespace bk
