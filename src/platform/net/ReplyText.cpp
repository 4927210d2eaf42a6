/*
 * Turns the raw bytes of an HTTP reply into text and into short strings fit for a log line.
 * decodeReplyBody looks for a byte order mark first, then at the charset, which it compares in the
 * lower-case form charsetOf gives, and falls back to GBK. bytesForLog takes the bytes together
 * with the text already decoded from them and shows the start of both.
 */
#include "platform/net/ReplyText.h"

#include "platform/ini/Codepage.h"

#include <QStringDecoder>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace platform {
namespace {

constexpr QByteArrayView kUtf8Bom("\xEF\xBB\xBF");
constexpr qsizetype kLoggedBytes = 16;
constexpr qsizetype kLoggedCharacters = 24;

// Text of GBK bytes for showing: a byte that starts no GBK character becomes U+FFFD.
QString decodeGbkForDisplay(QByteArrayView bytes) {
    if (auto text = decodeGbk(bytes))
        return *text;
    QString out;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const qsizetype length = (lead >= 0x81 && lead <= 0xFE && i + 1 < bytes.size()) ? 2 : 1;
        // A refused pair costs only its first byte: the second is tried again as a possible start,
        // so one bad byte does not swallow the good character after it.
        if (auto unit = decodeGbk(bytes.sliced(i, length))) {
            out += *unit;
            i += length;
        } else {
            out += QChar(QChar::ReplacementCharacter);
            ++i;
        }
    }
    return out;
}

bool mustEscape(QChar c) {
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString escaped(QStringView text) {
    QString out;
    for (const QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\' + QString(c);
        else if (c == u'\n')
            out += u"\\n"_s;
        else if (c == u'\r')
            out += u"\\r"_s;
        else if (c == u'\t')
            out += u"\\t"_s;
        else if (mustEscape(c))
            out += u"\\u%1"_s.arg(uint(c.unicode()), 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

} // namespace

QByteArray charsetOf(QByteArrayView contentType) {
    const QByteArray type = contentType.toByteArray().toLower();
    const qsizetype at = type.indexOf("charset=");
    if (at < 0)
        return {};
    // The 8 skips "charset=" itself: text/html; Charset="UTF-8"; x=1 ends up as utf-8.
    QByteArray charset = type.mid(at + 8);
    const qsizetype end = charset.indexOf(';');
    if (end >= 0)
        charset.truncate(end);
    return charset.trimmed().replace('"', QByteArray());
}

bool isUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs only when the result becomes a QString, so hasError() means nothing
    // before this line. Stateless makes a sequence cut off at the end an error too.
    const QString ignored = decoder.decode(bytes);
    return !decoder.hasError();
}

QString decodeReplyBody(QByteArrayView body, QByteArrayView charset) {
    if (body.startsWith(kUtf8Bom))
        return QString::fromUtf8(body.sliced(kUtf8Bom.size()));
    if (charset == "utf-8" || charset == "utf8")
        return QString::fromUtf8(body);
    return decodeGbkForDisplay(body);
}

QString addressForLog(const QString& url) {
    const QUrl parsed(url);
    // The fixed phrase keeps an unparsable string, which may still hold a password, out of the
    // log.
    if (!parsed.isValid())
        return u"(an address that is no URL)"_s;
    return parsed.toDisplayString(QUrl::RemoveUserInfo);
}

QString bytesForLog(QByteArrayView body, const QString& text) {
    if (body.isEmpty())
        return u"0 bytes"_s;
    QStringList hex;
    for (const char b : body.first(std::min(body.size(), kLoggedBytes)))
        hex.append(u"%1"_s.arg(uint(static_cast<unsigned char>(b)), 2, 16, QChar(u'0')));
    const bool moreBytes = body.size() > kLoggedBytes;
    const bool moreText = text.size() > kLoggedCharacters;
    // The reply's text goes in through one arg() call with all four strings, so a "%4" inside it
    // is not taken for a placeholder.
    return u"%1 bytes, beginning %2%3 \"%4%5\""_s.arg(body.size())
        .arg(hex.join(u' '), moreBytes ? u" …"_s : QString(),
             escaped(QStringView(text).first(std::min(text.size(), kLoggedCharacters))),
             moreText ? u"…"_s : QString());
}

} // namespace platform
