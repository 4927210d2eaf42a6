/*
 * Checks how a double becomes text: 15 significant digits, no trailing zeros, and an exponent for
 * very large or small values. 999999999999999 still fits, while 1e15 turns into "1E+15".
 */
#include "grid/NumberText.h"

#include <clocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using grid::NumberText;

TEST(NumberText, FifteenSignificantDigitsInGForm) {
    struct Case {
        double value;
        QString text;
    } cases[] = {
        {0, u"0"_s},
        {-0.0, u"0"_s},
        {0.5, u"0.5"_s},
        {2, u"2"_s},
        {12.5, u"12.5"_s},
        {367.5, u"367.5"_s},
        {31, u"31"_s},
        {1234567.5, u"1234567.5"_s},
        {999999999999.0 * 31, u"30999999999969"_s},
        {999999999999.0 * 0.5, u"499999999999.5"_s},
        {1e15, u"1E+15"_s},
        {1.5e15, u"1.5E+15"_s},
        {123456789012345678.0, u"1.23456789012346E+17"_s},
        {999999999999999.0, u"999999999999999"_s},
        {0.1 + 0.2, u"0.3"_s},
        {0.0001, u"0.0001"_s},
        {0.00001, u"1E-05"_s},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(NumberText::fromDouble(tc.value), tc.text) << tc.value;
}

TEST(NumberText, DecimalPointWhateverTheLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the next setlocale call may overwrite the text behind the pointer.
    const std::string saved = old ? old : "C";
    // Both locales write a decimal comma. Where neither is installed, this check is skipped.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
        EXPECT_EQ(NumberText::fromDouble(367.5), u"367.5"_s);
    }
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(NumberText::fromDouble(0.5), u"0.5"_s);
}
