#pragma once

#include <string>
#include <vector>

namespace bk {

// The records that cross from the UI into the host's commands, as plain values: the commands read
// them from a call's JSON arguments on the UI thread and may then hand them to a worker thread.

// One message of a conversation. Both members are required when read.
struct ChatMessage {
    std::string role;
    std::string content;

    friend bool operator==(const ChatMessage &, const ChatMessage &) = default;
};

// The arguments of the Claude and OpenAI relays.
struct ProviderChatArguments {
    std::string apiKey;
    std::string model;
    std::vector<ChatMessage> messages;
};

// The arguments of the Ollama relay, which talks to the user's own server and needs no key.
struct OllamaChatArguments {
    std::string baseUrl;
    std::string model;
    std::vector<ChatMessage> messages;
};

} // namespace bk
