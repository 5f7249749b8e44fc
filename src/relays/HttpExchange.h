#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <string_view>
#include <utility>

namespace bk {

// What became of one HTTP request.
struct HttpAnswer {
    enum class Stage {
        NotAnswered,    // never sent, or no response came back (address, DNS, connection, TLS, redirects)
        BodyUnreadable, // the response began but its body could not be read to the end
        Complete,       // a whole response, whatever its status
    };
    Stage stage = Stage::NotAnswered;
    QString error; // the client's description when the stage is not Complete
    QByteArray body;
    QByteArray contentType;
};

// One HTTP exchange, start to finish, on the calling thread: HTTP/1.1 on a connection of its own
// (no cookies, cache or connection outlive it), through the system's proxy, following redirects
// and with no time limit. The caller's thread runs its own event loop until the answer is
// complete, so this belongs on a worker thread; the UI thread never calls it. The request is sent
// once and never repeated. The status code is not judged: once a status line has arrived the
// server has answered, and the body is whatever the message's own framing says it is, so an error
// status with a body is a complete answer like any other, and a body cut short of its
// Content-Length or its last chunk is never taken for a whole one.
class HttpExchange {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    static HttpAnswer get(const QUrl &url);
    static HttpAnswer post(const QUrl &url, const Headers &headers, const QByteArray &body);

    // The bytes to send for a header value, or nothing when the text cannot be one: a line break
    // or another control character, or a character beyond Latin-1. Checked before anything is sent
    // so that a bad value never splits a header on the wire.
    static std::optional<QByteArray> headerValue(std::string_view text);

    // Only plain HTTP and HTTPS leave the host; a user's address must not read local files.
    static bool isWebAddress(const QUrl &url);
};

} // namespace bk
