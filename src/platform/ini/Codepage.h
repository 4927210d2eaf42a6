#pragma once
// The ANSI code page of the program's files: CP936 (GBK), encoded through iconv and decoded through
// a table written from iconv's converter (the tests hold the two together).
// Both directions are strict: text GBK cannot hold (Hangul, emoji, a lone surrogate) and bytes that
// are no GBK sequence are reported, never replaced by "?" or dropped.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace platform {

// The text in CP936, or nothing when a character of it has no CP936 form.
std::optional<QByteArray> encodeGbk(QStringView text);

// True when every character of the text has a CP936 form.
bool canEncodeGbk(QStringView text);

// The CP936 bytes as text, or nothing when they hold a byte sequence that is not CP936.
std::optional<QString> decodeGbk(QByteArrayView bytes);

// True when decodeGbk would take the bytes; nothing is decoded.
bool isGbk(QByteArrayView bytes);

// The longest start of valid CP936 bytes that is at most maxBytes long and ends on a whole
// character: a double-byte character that the limit would cut is left out whole.
QByteArrayView cutGbk(QByteArrayView bytes, qsizetype maxBytes);

} // namespace platform
