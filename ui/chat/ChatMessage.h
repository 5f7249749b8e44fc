#pragma once

#include <QString>

namespace bk::chat {

// One message of the conversation: `role` is "system", "user" or "assistant". The session keeps
// only user and assistant messages; a system message exists only inside one request. (The host
// has a record of the same name for what it reads from a call, hence the namespace.)
struct ChatMessage {
    QString role;
    QString content;

    friend bool operator==(const ChatMessage &, const ChatMessage &) = default;
};

} // namespace bk::chat
