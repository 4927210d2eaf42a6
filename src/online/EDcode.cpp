/*
 * Encodes each GBK byte as two letters or digits and reads such pairs back. Encode XORs a mask r
 * into the byte and splits the result w by 62: the first character holds the remainder, the second
 * 8 * quotient + r, from which Decode recovers both. The position table is built and checked at
 * compile time, so an alphabet with a repeated character stops the build.
 */
#include "EDcode.h"

#include "platform/ini/Codepage.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cmath>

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

// The bound keeps characters beyond ASCII from indexing past the 128 entries; -1 means not in the
// alphabet.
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
    // Rounding gives 0 and 5 half the share of the other masks: 0 needs f below 0.1, while 1
    // covers 0.1 up to 0.3.
    return std::clamp(int(std::lround(5.0 * f)), 0, 5);
}

} // namespace

QString EDcode::Encode(const QString& text) {
    if (text.isEmpty())
        return {};
    const auto bytes = platform::encodeGbk(text);
    if (!bytes)
        return {};
    QString out;
    out.reserve(bytes->size() * 2);
    for (char c : *bytes) {
        const int r = drawMask();
        // The cast keeps bytes from 0x80 up positive where char is signed. For 'A' (65) and r = 3,
        // w is 66, so positions 4 and 8 * 1 + 3 = 11 give "yf". The second position never exceeds
        // 8 * 4 + 5 = 37.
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
        // A pair can spell more than a byte holds: a = 8 with b / 8 = 4 makes 256.
        if (v > 255)
            return {};
        bytes.append(char(v ^ (b % 8)));
    }
    return platform::decodeGbk(bytes).value_or(QString());
}

void EDcode::setRandomSource(RandomSource source) {
    randomSlot() = std::move(source);
}

} // namespace online
