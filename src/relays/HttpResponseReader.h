#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace bk {

// Reads one HTTP/1.1 response from the bytes of a connection, in whatever pieces they arrive, and
// knows from the message's own framing whether it is whole: a Content-Length body has all its
// bytes, a chunked body ends with its last chunk, and only a body with neither runs to the close
// of the connection. Interim 1xx responses are passed over; 204 and 304 carry no body. Nothing in
// the input is trusted: lines and the header section have size limits, and a malformed message
// fails with a few words saying why. The decision never depends on how the bytes were split or on
// when the close was noticed, only on the bytes themselves.
class HttpResponseReader {
public:
    using Fields = QList<std::pair<QByteArray, QByteArray>>;

    void feed(QByteArrayView bytes);
    // The connection has ended: a body that runs to the close is now whole, anything else is cut off.
    void close();

    bool isComplete() const { return m_step == Step::Complete; }
    bool hasFailed() const { return m_step == Step::Failed; }
    bool isFinished() const { return isComplete() || hasFailed(); }

    // Whether a status line arrived, interim ones included: from then on the server has answered.
    bool statusArrived() const { return m_statusArrived; }
    // The final response's status line and header fields are all in (its body may still be short).
    bool headersComplete() const { return m_headersComplete; }
    int status() const { return m_status; }
    const Fields &headers() const { return m_headers; }
    std::optional<QByteArray> header(QByteArrayView name) const;

    const QByteArray &body() const { return m_body; }
    QByteArray takeBody() { return std::move(m_body); }
    // Why the response failed; empty unless hasFailed().
    const QString &error() const { return m_error; }

    static constexpr qsizetype MaxLine = 16 * 1024;
    static constexpr qsizetype MaxHeaderSection = 256 * 1024;

private:
    enum class Step {
        StatusLine,
        HeaderLines,
        LengthBody,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailers,
        UntilClose,
        Complete,
        Failed,
    };

    bool step();
    std::optional<QByteArray> takeLine();
    bool readStatusLine(const QByteArray &line);
    bool readHeaderLine(const QByteArray &line);
    void startBody();
    void fail(const QString &why);
    qsizetype pending() const { return m_buffer.size() - m_read; }

    Step m_step = Step::StatusLine;
    QByteArray m_buffer; // bytes not yet parsed begin at m_read
    qsizetype m_read = 0;
    qsizetype m_headerBytes = 0;
    qint64 m_remaining = 0; // body or chunk bytes still to come
    qint64 m_expected = 0;  // the Content-Length, for the message when it is cut off
    bool m_statusArrived = false;
    bool m_headersComplete = false;
    int m_status = 0;
    Fields m_headers;
    QByteArray m_body;
    QString m_error;
};

} // namespace bk
