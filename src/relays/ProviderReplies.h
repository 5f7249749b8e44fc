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

} // namespace bk
