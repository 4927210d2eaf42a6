#pragma once
// The month-length rule and the texts built from a month: records carry no year, so February
// always has 28 days; months 4, 6, 9 and 11 have 30, the others 31.
#include <QString>

namespace grid {

class MonthRule {
  public:
    // 1 to 12 for exactly "1月" to "12月"; 0 for any other text (the empty chooser included).
    static int monthNumber(const QString& text);
    // "1月" to "12月" for 1 to 12.
    static QString monthText(int month);
    // 31, 30 or 28 for months 1 to 12; 0 for month 0 (no month).
    static int lastDay(int month);
    // Days 1 to 28 are in every month; 29 to 31 by the month's length. False for month 0.
    static bool hasDay(int month, int day);
    // "01" to "12".
    static QString twoDigitMonth(int month);
    // The day key: the month text, the day without a leading zero and "日情况" (3月7日情况).
    static QString dayKey(const QString& monthText, int day);
    // A row's date caption: three spaces, "月", the two-digit day and "日" ("   月07日").
    static QString dayCaption(int day);
};

} // namespace grid
