/*
 * Checks that text survives a trip through pairs of alphabet characters, and that input which
 * cannot be converted gives an empty string in either direction. Each GBK byte is XORed with a
 * mask into w, and its pair holds the positions w mod 62 and 8 * (w / 62) + mask. The random
 * source behind the masks is shared static state, so tests that need exact output fix it for a
 * scope, while the others must hold for whatever masks are drawn.
 */
#include "online/EDcode.h"

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;
using online::EDcode;

namespace {

QChar at(int position) {
    return QLatin1Char(EDcode::kAlphabet[size_t(position)]);
}
QString pair(int first, int second) {
    return QString(at(first)) + at(second);
}
// A character missing from the alphabet gives npos, which turns into -1 and so fails the position
// checks.
int positionOf(QChar c) {
    return int(EDcode::kAlphabet.find(char(c.unicode())));
}

// Every mask comes from this fraction while it lives.
class FixedMask {
  public:
    explicit FixedMask(double fraction) {
        EDcode::setRandomSource([fraction] { return fraction; });
    }
    // Sets an empty source, not the previous one, so two of these must not overlap: the end of the
    // inner one would also end the outer one's effect.
    ~FixedMask() { EDcode::setRandomSource({}); }
};

TEST(EDcode, WorkedExample) {
    // Byte 65 with mask 3: w = 66, so positions 66 mod 62 = 4 and 8 * 1 + 3 = 11.
    FixedMask mask(0.6);
    const QString encoded = EDcode::Encode(u"A"_s);
    EXPECT_EQ(encoded, pair(4, 11));
    EXPECT_EQ(EDcode::Decode(pair(4, 11)), u"A"_s);
}

TEST(EDcode, RoundTrips) {
    const QString texts[] = {
        u"abc"_s,
        u"岚舟记工表"_s,
        u"tolvik2024"_s,
        u"密码 with space, 标点！"_s,
        u"【默认员工】-记工"_s,
        u" !\"#$%&'()*+,-./0123456789:;<=>?@ABCXYZ[\\]^_`abcxyz{|}~"_s,
        u"€"_s,
    };
    for (const QString& text : texts) {
        // Masks are random here, so repeating a text lets it meet different ones.
        for (int i = 0; i < 20; ++i) {
            const QString encoded = EDcode::Encode(text);
            EXPECT_EQ(EDcode::Decode(encoded), text) << encoded.toStdString();
        }
    }
    EXPECT_EQ(EDcode::Encode(QString()), QString());
    EXPECT_EQ(EDcode::Decode(QString()), QString());
}

TEST(EDcode, EveryByteWithEveryMask) {
    // Fractions that round to the masks 0 to 5; the second character stays within 0-5, 8-13, ..., 32-37.
    const double fractions[] = {0.0, 0.2, 0.4, 0.6, 0.8, 0.999};
    std::set<int> allowed;
    for (int row = 0; row < 5; ++row)
        for (int r = 0; r < 6; ++r)
            allowed.insert(8 * row + r);
    for (int mask = 0; mask < 6; ++mask) {
        FixedMask fixed(fractions[mask]);
        // Codes 1 to 127 take one GBK byte each, hence exactly one pair.
        for (int b = 1; b < 128; ++b) {
            const QString text{QChar(char16_t(b))};
            const QString encoded = EDcode::Encode(text);
            // Must stop the test on a wrong size, because the next lines index both characters.
            ASSERT_EQ(encoded.size(), 2);
            const int first = positionOf(encoded[0]);
            const int second = positionOf(encoded[1]);
            EXPECT_EQ(second % 8, mask);
            EXPECT_TRUE(allowed.count(second)) << second;
            EXPECT_EQ(62 * (second / 8) + first, b ^ mask);
            EXPECT_EQ(EDcode::Decode(encoded), text);
        }
    }
}

TEST(EDcode, LengthIsTwoPerGbkByte) {
    EXPECT_EQ(EDcode::Encode(u"记工"_s).size(), 8);
    EXPECT_EQ(EDcode::Encode(u"abc"_s).size(), 6);
}

TEST(EDcode, SameTextEncodesDifferently) {
    const QString text = u"岚舟通行证的密码"_s;
    const QString one = EDcode::Encode(text);
    const QString two = EDcode::Encode(text);
    // Equal results would need the same mask twice for each of the 16 bytes, which a long text
    // makes very unlikely.
    EXPECT_NE(one, two);
    EXPECT_EQ(EDcode::Decode(one), text);
    EXPECT_EQ(EDcode::Decode(two), text);
}

TEST(EDcode, TextGbkCannotHoldEncodesToEmpty) {
    EXPECT_EQ(EDcode::Encode(u"한국"_s), QString());
    EXPECT_EQ(EDcode::Encode(u"ab😀"_s), QString());
}

// The second position splits into a row (divided by 8) and a mask (the remainder). Position 40 is
// row 5, worth at least 310, more than a byte holds. Position 39 is row 4 with mask 7, which still
// decodes: 255 ^ 7 = 248, or F8.
TEST(EDcode, MalformedInputDecodesToEmpty) {
    const QString good = EDcode::Encode(u"ab"_s);
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"space", good + u" "_s + at(0)},
        {"Chinese character", good + u"记"_s},
        {"punctuation", good + u"-"_s + at(0)},
        {"second at position 40", good + at(0) + at(40)},
        {"second at position 61", pair(0, 61) + good},
        {"pair worth 256", good + at(8) + at(38)}, // 62 * 4 + 8
    };
    for (const auto& c : cases)
        EXPECT_EQ(EDcode::Decode(c.text), QString()) << c.what;
    // 62 * 4 + 7 = 255 is the largest pair that decodes: F8 is the lead byte of 鳣 (F8 40).
    EXPECT_EQ(EDcode::Decode(pair(7, 39) + pair(2, 8)), u"鳣"_s);
}

TEST(EDcode, OddLengthDecodesLastAsIfFirstCharacterFollowed) {
    // A lone last character at position 48 is the byte 48, the digit "0".
    EXPECT_EQ(EDcode::Decode(EDcode::Encode(u"ab"_s) + at(48)), u"ab0"_s);
    EXPECT_EQ(EDcode::Decode(QString(at(48))), u"0"_s);
}

TEST(EDcode, BytesThatAreNoGbkTextDecodeToEmpty) {
    // 0x81 alone is a lead byte without its trail byte: mask 0 gives positions 129 mod 62 = 5, 16.
    EXPECT_EQ(EDcode::Decode(pair(5, 16)), QString());
    // The valid "a" in front is dropped too: decoding gives the whole text or nothing.
    EXPECT_EQ(EDcode::Decode(EDcode::Encode(u"a"_s) + pair(5, 16)), QString());
    // 0xFF is no GBK byte at all: 255 = 62 * 4 + 7, mask 0.
    EXPECT_EQ(EDcode::Decode(EDcode::Encode(u"a"_s) + pair(7, 32)), QString());
}

} // namespace
