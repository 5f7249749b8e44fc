#include "HttpExchange.h"

#include "HttpResponseReader.h"
#include <QEventLoop>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTcpSocket>
#include <memory>
#include <mutex>

namespace bk {

// Why sockets and not QNetworkAccessManager: Qt 6.4's HTTP/1 client, when a server closes in the
// middle of a chunked body, finishes the reply as a success or as an error depending on the order
// in which it notices the data and the close (about half of each on loopback), so a cut-off feed
// could pass for a whole one; it also sends a request again, unasked, when the connection closes
// before it has read the answer. Both are decided inside Qt where no caller can see them. Reading
// the response ourselves puts the decision on the bytes that arrived, and sends each request once.

namespace {

// Browsers stop at 20; a feed or provider that needs more is going round in circles.
constexpr int MaxRedirects = 20;

QNetworkProxy proxyFor(const QUrl &url)
{
    static std::once_flag once;
    std::call_once(once, [] { QNetworkProxyFactory::setUseSystemConfiguration(true); });
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    return proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
}

bool isPlainHttpProxy(const QNetworkProxy &proxy)
{
    return proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy;
}

QByteArray basicCredentials(const QString &user, const QString &password)
{
    return "Basic " + (user + u':' + password).toUtf8().toBase64();
}

// What one request on one connection brought back.
struct Hop {
    HttpResponseReader response;
    QString transportError; // the socket's own description of a failure other than a close
    bool fromProxy = false; // the answer came from a proxy that forwards plain HTTP, not the server
};

struct Request {
    QUrl url;
    QByteArray method;
    HttpExchange::Headers headers;
    std::optional<QByteArray> body;
};

QByteArray requestHead(const Request &request, const QNetworkProxy &proxy, bool absoluteTarget)
{
    const QUrl &url = request.url;
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    if (url.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(url.port());
    // The path goes out exactly as given, a leading double slash included.
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (!target.startsWith('/'))
        target.prepend('/');
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    if (absoluteTarget)
        target = url.scheme().toLatin1() + "://" + host + target;

    QByteArray head = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (!url.userName().isEmpty())
        head += "Authorization: " + basicCredentials(url.userName(), url.password()) + "\r\n";
    if (absoluteTarget && !proxy.user().isEmpty())
        head += "Proxy-Authorization: " + basicCredentials(proxy.user(), proxy.password()) + "\r\n";
    for (const auto &[name, value] : request.headers)
        head += name + ": " + value + "\r\n";
    if (request.body)
        head += "Content-Length: " + QByteArray::number(request.body->size()) + "\r\n";
    // One request per connection: the server may end the body with the close, and nothing lingers.
    head += "Connection: close\r\n\r\n";
    return head;
}

// Sends one request on a connection of its own and reads the answer to its end. What the answer
// is gets decided only here, after the connection has ended and every byte it carried has gone
// through the reader: a close noticed early or late, with or without an error, cannot change it.
Hop sendOnce(const Request &request)
{
    const QUrl &url = request.url;
    const bool tls = url.scheme() == QLatin1String("https");
    const QNetworkProxy proxy = proxyFor(url);
    // A plain-HTTP proxy takes the whole address in the request line; other proxies, and any
    // proxy for HTTPS, tunnel the connection and see nothing of the request.
    const bool forwarded = !tls && isPlainHttpProxy(proxy);

    std::unique_ptr<QTcpSocket> socket =
        tls ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();
    socket->setProxy(forwarded || proxy.type() == QNetworkProxy::DefaultProxy ? QNetworkProxy::NoProxy
                                                                              : proxy);
    QByteArray message = requestHead(request, proxy, forwarded);
    if (request.body)
        message += *request.body;

    Hop hop;
    hop.fromProxy = forwarded;
    QEventLoop loop;
    bool ended = false;
    const auto end = [&] {
        ended = true;
        loop.quit();
    };
    QTcpSocket *s = socket.get();
    QObject::connect(s, &QTcpSocket::readyRead, &loop, [&] {
        hop.response.feed(s->readAll());
        if (hop.response.isFinished())
            end();
    });
    QObject::connect(s, &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            hop.transportError = s->errorString();
        end();
    });
    QObject::connect(s, &QAbstractSocket::disconnected, &loop, end);
    if (tls) {
        auto *secure = static_cast<QSslSocket *>(s);
        QObject::connect(secure, &QSslSocket::encrypted, &loop, [s, &message] { s->write(message); });
        secure->connectToHostEncrypted(url.host(QUrl::FullyEncoded), static_cast<quint16>(url.port(443)));
    } else {
        QObject::connect(s, &QAbstractSocket::connected, &loop, [s, &message] { s->write(message); });
        if (forwarded)
            s->connectToHost(proxy.hostName(), proxy.port());
        else
            s->connectToHost(url.host(QUrl::FullyEncoded), static_cast<quint16>(url.port(80)));
    }
    if (!ended)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    hop.response.feed(s->readAll());
    if (!hop.response.isFinished())
        hop.response.close();
    s->abort();
    return hop;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

HttpAnswer notAnswered(const QString &why)
{
    HttpAnswer answer;
    answer.error = why;
    return answer;
}

HttpAnswer exchange(Request request)
{
    for (int redirects = 0;; ++redirects) {
        Hop hop = sendOnce(request);
        HttpResponseReader &response = hop.response;
        // Until a status line arrives the server has not answered; after it, it has, whatever
        // the status says. A proxy's demand for its own credentials is not the server's answer.
        if (!response.statusArrived())
            return notAnswered(hop.transportError.isEmpty() ? response.error() : hop.transportError);
        if (hop.fromProxy && response.headersComplete() && response.status() == 407)
            return notAnswered(QStringLiteral("the proxy requires authentication"));

        const std::optional<QByteArray> location = response.header("Location");
        if (response.headersComplete() && isRedirect(response.status()) && location) {
            if (redirects == MaxRedirects)
                return notAnswered(QStringLiteral("too many redirects"));
            const QUrl next = request.url.resolved(QUrl::fromEncoded(*location));
            if (!HttpExchange::isWebAddress(next))
                return notAnswered(
                    QStringLiteral("a redirect leads to an address that is not http or https"));
            if (request.url.scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http"))
                return notAnswered(QStringLiteral("a redirect from https to http was refused"));
            // 307 and 308 repeat the request as it was; the others turn it into a GET.
            if (response.status() != 307 && response.status() != 308) {
                request.method = "GET";
                request.body.reset();
                request.headers.removeIf([](const auto &field) {
                    return field.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
                });
            }
            // A key meant for one server never goes to another.
            if (!sameOrigin(request.url, next))
                request.headers.removeIf([](const auto &field) {
                    return field.first.compare("Content-Type", Qt::CaseInsensitive) != 0;
                });
            request.url = next;
            continue;
        }

        HttpAnswer answer;
        if (!response.isComplete()) {
            answer.stage = HttpAnswer::Stage::BodyUnreadable;
            answer.error = response.error();
            return answer;
        }
        answer.stage = HttpAnswer::Stage::Complete;
        answer.contentType = response.header("Content-Type").value_or(QByteArray());
        answer.body = response.takeBody();
        return answer;
    }
}

} // namespace

HttpAnswer HttpExchange::get(const QUrl &url)
{
    return exchange({url, "GET", {}, std::nullopt});
}

HttpAnswer HttpExchange::post(const QUrl &url, const Headers &headers, const QByteArray &body)
{
    return exchange({url, "POST", headers, body});
}

std::optional<QByteArray> HttpExchange::headerValue(std::string_view text)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (utf8.hasError())
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(decoded.size());
    for (const QChar c : decoded) {
        const char16_t unit = c.unicode();
        const bool control = (unit < 0x20 && unit != u'\t') || (unit >= 0x7F && unit < 0xA0);
        if (control || unit > 0xFF)
            return std::nullopt;
        bytes.append(static_cast<char>(unit));
    }
    return bytes;
}

bool HttpExchange::isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace bk
