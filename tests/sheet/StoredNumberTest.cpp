#include "sheet/StoredNumber.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using sheet::StoredNumber;

namespace {

// The rule as regular expressions: a leading [0-9]+(\.[0-9]*)?, and the whole text as that number
// with white space (\s, ASCII only) around it.
QString leadingByRule(const QString& text) {
    static const QRegularExpression leading(u"^[0-9]+(\\.[0-9]*)?"_s);
    return leading.match(text).captured(0);
}

std::optional<QString> wholeByRule(const QString& text) {
    static const QRegularExpression whole(u"^\\s*([0-9]+(\\.[0-9]*)?)\\s*$"_s);
    const auto m = whole.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

} // namespace

TEST(StoredNumber, WorkedValues) {
    EXPECT_EQ(StoredNumber::leadingNumber(u"12abc"_s), 12);
    EXPECT_EQ(StoredNumber::leadingNumber(u"2.5 workers"_s), 2);
    EXPECT_EQ(StoredNumber::leadingNumber(u"3.5"_s), 4);
    EXPECT_EQ(StoredNumber::leadingNumber(u" 7"_s), 0);
    EXPECT_EQ(StoredNumber::leadingNumber(u""_s), 0);
    EXPECT_EQ(StoredNumber::wholeNumber(u" 5 "_s), 5);
    EXPECT_EQ(StoredNumber::wholeNumber(u"\t6.\r\n"_s), 6);
    EXPECT_EQ(StoredNumber::wholeNumber(u"5 x"_s), std::nullopt);
    EXPECT_EQ(StoredNumber::wholeNumber(u".5"_s), std::nullopt);
    EXPECT_EQ(StoredNumber::wholeNumber(u"-3"_s), std::nullopt);
    EXPECT_EQ(StoredNumber::wholeNumber(u"４"_s), std::nullopt);      // a full-width digit is no digit
    EXPECT_EQ(StoredNumber::wholeNumber(u"\u30008"_s), std::nullopt); // nor the ideographic space white space
}

// Every text made of a few characters that matter to the rule reads as the rule says.
TEST(StoredNumber, FollowsTheRuleOnEveryShortText) {
    const QString alphabet = u"0 9.\t\n\v\f\rx\u3000-"_s;
    const auto count = alphabet.size();
    for (int length = 0; length <= 4; ++length) {
        qsizetype combinations = 1;
        for (int i = 0; i < length; ++i)
            combinations *= count;
        for (qsizetype n = 0; n < combinations; ++n) {
            QString text;
            for (qsizetype k = n, i = 0; i < length; ++i, k /= count)
                text.append(alphabet[k % count]);
            const QString leading = leadingByRule(text);
            EXPECT_EQ(StoredNumber::leadingNumber(text),
                      leading.isEmpty() ? 0 : StoredNumber::leadingNumber(leading))
                << text.toStdString();
            const std::optional<QString> whole = wholeByRule(text);
            EXPECT_EQ(StoredNumber::wholeNumber(text).has_value(), whole.has_value()) << text.toStdString();
            if (whole) {
                EXPECT_EQ(StoredNumber::wholeNumber(text), StoredNumber::leadingNumber(*whole))
                    << text.toStdString();
            }
        }
    }
}
