/*
 * Checks the CP936 conversion both ways against fixed rows: text with its exact bytes, text and
 * bytes that must be refused, and cuts at a byte limit. The last test runs decodeGbk and isGbk
 * over every one- and two-byte sequence and a few longer ones, with iconv's answer as the expected
 * one. A refusal is an empty optional, which keeps it apart from empty input, whose result is
 * present but empty.
 */
#include "platform/ini/Codepage.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace platform;

TEST(Codepage, EncodesToTheCp936BytesAndBack) {
    struct Case {
        QString text;
        QByteArray bytes;
    };
    // The literal with the date is split before its "7" because a hex escape takes in every hex
    // digit after it: "\xC27" would be one escape too big for a char.
    const Case cases[] = {
        {u"全天"_s, QByteArray("\xC8\xAB\xCC\xEC")},
        {u"癩"_s, QByteArray("\xB0\x5D")}, // trail byte ']'
        {u"丅"_s, QByteArray("\x81\x42")}, // trail bytes 'B' and 'b': only the case bit differs
        {u"乥"_s, QByteArray("\x81\x62")},
        {u"€"_s, QByteArray("\x80")},
        {u"3月7日情况=a"_s, QByteArray("3\xD4\xC2"
                                       "7\xC8\xD5\xC7\xE9\xBF\xF6=a")},
        {u"plain ASCII"_s, QByteArray("plain ASCII")},
        {QString(), QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto enc = encodeGbk(c.text);
        ASSERT_TRUE(enc.has_value());
        EXPECT_EQ(*enc, c.bytes);
        const auto dec = decodeGbk(c.bytes);
        ASSERT_TRUE(dec.has_value());
        EXPECT_EQ(*dec, c.text);
    }
}

TEST(Codepage, RefusesTextGbkCannotHoldInsteadOfSubstituting) {
    const QString cases[] = {
        u"한글"_s, u"😀"_s,
        u"全天한"_s,            // one unencodable character spoils the whole text
        QString(QChar(0xD800)), // lone surrogate
    };
    for (const QString& t : cases) {
        SCOPED_TRACE(t.toStdString());
        EXPECT_FALSE(encodeGbk(t).has_value());
        EXPECT_FALSE(canEncodeGbk(t));
    }
    EXPECT_TRUE(canEncodeGbk(u"【默认员工】-记工"_s));
}

TEST(Codepage, ReportsBytesThatAreNoGbk) {
    const QByteArray cases[] = {
        QByteArray("\x81\x30\x81\x30"), // a GB18030 four-byte sequence
        QByteArray("\xFF"),
        QByteArray("ok\xB0"), // ends inside a double-byte character
        QByteArray("\x81\x7F"),
    };
    for (const QByteArray& b : cases) {
        SCOPED_TRACE(b.toHex().toStdString());
        EXPECT_FALSE(decodeGbk(b).has_value());
    }
}

// The limit counts bytes, and a character that would cross it is dropped whole: "a" and 全天 cut at
// 2 keep only "a", since 全 takes bytes 2 and 3. The single byte 0x80 is a character of its own and
// stays.
TEST(Codepage, CutsAtAWholeCharacter) {
    struct Case {
        QByteArray bytes;
        qsizetype max;
        QByteArray expected;
    };
    const QByteArray quan("\xC8\xAB\xCC\xEC"); // 全天
    const Case cases[] = {
        {quan, 4, quan},
        {quan, 3, QByteArray("\xC8\xAB")},
        {quan, 1, QByteArray()},
        {"a" + quan, 2, QByteArray("a")},
        {"a" + quan, 3, QByteArray("a\xC8\xAB")},
        {QByteArray(300, 'x'), 254, QByteArray(254, 'x')},
        {QByteArray("\x80x"), 1, QByteArray("\x80")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(cutGbk(c.bytes, c.max).toByteArray(), c.expected);
    }
}

namespace {

// iconv's own reading of the bytes, the yardstick of the table-driven decoder.
std::optional<QString> iconvDecode(const QByteArray& bytes) {
    // Naming the byte order keeps iconv from writing a byte order mark, which would show up as an
    // extra first character.
    iconv_t cd = iconv_open("UTF-16LE", "CP936");
    if (cd == iconv_t(-1))
        return std::nullopt;
    // No input byte yields more than one UTF-16 unit, so two bytes for each are enough.
    QByteArray out(bytes.size() * 2 + 8, '\0');
    char* in = const_cast<char*>(bytes.constData());
    char* at = out.data();
    size_t inLeft = size_t(bytes.size()), outLeft = size_t(out.size());
    const bool ok = iconv(cd, &in, &inLeft, &at, &outLeft) != size_t(-1) && inLeft == 0;
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    QString text;
    // iconv has moved "at" past the last byte it wrote. Units come low byte first: 68 51 gives
    // 0x5168, 全. Without uchar, a byte from 0x80 up would be sign-extended and spoil the unit.
    for (char* p = out.data(); p < at; p += 2)
        text += QChar(char16_t(uchar(p[0]) | uchar(p[1]) << 8));
    return text;
}

} // namespace

TEST(Codepage, DecodesAndChecksEveryOneAndTwoByteSequenceExactlyAsIconv) {
    // Every pair also covers a character followed by another and a lead byte cut by the end;
    // the mixed texts below cover pairs standing after single bytes.
    std::vector<QByteArray> inputs;
    for (int a = 0; a < 256; ++a) {
        inputs.push_back(QByteArray(1, char(a)));
        for (int b = 0; b < 256; ++b)
            inputs.push_back(QByteArray({char(a), char(b)}));
    }
    inputs.push_back(QByteArray("a\xC8\xAB"
                                "b\x80\xB0\x5D\r\n\x81\x40"));
    inputs.push_back(QByteArray("x\x81"));
    inputs.push_back(QByteArray("\x80\x81\x40\xFE\xFE"));
    for (const QByteArray& bytes : inputs) {
        // If iconv_open fails, nothing is expected to decode, so the test fails at the first input
        // decodeGbk accepts.
        const auto expected = iconvDecode(bytes);
        const auto got = decodeGbk(bytes);
        ASSERT_EQ(got.has_value(), expected.has_value()) << bytes.toHex().toStdString();
        ASSERT_EQ(isGbk(bytes), expected.has_value()) << bytes.toHex().toStdString();
        if (got) {
            ASSERT_EQ(*got, *expected) << bytes.toHex().toStdString();
        }
    }
}
