/*
 * Parses an HTTP/1 response as a state machine whose state is m_step. feed() appends bytes to
 * m_buffer and runs step() until it needs more bytes or the response is finished; step() takes one
 * line or one slice of body per call, and m_read marks how far it has got. When the final header
 * section ends, startBody() picks how the end of the body will be recognised. close() must come
 * after the last feed(), since it turns whatever is still unfinished into a success or a failure.
 * Complete and Failed are final: neither feed() nor close() leaves them.
 */
#include "HttpResponseReader.h"

namespace bk {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A decimal length of at most 18 digits, so that it cannot overflow.
std::optional<qint64> decimalLength(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        // A sign or an inner space is refused as well: "+5" is no length here, though a general
        // number parser would take it.
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The values of every field of that name, each split at its commas: a repeated field and a
// comma-joined one say the same thing in HTTP.
QList<QByteArray> listValues(const HttpResponseReader::Fields &fields, QByteArrayView name)
{
    QList<QByteArray> values;
    for (const auto &[key, value] : fields) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // A field with an empty value still gives one empty entry, so startBody() sees the field
        // as present and refuses it instead of treating it as absent.
        for (const QByteArray &part : value.split(','))
            values.append(part.trimmed());
    }
    return values;
}

} // namespace

// The first field of that name wins. Until headersComplete() is true the fields may belong to an
// interim response or an unfinished section, so callers check that as well.
std::optional<QByteArray> HttpResponseReader::header(QByteArrayView name) const
{
    for (const auto &[key, value] : m_headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

void HttpResponseReader::feed(QByteArrayView bytes)
{
    if (isFinished() || bytes.isEmpty())
        return;
    // Parsed bytes are dropped lazily, because removing them moves the rest of the buffer. With
    // 100000 bytes held and 70000 parsed, both tests below pass and only 30000 bytes move; with
    // 10000 parsed they stay until later.
    if (m_read == m_buffer.size()) {
        m_buffer.clear();
        m_read = 0;
    } else if (m_read > 64 * 1024 && m_read * 2 > m_buffer.size()) {
        m_buffer.remove(0, m_read);
        m_read = 0;
    }
    m_buffer.append(bytes);
    while (!isFinished() && step()) {
    }
}

void HttpResponseReader::close()
{
    switch (m_step) {
    case Step::UntilClose:
        m_step = Step::Complete;
        return;
    case Step::Complete:
    case Step::Failed:
        return;
    // An interim response leads back to this state with m_statusArrived set, so the flag tells a
    // silent server from one that only announced an answer.
    case Step::StatusLine:
        fail(m_statusArrived
                 ? QStringLiteral("the connection closed after an interim response, before the final one")
                 : QStringLiteral("the connection closed before a response arrived"));
        return;
    case Step::HeaderLines:
        fail(QStringLiteral("the connection closed in the middle of the response headers"));
        return;
    case Step::LengthBody:
        fail(QStringLiteral("the connection closed after %1 of %2 body bytes")
                 .arg(m_body.size())
                 .arg(m_expected));
        return;
    case Step::ChunkSize:
    case Step::ChunkData:
    case Step::ChunkEnd:
        fail(QStringLiteral("the connection closed before the last chunk of the body (%1 bytes arrived)")
                 .arg(m_body.size()));
        return;
    // The zero-size chunk has arrived but not the blank line that ends the message, so the body
    // still does not count as whole.
    case Step::Trailers:
        fail(QStringLiteral("the connection closed in the trailer fields of a chunked body"));
        return;
    }
}

// True means progress or a failure just recorded, and feed() calls again unless the response is
// finished. False means that more bytes are needed or that takeLine() failed; either way the loop
// in feed() stops.
bool HttpResponseReader::step()
{
    switch (m_step) {
    case Step::StatusLine:
    case Step::HeaderLines:
    case Step::ChunkSize:
    case Step::ChunkEnd:
    case Step::Trailers: {
        const std::optional<QByteArray> line = takeLine();
        if (!line)
            return false;
        if (m_step == Step::StatusLine)
            return readStatusLine(*line);
        if (m_step == Step::HeaderLines)
            return readHeaderLine(*line);
        // The line break after a chunk's data must leave an empty line here. Anything else means
        // that the size and the data disagree.
        if (m_step == Step::ChunkEnd) {
            if (line->isEmpty())
                m_step = Step::ChunkSize;
            else
                fail(QStringLiteral("a chunk of the body does not end where its size says"));
            return true;
        }
        if (m_step == Step::Trailers) {
            // Trailer fields are counted and dropped, never added to m_headers. They draw on the
            // same allowance as the headers, so a chunked body cannot end in an endless trailer
            // section.
            m_headerBytes += line->size() + 2;
            if (m_headerBytes > MaxHeaderSection)
                fail(QStringLiteral("the response headers are too large"));
            else if (line->isEmpty())
                m_step = Step::Complete;
            return true;
        }
        // A chunk size in hexadecimal, perhaps followed by extensions that mean nothing to us.
        const QByteArray size =
            line->left(line->indexOf(';') < 0 ? line->size() : line->indexOf(';')).trimmed();
        qint64 value = 0;
        for (const char c : size) {
            // The bound is tested before multiplying: at most 2^55 * 16 + 15 is reached, which
            // fits in a qint64. "1A;x=1" is cut to "1A" and gives 1, then 1 * 16 + 10 = 26.
            if (hexValue(c) < 0 || value > (qint64(1) << 55)) {
                fail(QStringLiteral("a chunk size of the body is malformed"));
                return true;
            }
            value = value * 16 + hexValue(c);
        }
        // An empty size passes the loop untouched with value 0 and would otherwise be taken for
        // the last chunk.
        if (size.isEmpty()) {
            fail(QStringLiteral("a chunk size of the body is malformed"));
            return true;
        }
        m_remaining = value;
        m_step = value == 0 ? Step::Trailers : Step::ChunkData;
        return true;
    }
    case Step::LengthBody:
    case Step::ChunkData:
    case Step::UntilClose: {
        // Bytes beyond m_remaining stay in the buffer, since they belong to the chunk's line end.
        // The two counted states are entered only with m_remaining above 0, so a take of 0 means
        // that the buffer is used up.
        const qsizetype take = m_step == Step::UntilClose ? pending() : qMin<qint64>(pending(), m_remaining);
        if (take == 0)
            return false;
        m_body.append(QByteArrayView(m_buffer).sliced(m_read, take));
        m_read += take;
        if (m_step == Step::UntilClose)
            return true;
        m_remaining -= take;
        if (m_remaining == 0)
            m_step = m_step == Step::LengthBody ? Step::Complete : Step::ChunkEnd;
        return true;
    }
    case Step::Complete:
    case Step::Failed:
        return false;
    }
    return false;
}

std::optional<QByteArray> HttpResponseReader::takeLine()
{
    const qsizetype end = m_buffer.indexOf('\n', m_read);
    if (end < 0) {
        // The limit is tested with and without a line feed in sight, so the result is the same
        // however the bytes were split: 16384 bytes before the line feed pass, 16385 fail.
        if (pending() > MaxLine)
            fail(QStringLiteral("a line of the response is too long"));
        return std::nullopt;
    }
    if (end - m_read > MaxLine) {
        fail(QStringLiteral("a line of the response is too long"));
        return std::nullopt;
    }
    QByteArray line = m_buffer.sliced(m_read, end - m_read);
    m_read = end + 1;
    // A line ending in a bare line feed is accepted too.
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool HttpResponseReader::readStatusLine(const QByteArray &line)
{
    // Blank lines before a status line are tolerated, as HTTP asks of a client.
    m_headerBytes += line.size() + 2;
    // The count is never reset, so blank lines and repeated interim responses use up the same
    // allowance and cannot go on for ever.
    if (m_headerBytes > MaxHeaderSection) {
        fail(QStringLiteral("the response headers are too large"));
        return true;
    }
    if (line.isEmpty())
        return true;
    // "HTTP/1.1 200 OK": a version, a three-digit code, and a reason that may be empty or missing.
    const bool shaped = line.size() >= 12 && line.startsWith("HTTP/1.") && isDigit(line[7]) &&
                        line[8] == ' ' && isDigit(line[9]) && isDigit(line[10]) && isDigit(line[11]) &&
                        (line.size() == 12 || line[12] == ' ');
    // A misshapen line becomes status 0, which the range test rejects together with codes such as
    // 099.
    const int status = shaped ? line.mid(9, 3).toInt() : 0;
    if (status < 100 || status > 599) {
        fail(QStringLiteral("the answer is not an HTTP/1 response"));
        return true;
    }
    m_statusArrived = true;
    m_status = status;
    // Fields of an interim response must not mix with those of the final one, where they could
    // change the framing or a redirect.
    m_headers.clear();
    m_step = Step::HeaderLines;
    return true;
}

bool HttpResponseReader::readHeaderLine(const QByteArray &line)
{
    m_headerBytes += line.size() + 2;
    if (m_headerBytes > MaxHeaderSection) {
        fail(QStringLiteral("the response headers are too large"));
        return true;
    }
    if (line.isEmpty()) {
        // An interim response (100 Continue, 103 Early Hints) only announces the final one.
        if (m_status < 200) {
            m_step = Step::StatusLine;
            return true;
        }
        m_headersComplete = true;
        startBody();
        return true;
    }
    // A line that starts with a blank continues the previous value, joined by one space. With no
    // field before it, it falls through and is refused for the blank in its name.
    if ((line[0] == ' ' || line[0] == '\t') && !m_headers.isEmpty()) {
        m_headers.last().second += ' ' + line.trimmed();
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    const QByteArray name = line.left(colon);
    // A missing colon gives -1 and an empty name gives 0. "Content-Length : 5" is refused because
    // the name with its blank would match no lookup, and the body would then be read to the close.
    if (colon <= 0 || name.contains(' ') || name.contains('\t')) {
        fail(QStringLiteral("a header line of the response is malformed"));
        return true;
    }
    m_headers.append({name, line.mid(colon + 1).trimmed()});
    return true;
}

void HttpResponseReader::startBody()
{
    if (m_status == 204 || m_status == 304) {
        m_step = Step::Complete;
        return;
    }
    // Transfer-Encoding is examined before Content-Length and wins: when both are present, the
    // length is not even read.
    const QList<QByteArray> codings = listValues(m_headers, "Transfer-Encoding");
    if (!codings.isEmpty()) {
        // We ask for no transfer coding, so chunked, once, is the only one a server may use.
        if (codings.size() != 1 || codings.first().compare("chunked", Qt::CaseInsensitive) != 0) {
            fail(QStringLiteral("the body has a transfer coding this client does not read: %1")
                     .arg(QString::fromLatin1(codings.join(", ").left(60))));
            return;
        }
        m_step = Step::ChunkSize;
        return;
    }
    const QList<QByteArray> lengths = listValues(m_headers, "Content-Length");
    if (lengths.isEmpty()) {
        m_step = Step::UntilClose;
        return;
    }
    // Repeated lengths are only tolerated when they all agree.
    const std::optional<qint64> first = decimalLength(lengths.first());
    // Values are compared as numbers: "5, 5" and "5, 05" agree, "5, 6" does not. One invalid entry
    // spoils the whole list.
    bool agreed = first.has_value();
    for (const QByteArray &other : lengths)
        agreed = agreed && decimalLength(other) == first;
    if (!agreed) {
        fail(QStringLiteral("the Content-Length of the response is not one valid length"));
        return;
    }
    const qint64 length = first.value_or(0);
    m_expected = m_remaining = length;
    // An empty body is complete at once. In LengthBody it would wait for bytes that never come,
    // and close() would report it as cut off.
    m_step = length == 0 ? Step::Complete : Step::LengthBody;
}

// Callers stop parsing right after this, so the first reason is the one kept.
void HttpResponseReader::fail(const QString &why)
{
    m_step = Step::Failed;
    m_error = why;
}

} // namespace bk
