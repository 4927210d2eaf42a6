#pragma once
// What an HTTP reply's bytes say as text, and how a reply is named in the log.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace platform {

// The charset a Content-Type names, lower case, without quotes; empty when it names none.
QByteArray charsetOf(QByteArrayView contentType);

// The reply's bytes as text. Bytes that begin with the UTF-8 byte order mark are UTF-8 (the mark is
// no part of the text), whatever the server says; otherwise UTF-8 when the charset is "utf-8" (or
// "utf8"), else GBK. A byte that starts no character becomes U+FFFD.
QString decodeReplyBody(QByteArrayView body, QByteArrayView charset);

// True when the bytes are well-formed UTF-8.
bool isUtf8(QByteArrayView bytes);

// The address as the log names it: without a user or password it may carry, its path readable.
QString addressForLog(const QString& url);

// What came back, for the log: its length and its first bytes, in hex and as text, with every
// control character and quote escaped, so no reply can break or forge a log line, e.g.
//     14 bytes, beginning ef bb bf e7 89 88 e6 9c ac 3a 56 65 72 20 … "版本:Ver …"
QString bytesForLog(QByteArrayView body, const QString& text);

} // namespace platform
