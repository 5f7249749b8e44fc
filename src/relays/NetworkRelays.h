#pragma once

#include "HostCall.h"
#include "HostRecords.h"
#include <QString>
#include <string>

namespace bk {

struct HostBackends;

// The network relays: a chat request to Claude, OpenAI or an Ollama server, the list of models
// installed on an Ollama server, and the download of a calendar feed. Each call sends one HTTP
// request from the calling worker thread, waits for the whole answer, and returns what the UI
// needs of it or one error string behind the command's fixed prefix. Nothing is kept between
// calls, and an API key goes only into its own request's header, never into an error. The two
// providers' endpoints are fixed public addresses; they can be pointed elsewhere when the relays
// are made, which is how the tests aim them at a local server.
class NetworkRelays {
public:
    struct Endpoints {
        QString claude = QStringLiteral("https://api.anthropic.com/v1/messages");
        QString openAi = QStringLiteral("https://api.openai.com/v1/chat/completions");
    };

    NetworkRelays() = default;
    explicit NetworkRelays(Endpoints endpoints) : m_endpoints(std::move(endpoints)) {}

    HostResult chatClaude(const ProviderChatArguments &args) const;
    HostResult chatOpenAi(const ProviderChatArguments &args) const;
    HostResult chatOllama(const OllamaChatArguments &args) const;
    HostResult fetchIcs(const std::string &url) const;
    // The names of the models installed on the Ollama server at `baseUrl`, as a JSON array.
    HostResult listOllamaModels(const std::string &baseUrl) const;

    // Makes these relays the command table's network backends.
    void installInto(HostBackends &backends) const;

private:
    Endpoints m_endpoints;
};

} // namespace bk
