/*
 * Checks the month and day rules that the grid builds its keys and lengths from, and the status
 * texts with their weights. Both read stored text strictly: a text that is not an exact match
 * gives month 0 or no column, and month 0 in turn has no days.
 */
#include "grid/MonthRule.h"
#include "grid/DayStatus.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using grid::Column;
using grid::DayStatus;
using grid::MonthRule;

TEST(MonthRule, MonthTextsAndLengths) {
    // No year is passed in, so February has 28 days and hasDay(2, 29) is false.
    const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m <= 12; ++m) {
        const QString text = MonthRule::monthText(m);
        EXPECT_EQ(MonthRule::monthNumber(text), m) << m;
        EXPECT_EQ(MonthRule::lastDay(m), lengths[m - 1]) << m;
        EXPECT_TRUE(MonthRule::hasDay(m, 28));
        EXPECT_EQ(MonthRule::hasDay(m, 29), lengths[m - 1] >= 29);
        EXPECT_EQ(MonthRule::hasDay(m, 31), lengths[m - 1] == 31);
        EXPECT_FALSE(MonthRule::hasDay(m, 32));
        // Day 0 and day 32 lie just outside the range and must be refused for each month.
        EXPECT_FALSE(MonthRule::hasDay(m, 0));
    }
    EXPECT_EQ(MonthRule::twoDigitMonth(3), u"03"_s);
    EXPECT_EQ(MonthRule::twoDigitMonth(12), u"12"_s);
}

TEST(MonthRule, OnlyTheTwelveExactTextsAreMonths) {
    // A leading zero, a missing 月, a space at either end or a Chinese numeral is enough to make a
    // text no month.
    for (const QString& t : {u""_s, u"13月"_s, u"0月"_s, u"01月"_s, u"3"_s, u" 3月"_s, u"3月 "_s, u"三月"_s})
        EXPECT_EQ(MonthRule::monthNumber(t), 0) << qPrintable(t);
    EXPECT_EQ(MonthRule::lastDay(0), 0);
    EXPECT_FALSE(MonthRule::hasDay(0, 1));
}

TEST(MonthRule, DayKeysHaveNoLeadingZero) {
    EXPECT_EQ(MonthRule::dayKey(u"3月"_s, 7), u"3月7日情况"_s);
    EXPECT_EQ(MonthRule::dayKey(u"10月"_s, 10), u"10月10日情况"_s);
    EXPECT_EQ(MonthRule::dayKey(u"12月"_s, 31), u"12月31日情况"_s);
    EXPECT_EQ(MonthRule::dayKey(u"1月"_s, 1), u"1月1日情况"_s);
    // Captions pad the day to two digits, unlike the keys above.
    EXPECT_EQ(MonthRule::dayCaption(1), u"   月01日"_s);
    EXPECT_EQ(MonthRule::dayCaption(31), u"   月31日"_s);
}

TEST(DayStatus, ExactTextsOnly) {
    EXPECT_EQ(DayStatus::columnOf(u"全天"_s), Column::FullDay);
    EXPECT_EQ(DayStatus::columnOf(u"半天"_s), Column::HalfDay);
    EXPECT_EQ(DayStatus::columnOf(u"休假"_s), Column::DayOff);
    for (const QString& t : {u""_s, u"全"_s, u"休"_s, u" 全天"_s, u"全天 "_s, u"Yes"_s})
        EXPECT_FALSE(DayStatus::columnOf(t).has_value()) << qPrintable(t);
    EXPECT_EQ(DayStatus::weight(Column::FullDay), 1.0);
    EXPECT_EQ(DayStatus::weight(Column::HalfDay), 0.5);
    EXPECT_EQ(DayStatus::weight(Column::DayOff), 0.0);
}
