#pragma once

#include "HostRecords.h"
#include <QByteArray>
#include <QByteArrayView>
#include <string>
#include <vector>

namespace bk {

// The JSON that crosses to and from the three chat providers. The request builders write compact
// UTF-8 JSON with members in the providers' documented order. The readers take an answer body
// straight from the network and never trust it: they stream through it without building a tree,
// keep only the reply text, refuse nesting deeper than `MaxReplyNesting`, and check the members
// they read (a required member missing or of another type makes the body unreadable; members they
// do not read may be anything).

// The outcome of reading one provider answer.
struct ProviderReply {
    enum class Kind {
        Text,       // `text` holds the reply, possibly empty
        Unreadable, // not JSON or not the provider's shape; `text` says why
        NoReply,    // well-formed, but without a reply where the provider puts one
    };
    Kind kind = Kind::Unreadable;
    std::string text;
};

// The outcome of reading an Ollama server's list of installed models.
struct ModelListReply {
    enum class Kind {
        Names,       // `names` holds the models, in the server's order, each once
        ServerError, // the server's own error object; `text` is its message
        Unreadable,  // not JSON or not the list's shape; `text` says why
    };
    Kind kind = Kind::Unreadable;
    std::vector<std::string> names;
    std::string text;
};

inline constexpr int MaxReplyNesting = 256;

QByteArray claudeRequestBody(const std::string &model, const std::vector<ChatMessage> &messages);
QByteArray openAiRequestBody(const std::string &model, const std::vector<ChatMessage> &messages);
QByteArray ollamaRequestBody(const std::string &model, const std::vector<ChatMessage> &messages);

// Claude: the `text` of the first element of `content`.
ProviderReply readClaudeReply(QByteArrayView body);
// OpenAI: the `content` of the first choice's `message`.
ProviderReply readOpenAiReply(QByteArrayView body);
// Ollama: the `content` of `message`, which the server leaves out when it answers with an error.
ProviderReply readOllamaReply(QByteArrayView body);
// Ollama's installed models: the `name` of each element of `models`. Every element must be an
// object with a string `name`; an empty name is left out (nothing could be asked for by it) and a
// name seen before is not repeated. Without `models`, a string `error` is the server's own
// complaint (a broken model store answers so).
ModelListReply readOllamaModelList(QByteArrayView body);

} // namespace bk
