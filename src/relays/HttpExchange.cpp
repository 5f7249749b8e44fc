#include "HttpExchange.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <memory>
#include <mutex>

namespace bk {

namespace {

void useSystemProxy()
{
    static std::once_flag once;
    std::call_once(once, [] { QNetworkProxyFactory::setUseSystemConfiguration(true); });
}

// Errors Qt raises from the status line of a response it has received in full.
bool isStatusError(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

HttpAnswer::Stage stageOf(const QNetworkReply &reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError || isStatusError(error))
        return HttpAnswer::Stage::Complete;
    const int code = static_cast<int>(error);
    const bool responseBegan = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // A redirect loop leaves the status of the last hop behind, and a proxy's refusal is not the
    // server's answer; neither is a response to the request.
    if (!responseBegan || error == QNetworkReply::TooManyRedirectsError ||
        error == QNetworkReply::InsecureRedirectError || (code >= 101 && code <= 199))
        return HttpAnswer::Stage::NotAnswered;
    return HttpAnswer::Stage::BodyUnreadable;
}

// Qt normalises the path when it writes the request line and then drops one slash from a path that
// begins with two (so that it cannot read as an authority). A leading "/." goes in that
// normalisation and leaves the path exactly as it was given, double slash and all.
QUrl keepLeadingSlashes(QUrl url)
{
    const QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1String("//")))
        url.setPath(QLatin1String("/.") + path, QUrl::TolerantMode);
    return url;
}

HttpAnswer exchange(QNetworkRequest request, const QByteArray *body)
{
    request.setUrl(keepLeadingSlashes(request.url()));
    useSystemProxy();
    QNetworkAccessManager client;
    std::unique_ptr<QNetworkReply> reply(body ? client.post(request, *body) : client.get(request));
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    HttpAnswer answer;
    answer.stage = stageOf(*reply);
    if (answer.stage != HttpAnswer::Stage::Complete) {
        answer.error = reply->errorString();
        return answer;
    }
    answer.body = reply->readAll();
    answer.contentType = reply->rawHeader("Content-Type");
    return answer;
}

} // namespace

HttpAnswer HttpExchange::get(const QUrl &url)
{
    return exchange(QNetworkRequest(url), nullptr);
}

HttpAnswer HttpExchange::post(const QUrl &url, const Headers &headers, const QByteArray &body)
{
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    return exchange(request, &body);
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
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace bk
