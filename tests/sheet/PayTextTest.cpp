/*
 * Checks what the pay display shows for a stored switch, a stored wage and a number of days, and
 * which text the wage box takes.
 */
#include "sheet/PayText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using sheet::PayText;

// The switch is on only as exactly "Yes": other case or a trailing space turns it off. The label
// is wage times days without needless zeros, so 35 * 10.5 gives 367.5 while 12.5 * 2 gives 25.
// Twelve digits over 31 days still print in plain digits.
TEST(PayText, SwitchWageAndDaysGiveTickAndLabel) {
    struct Case {
        QString switchValue;
        QString wage;
        double days;
        bool ticked;
        QString label;
    } cases[] = {
        {u"Yes"_s, u"100"_s, 0.5, true, u"50元"_s},
        {u"Yes"_s, u"35"_s, 10.5, true, u"367.5元"_s},
        {u"Yes"_s, u"007"_s, 2, true, u"14元"_s},
        {u"Yes"_s, u"100"_s, 0, true, u"0元"_s},
        {u"Yes"_s, u"0"_s, 3, true, u"0元"_s},
        {u"Yes"_s, u"100"_s, 1.5, true, u"150元"_s},
        {u"Yes"_s, u"999999999999"_s, 31, true, u"30999999999969元"_s},
        {u"Yes"_s, u"12.5"_s, 2, true, u"25元"_s},
        {u"No"_s, u"100"_s, 3, false, u"未开启"_s},
        {u""_s, u"100"_s, 3, false, u"未开启"_s},
        {u"yes"_s, u"100"_s, 3, false, u"未开启"_s},
        {u"Yes "_s, u"100"_s, 3, false, u"未开启"_s},
        // A switched-on display with a wage that is no number shows as off and never fails.
        {u"Yes"_s, u""_s, 3, false, u"未开启"_s},
        {u"Yes"_s, u"abc"_s, 3, false, u"未开启"_s},
        {u"Yes"_s, u"1e400"_s, 3, false, u"未开启"_s},
        {u"Yes"_s, u"1,000"_s, 3, false, u"未开启"_s},
        {u"Yes"_s, u"-"_s, 3, false, u"未开启"_s},
    };
    for (const auto& tc : cases) {
        const auto v = PayText::view(tc.switchValue, tc.wage, tc.days);
        EXPECT_EQ(v.ticked, tc.ticked) << qPrintable(tc.switchValue) << " " << qPrintable(tc.wage);
        EXPECT_EQ(v.label, tc.label) << qPrintable(tc.switchValue) << " " << qPrintable(tc.wage);
    }
}

// The two checks part on empty text: onlyDigits takes it, acceptableWage wants one to twelve
// digits. Only ASCII digits count, so full-width １２ and 十 are refused. The box is thus stricter
// than the display, which also takes a stored 12.5.
TEST(PayText, WhatTheWageBoxTakes) {
    EXPECT_TRUE(PayText::onlyDigits(u""_s));
    EXPECT_TRUE(PayText::onlyDigits(u"0123456789"_s));
    for (const QString& t : {u"12a"_s, u"1 2"_s, u"-1"_s, u"1.5"_s, u"１２"_s, u"十"_s, u"+3"_s})
        EXPECT_FALSE(PayText::onlyDigits(t)) << qPrintable(t);
    EXPECT_TRUE(PayText::acceptableWage(u"0"_s));
    EXPECT_TRUE(PayText::acceptableWage(u"999999999999"_s));
    EXPECT_FALSE(PayText::acceptableWage(u""_s));
    EXPECT_FALSE(PayText::acceptableWage(u"1234567890123"_s));
    EXPECT_FALSE(PayText::acceptableWage(u"12a"_s));
}
