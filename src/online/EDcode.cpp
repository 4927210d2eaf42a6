#include "EDcode.h"

#include <QRandomGenerator>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

namespace online {
namespace {

constexpr int kAlphabetSize = 62;
static_assert(EDcode::kAlphabet.size() == kAlphabetSize);

constexpr std::array<int, 128> positions() {
    std::array<int, 128> p{};
    for (auto& v : p)
        v = -1;
    for (int i = 0; i < kAlphabetSize; ++i)
        p[size_t(EDcode::kAlphabet[size_t(i)])] = i;
    return p;
}
constexpr std::array<int, 128> kPositions = positions();

constexpr bool alphabetIsValid() {
    for (int i = 0; i < kAlphabetSize; ++i) {
        const char c = EDcode::kAlphabet[size_t(i)];
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum || kPositions[size_t(c)] != i) // a repeated character maps to its later position
            return false;
    }
    return true;
}
static_assert(alphabetIsValid(), "the alphabet must be 62 distinct ASCII letters and digits");

int position(QChar c) {
    return c.unicode() < 128 ? kPositions[c.unicode()] : -1;
}

EDcode::RandomSource& randomSlot() {
    static EDcode::RandomSource source;
    return source;
}

// The mask: the nearest whole number to five times a fraction in [0, 1).
int drawMask() {
    const auto& source = randomSlot();
    const double f = source ? source() : QRandomGenerator::global()->generateDouble();
    return std::clamp(int(std::lround(5.0 * f)), 0, 5);
}

class Iconv {
  public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok())
            iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != iconv_t(-1); }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

// GBK (CP936) bytes of a text; nullopt when GBK cannot hold every character.
std::optional<QByteArray> toGbk(const QString& text) {
    Iconv cd("CP936", "UTF-8");
    if (!cd.ok())
        return std::nullopt;
    QByteArray in = text.toUtf8();
    QByteArray out(in.size() * 2 + 4, Qt::Uninitialized);
    char* src = in.data();
    size_t srcLeft = size_t(in.size());
    char* dst = out.data();
    size_t dstLeft = size_t(out.size());
    if (iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft) == size_t(-1))
        return std::nullopt;
    out.truncate(out.size() - qsizetype(dstLeft));
    return out;
}

// Text of GBK bytes; a byte that starts no GBK character becomes U+FFFD.
QString fromGbk(QByteArray bytes) {
    Iconv cd("UTF-8", "CP936");
    if (!cd.ok())
        return {};
    QByteArray out(bytes.size() * 3 + 4, Qt::Uninitialized);
    char* src = bytes.data();
    size_t srcLeft = size_t(bytes.size());
    char* dst = out.data();
    size_t dstLeft = size_t(out.size());
    while (srcLeft > 0) {
        if (iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft) != size_t(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            return {};
        // U+FFFD in UTF-8 is 3 bytes, never more than the 3 per input byte reserved.
        static constexpr char kReplacement[] = "\xEF\xBF\xBD";
        std::memcpy(dst, kReplacement, 3);
        dst += 3;
        dstLeft -= 3;
        ++src;
        --srcLeft;
    }
    out.truncate(out.size() - qsizetype(dstLeft));
    return QString::fromUtf8(out);
}

} // namespace

QString EDcode::Encode(const QString& text) {
    if (text.isEmpty())
        return {};
    const auto bytes = toGbk(text);
    if (!bytes)
        return {};
    QString out;
    out.reserve(bytes->size() * 2);
    for (char c : *bytes) {
        const int r = drawMask();
        const int w = static_cast<quint8>(c) ^ r;
        out += QLatin1Char(kAlphabet[size_t(w % kAlphabetSize)]);
        out += QLatin1Char(kAlphabet[size_t(8 * (w / kAlphabetSize) + r)]);
    }
    return out;
}

QString EDcode::Decode(const QString& text) {
    if (text.isEmpty())
        return {};
    QByteArray bytes;
    bytes.reserve(text.size() / 2 + 1);
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int a = position(text[i]);
        const int b = i + 1 < text.size() ? position(text[i + 1]) : 0;
        if (a < 0 || b < 0)
            return {};
        const int v = kAlphabetSize * (b / 8) + a;
        if (v > 255)
            return {};
        bytes.append(char(v ^ (b % 8)));
    }
    return fromGbk(std::move(bytes));
}

void EDcode::setRandomSource(RandomSource source) {
    randomSlot() = std::move(source);
}

} // namespace online
