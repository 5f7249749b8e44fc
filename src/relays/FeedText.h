#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUrl>

namespace bk {

// Turns a downloaded calendar feed into text the way a browser would: a byte-order mark decides
// first (UTF-8, UTF-16LE, UTF-16BE; the mark is dropped), then the Content-Type's charset when it
// is a label of the WHATWG Encoding Standard (so "iso-8859-1", "latin1" and "us-ascii" all mean
// windows-1252), and otherwise UTF-8. Decoding never fails: bytes that are not valid in the chosen
// encoding become U+FFFD.
QString decodeFeedBody(QByteArrayView body, QByteArrayView contentType);

// The WHATWG name of the encoding a charset label stands for, or an empty string for a label the
// standard does not know. Letter case and surrounding whitespace are ignored.
QByteArray encodingForLabel(QByteArrayView label);

// Where a feed is downloaded from. Calendar services hand out subscription addresses as webcal://
// or webcals://, a scheme that only tells the system to open a calendar program; the feed itself
// is served over HTTPS at the same host and path. Other addresses are taken as written.
QUrl feedAddress(const QString &address);

} // namespace bk
