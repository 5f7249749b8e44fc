#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace bk {

// A small HTTP/1.1 server on 127.0.0.1 for tests of code that talks to the network for real. It
// records each request exactly as it arrived (request line, header fields in order, body bytes,
// and the raw bytes of the whole message) and answers with scripted responses: a status, header
// fields and a body, optionally cut off after some body bytes by closing the connection, delayed
// through a QTimer, or held until the test releases it. A response can also be given as the exact
// bytes to put on the wire, after which the server closes the connection: that is how a test
// serves a message HTTP would not build (a chunked body without its last chunk, a status line
// alone) and decides exactly where the answer ends. With a certificate and key it speaks TLS
// instead (QSslSocket::startServerEncryption). It lives on the thread that created it.
class LoopbackHttpServer : public QTcpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QByteArray version;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray raw;

        // The value of the first header field of that name (case-insensitive), if any.
        std::optional<QByteArray> header(QByteArrayView name) const
        {
            for (const auto &[key, value] : headers) {
                if (key.compare(name, Qt::CaseInsensitive) == 0)
                    return value;
            }
            return std::nullopt;
        }
    };

    struct Response {
        int status = 200;
        QByteArray reason = "OK";
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        qsizetype closeAfter = -1;      // close the connection after this many body bytes
        int delayMs = 0;                // answer after this many ms (a QTimer; benchmarks only)
        bool held = false;              // answer only when release() is called
        std::optional<QByteArray> wire; // these bytes as they are, then close; the rest is unused

        static Response json(QByteArray body, int status = 200)
        {
            Response r;
            r.status = status;
            r.reason = status == 200 ? "OK" : "Status";
            r.headers = {{"Content-Type", "application/json"}};
            r.body = std::move(body);
            return r;
        }

        static Response raw(QByteArray bytes)
        {
            Response r;
            r.wire = std::move(bytes);
            return r;
        }
    };

    using Responder = std::function<Response(const Request &)>;

    LoopbackHttpServer() { listen(QHostAddress::LocalHost); }
    LoopbackHttpServer(QSslCertificate certificate, QSslKey key)
        : m_certificate(std::move(certificate)), m_key(std::move(key))
    {
        listen(QHostAddress::LocalHost);
    }

    QString url(const QString &path = {}) const
    {
        const QString scheme = m_certificate.isNull() ? QStringLiteral("http") : QStringLiteral("https");
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(serverPort()).arg(path);
    }

    // Answers in this order; once the queue is empty the responder (if any) decides, else 500.
    void enqueue(Response response) { m_queue.push_back(std::move(response)); }
    void setResponder(Responder responder) { m_responder = std::move(responder); }

    // Sends the held answer to request `index`; false if it was not held or was sent already.
    bool release(int index)
    {
        for (auto it = m_held.begin(); it != m_held.end(); ++it) {
            if (it->first == index) {
                auto [socket, response] = std::move(it->second);
                m_held.erase(it);
                if (socket)
                    send(socket, response);
                return true;
            }
        }
        return false;
    }

    const QList<Request> &requests() const { return m_requests; }
    int connections() const { return m_connections; }
    int answered() const { return m_answered; }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++m_connections;
        QTcpSocket *socket = nullptr;
        if (m_certificate.isNull()) {
            socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
        } else {
            auto *tls = new QSslSocket(this);
            tls->setSocketDescriptor(descriptor);
            tls->setLocalCertificate(m_certificate);
            tls->setPrivateKey(m_key);
            QObject::connect(tls, &QSslSocket::sslErrors, tls, [tls] { tls->abort(); });
            tls->startServerEncryption();
            socket = tls;
        }
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            while (std::optional<Request> request = take(*buffer))
                dispatch(socket, std::move(*request));
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    // One whole request from the front of the buffer, once it has all arrived.
    static std::optional<Request> take(QByteArray &buffer)
    {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return std::nullopt;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        Request request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        request.version = requestLine.value(2);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const qsizetype colon = line.indexOf(':');
            request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            if (line.left(colon).compare("content-length", Qt::CaseInsensitive) == 0)
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        const qsizetype total = headEnd + 4 + length;
        if (buffer.size() < total)
            return std::nullopt;
        request.body = buffer.mid(headEnd + 4, length);
        request.raw = buffer.left(total);
        buffer.remove(0, total);
        return request;
    }

    void dispatch(QTcpSocket *socket, Request request)
    {
        const int index = static_cast<int>(m_requests.size());
        m_requests.append(std::move(request));
        Response response;
        if (!m_queue.empty()) {
            response = std::move(m_queue.front());
            m_queue.pop_front();
        } else if (m_responder) {
            response = m_responder(m_requests.last());
        } else {
            response.status = 500;
            response.reason = "No scripted answer";
        }
        if (response.held) {
            m_held.push_back({index, {QPointer<QTcpSocket>(socket), std::move(response)}});
        } else if (response.delayMs > 0) {
            QTimer::singleShot(response.delayMs, socket,
                               [this, socket, response] { send(socket, response); });
        } else {
            send(socket, response);
        }
    }

    void send(QTcpSocket *socket, const Response &response)
    {
        if (response.wire) {
            ++m_answered;
            socket->write(*response.wire);
            socket->disconnectFromHost();
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
        bool hasLength = false;
        for (const auto &[name, value] : response.headers) {
            head += name + ": " + value + "\r\n";
            hasLength = hasLength || name.compare("content-length", Qt::CaseInsensitive) == 0;
        }
        if (!hasLength)
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "\r\n";
        ++m_answered;
        if (response.closeAfter >= 0) {
            socket->write(head + response.body.left(response.closeAfter));
            socket->disconnectFromHost();
            return;
        }
        socket->write(head + response.body);
    }

    QSslCertificate m_certificate;
    QSslKey m_key;
    std::deque<Response> m_queue;
    Responder m_responder;
    QList<Request> m_requests;
    std::vector<std::pair<int, std::pair<QPointer<QTcpSocket>, Response>>> m_held;
    int m_connections = 0;
    int m_answered = 0;
};

} // namespace bk
