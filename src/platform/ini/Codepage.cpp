#include "platform/ini/Codepage.h"

#include "platform/ini/Cp936Table.h"

#include <QHash>

#include <cerrno>
#include <iconv.h>

namespace platform {
namespace {

// One converter per direction and thread, opened once; iconv descriptors are not thread safe.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != iconv_t(-1))
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of in; false on any invalid or unconvertible input.
    bool run(const char* in, size_t inLen, QByteArray& out) {
        if (cd_ == iconv_t(-1))
            return false;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.resize(qsizetype(inLen * 2 + 16));
        char* inPtr = const_cast<char*>(in);
        char* outPtr = out.data();
        size_t outLeft = size_t(out.size());
        while (inLen > 0) {
            if (iconv(cd_, &inPtr, &inLen, &outPtr, &outLeft) != size_t(-1))
                continue;
            if (errno != E2BIG)
                return false; // EILSEQ: no form in the target; EINVAL: input ends inside a character
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = size_t(out.size() - used);
        }
        out.resize(outPtr - out.data());
        return true;
    }

  private:
    iconv_t cd_;
};

constexpr const char* kGbk = "CP936";
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char* kUtf16 = "UTF-16LE";
#else
constexpr const char* kUtf16 = "UTF-16BE";
#endif

bool isAscii(QStringView text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool isAscii(QByteArrayView bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Short texts (names, keys, day statuses) come back again and again: their encodings are kept,
// up to a bound, so iconv runs once for each.
constexpr qsizetype kMemoTextLength = 16;
constexpr qsizetype kMemoEntries = 4096;

template <class Key, class Value> void remember(QHash<Key, Value>& memo, const Key& key, const Value& value) {
    if (memo.size() >= kMemoEntries)
        memo.clear();
    memo.insert(key, value);
}

} // namespace

std::optional<QByteArray> encodeGbk(QStringView text) {
    if (isAscii(text))
        return text.toLatin1();
    thread_local QHash<QString, QByteArray> memo;
    const bool shortText = text.size() <= kMemoTextLength;
    QString key;
    if (shortText) {
        key = text.toString();
        if (const auto it = memo.constFind(key); it != memo.cend())
            return *it;
    }
    thread_local Converter toGbk(kGbk, kUtf16);
    QByteArray out;
    if (!toGbk.run(reinterpret_cast<const char*>(text.utf16()), size_t(text.size()) * 2, out))
        return std::nullopt;
    if (shortText)
        remember(memo, key, out);
    return out;
}

bool canEncodeGbk(QStringView text) {
    return encodeGbk(text).has_value();
}

namespace {

// CP936 as iconv reads it: bytes below 0x80 stand for themselves, 0x80 is the euro sign, 0xFF is no
// character, and 0x81..0xFE lead a pair whose trail (0x40..0xFE) the table maps; a pair the table
// leaves 0 and a lead byte at the end are refused. Each character goes to put; false on the first
// byte sequence that is no character.
template <class Put> bool walkGbk(QByteArrayView bytes, Put&& put) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned b = in[i];
        if (b < 0x80) {
            put(char16_t(b));
            ++i;
        } else if (b - 0x81 < 0x7E) {
            if (i + 1 == n)
                return false;
            const unsigned t = in[i + 1];
            if (t - 0x40 > 0xFE - 0x40)
                return false;
            const char16_t unit = kCp936Pairs[(b - 0x81) * 191 + (t - 0x40)];
            if (unit == 0)
                return false;
            put(unit);
            i += 2;
        } else if (b == 0x80) {
            put(u'\u20AC');
            ++i;
        } else {
            return false; // 0xFF
        }
    }
    return true;
}

} // namespace

std::optional<QString> decodeGbk(QByteArrayView bytes) {
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* const out = reinterpret_cast<char16_t*>(text.data());
    char16_t* at = out;
    if (!walkGbk(bytes, [&at](char16_t c) { *at++ = c; }))
        return std::nullopt;
    text.truncate(at - out);
    return text;
}

bool isGbk(QByteArrayView bytes) {
    return walkGbk(bytes, [](char16_t) {});
}

QByteArrayView cutGbk(QByteArrayView bytes, qsizetype maxBytes) {
    // CP936: 0x81..0xFE lead a two-byte character, every other byte stands alone.
    qsizetype end = 0;
    while (end < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[end]);
        const qsizetype len = (b >= 0x81 && b <= 0xFE) ? 2 : 1;
        if (end + len > maxBytes || end + len > bytes.size())
            break;
        end += len;
    }
    return bytes.first(end);
}

} // namespace platform
