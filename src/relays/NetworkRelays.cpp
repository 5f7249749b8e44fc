/*
 * Carries out the host's network requests, chat with three providers, calendar feeds and a model
 * list, and turns each outcome into a HostResult. A chat method prepares the address, headers and
 * body, and chat() posts them and hands the answer to the provider's own parser; feeds and model
 * lists follow the same path with a GET. Bad input is refused before anything is sent, and each
 * failure carries a prefix for the stage it happened in. The calls block until the exchange ends,
 * so they belong on a worker thread. installInto() connects the methods to the host.
 */
#include "NetworkRelays.h"

#include "FeedText.h"
#include "HostCommands.h"
#include "HttpExchange.h"
#include "ProviderReplies.h"

namespace bk {

namespace {

// The fixed texts of one chat provider's answers.
struct Provider {
    // The first two texts are prefixes with the reason appended. This one covers a request that
    // was refused here or got no answer, and for model lists also an error reported by the server.
    QString sendFailed;
    // For an answer that began but was cut off, or that arrived whole and could not be parsed.
    QString unreadable;
    // A whole message; nothing is appended.
    QString noReply;
};

const Provider Claude{QStringLiteral("Claude request failed: "),
                      QStringLiteral("Failed to parse Claude response: "),
                      QStringLiteral("No content in Claude response")};
const Provider OpenAi{QStringLiteral("OpenAI request failed: "),
                      QStringLiteral("Failed to parse OpenAI response: "),
                      QStringLiteral("No choices in OpenAI response")};
const Provider Ollama{QStringLiteral("Ollama request failed: "),
                      QStringLiteral("Failed to parse Ollama response: "),
                      QStringLiteral("No message in Ollama response")};

const QString KeyNotAHeader = QStringLiteral("the API key is not a valid HTTP header value");
const QString NotAWebAddress = QStringLiteral("the address is not a valid http or https URL");

// The read function is the only part that knows the provider's reply format. An error status with
// a whole body reaches it too, because HttpExchange does not judge the status.
HostResult chat(const Provider &provider, const QUrl &url, const HttpExchange::Headers &headers,
                const QByteArray &body, ProviderReply (*read)(QByteArrayView))
{
    // HttpExchange::post() checks redirect targets but not the first address, so the check has to
    // happen here.
    if (!HttpExchange::isWebAddress(url))
        return HostResult::failure(provider.sendFailed + NotAWebAddress);
    HttpAnswer answer = HttpExchange::post(url, headers, body);
    switch (answer.stage) {
    case HttpAnswer::Stage::NotAnswered:
        return HostResult::failure(provider.sendFailed + answer.error);
    case HttpAnswer::Stage::BodyUnreadable:
        return HostResult::failure(provider.unreadable + answer.error);
    case HttpAnswer::Stage::Complete:
        break;
    }
    ProviderReply reply = read(answer.body);
    switch (reply.kind) {
    case ProviderReply::Kind::Text:
        return HostResult::success(std::move(reply.text));
    case ProviderReply::Kind::NoReply:
        return HostResult::failure(provider.noReply);
    // Leaves the switch for the return below, where reply.text holds the reason and not a reply.
    case ProviderReply::Kind::Unreadable:
        break;
    }
    return HostResult::failure(provider.unreadable + QString::fromStdString(reply.text));
}

const QByteArray JsonContent = QByteArrayLiteral("application/json");

} // namespace

HostResult NetworkRelays::chatClaude(const ProviderChatArguments &args) const
{
    const std::optional<QByteArray> key = HttpExchange::headerValue(args.apiKey);
    // A key with a line break in it, for example one pasted with its newline, stops here and
    // nothing is sent. The message does not quote the key. An empty key is a valid header value
    // and goes out, leaving the verdict to the server.
    if (!key)
        return HostResult::failure(Claude.sendFailed + KeyNotAHeader);
    // If a redirect leads to another origin, HttpExchange drops every header in this list except
    // Content-Type, so the key stays with the server it was meant for.
    const HttpExchange::Headers headers{
        {"x-api-key", *key}, {"anthropic-version", "2023-06-01"}, {"Content-Type", JsonContent}};
    return chat(Claude, QUrl(m_endpoints.claude), headers, claudeRequestBody(args.model, args.messages),
                &readClaudeReply);
}

HostResult NetworkRelays::chatOpenAi(const ProviderChatArguments &args) const
{
    const std::optional<QByteArray> key = HttpExchange::headerValue(args.apiKey);
    if (!key)
        return HostResult::failure(OpenAi.sendFailed + KeyNotAHeader);
    // The key has been checked by now, and the fixed "Bearer " in front cannot make it invalid.
    const HttpExchange::Headers headers{{"Authorization", "Bearer " + *key}, {"Content-Type", JsonContent}};
    return chat(OpenAi, QUrl(m_endpoints.openAi), headers, openAiRequestBody(args.model, args.messages),
                &readOpenAiReply);
}

HostResult NetworkRelays::chatOllama(const OllamaChatArguments &args) const
{
    // Joined as text: a base address ending in "/" keeps its double slash, as the user wrote it.
    const QUrl url(QString::fromStdString(args.baseUrl + "/api/chat"));
    // No key is involved, but the base address comes from the caller, so the check in chat()
    // matters here: an empty base gives "/api/chat", which has no scheme or host and is refused.
    return chat(Ollama, url, {{"Content-Type", JsonContent}}, ollamaRequestBody(args.model, args.messages),
                &readOllamaReply);
}

HostResult NetworkRelays::fetchIcs(const std::string &url) const
{
    const QString fetchFailed = QStringLiteral("Failed to fetch ICS: ");
    const QUrl address = feedAddress(QString::fromStdString(url));
    // The test is made on the result of feedAddress(), not on the caller's text, because that
    // result is what gets requested.
    if (!HttpExchange::isWebAddress(address))
        return HostResult::failure(fetchFailed + NotAWebAddress);
    const HttpAnswer answer = HttpExchange::get(address);
    switch (answer.stage) {
    case HttpAnswer::Stage::NotAnswered:
        return HostResult::failure(fetchFailed + answer.error);
    // A feed that was cut off is a failure, and the part that did arrive is not passed on, so a
    // shortened calendar cannot pass for a whole one.
    case HttpAnswer::Stage::BodyUnreadable:
        return HostResult::failure(QStringLiteral("Failed to read ICS body: ") + answer.error);
    case HttpAnswer::Stage::Complete:
        break;
    }
    // Complete says nothing about the status, so the body of a 404 is decoded and returned like
    // that of a 200. The content type goes along for the decoding.
    return HostResult::success(decodeFeedBody(answer.body, answer.contentType).toStdString());
}

HostResult NetworkRelays::listOllamaModels(const std::string &baseUrl) const
{
    // Joined as text, like the chat address, so both reach the same server whatever the user wrote.
    const QUrl url(QString::fromStdString(baseUrl + "/api/tags"));
    if (!HttpExchange::isWebAddress(url))
        return HostResult::failure(Ollama.sendFailed + NotAWebAddress);
    const HttpAnswer answer = HttpExchange::get(url);
    switch (answer.stage) {
    case HttpAnswer::Stage::NotAnswered:
        return HostResult::failure(Ollama.sendFailed + answer.error);
    case HttpAnswer::Stage::BodyUnreadable:
        return HostResult::failure(Ollama.unreadable + answer.error);
    case HttpAnswer::Stage::Complete:
        break;
    }
    // The answer is whole at this point, but it can still be an error report from the server. That
    // gets the request prefix, while an answer that makes no sense gets the parse prefix.
    ModelListReply reply = readOllamaModelList(answer.body);
    switch (reply.kind) {
    case ModelListReply::Kind::Names:
        return HostResult::success(nlohmann::json(std::move(reply.names)));
    case ModelListReply::Kind::ServerError:
        return HostResult::failure(Ollama.sendFailed + QString::fromStdString(reply.text));
    case ModelListReply::Kind::Unreadable:
        break;
    }
    return HostResult::failure(Ollama.unreadable + QString::fromStdString(reply.text));
}

// Each handler holds its own copy of this object, so the backends may outlive it, and later
// changes to it do not reach them. The captured copies are const, so a method called this way has
// to be const as well.
void NetworkRelays::installInto(HostBackends &backends) const
{
    backends.chatClaude = [relays = *this](const ProviderChatArguments &args) {
        return relays.chatClaude(args);
    };
    backends.chatOpenAi = [relays = *this](const ProviderChatArguments &args) {
        return relays.chatOpenAi(args);
    };
    backends.chatOllama = [relays = *this](const OllamaChatArguments &args) {
        return relays.chatOllama(args);
    };
    backends.fetchIcs = [relays = *this](const std::string &url) { return relays.fetchIcs(url); };
    backends.listOllamaModels = [relays = *this](const std::string &baseUrl) {
        return relays.listOllamaModels(baseUrl);
    };
}

} // namespace bk
