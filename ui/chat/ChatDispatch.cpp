/*
 * Turns the chat settings and the conversation into one host command and passes the outcome to a
 * callback. chatWithProvider first has providerCall pick the command and its arguments, or a
 * failure text. A failure reaches the callback through the scheduler; otherwise the host is called
 * and its result is turned into a ChatReply.
 */
#include "ChatDispatch.h"

#include "Personality.h"

namespace bk {

namespace {

nlohmann::json messageList(const QString &system, const std::vector<chat::ChatMessage> &history)
{
    nlohmann::json list = nlohmann::json::array();
    list.push_back({{"role", "system"}, {"content", system.toStdString()}});
    for (const auto &message : history)
        list.push_back({{"role", message.role.toStdString()}, {"content", message.content.toStdString()}});
    return list;
}

// A string is passed on without JSON quotes; other values become compact JSON, so a null shows as
// the text "null". The replace handler matters because dump throws on invalid UTF-8 by default.
QString replyText(const nlohmann::json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace

ProviderCall providerCall(const Settings &settings, const std::vector<chat::ChatMessage> &history)
{
    ProviderCall call;
    const auto model = [&](const char *fallback) {
        return (settings.model.isEmpty() ? QString::fromUtf8(fallback) : settings.model).toStdString();
    };
    if (settings.provider == QLatin1String("ollama")) {
        call.command = QStringLiteral("chat_ollama");
        call.args = {{"baseUrl", settings.ollamaUrl.toStdString()}, {"model", settings.model.toStdString()}};
    } else if (settings.provider == QLatin1String("openai")) {
        if (settings.openaiKey.isEmpty()) {
            call.failure = QStringLiteral("OpenAI API key not set");
            return call;
        }
        call.command = QStringLiteral("chat_openai");
        call.args = {{"apiKey", settings.openaiKey.toStdString()}, {"model", model("gpt-4o-mini")}};
    } else if (settings.provider == QLatin1String("claude")) {
        if (settings.claudeKey.isEmpty()) {
            call.failure = QStringLiteral("Claude API key not set");
            return call;
        }
        call.command = QStringLiteral("chat_claude");
        call.args = {{"apiKey", settings.claudeKey.toStdString()},
                     {"model", model("claude-sonnet-4-20250514")}};
    } else {
        call.failure = QStringLiteral("Unknown provider: ") + settings.provider;
        return call;
    }
    // Only branches that chose a command get here; the others have returned with a failure. args
    // is already an object, so this adds a third key beside the two set above.
    call.args["messages"] = messageList(systemPrompt(settings), history);
    return call;
}

TimerHandle chatWithProvider(const Settings &settings, const std::vector<chat::ChatMessage> &history,
                             HostCall &host, Scheduler &scheduler, QObject *context,
                             std::function<void(const ChatReply &)> done)
{
    ProviderCall call = providerCall(settings, history);
    // The failure text alone decides the route, so an early return in providerCall must set it, or
    // an empty command would go to the host.
    if (!call.failure.isEmpty()) {
        // The handle dies with its owner, so the answer never outlives the one who asked.
        return scheduler.after(0, [done = std::move(done), failure = std::move(call.failure)] {
            done({false, failure});
        });
    }
    host.call(call.command, call.args, context, [done = std::move(done)](const HostResult &result) {
        if (result.ok)
            done({true, replyText(result.value)});
        else
            done({false, result.error});
    });
    return {};
}

} // namespace bk
