/*
 * Converts month texts to numbers and back, gives month lengths, and builds day keys and captions.
 * The month texts and day keys are made once, on first use, and shared from then on. dayKey finds
 * its month through monthNumber and builds the string afresh when the month or day is outside the
 * table.
 */
#include "MonthRule.h"

#include <array>

using namespace Qt::StringLiterals;

namespace grid {

namespace {
// The texts every switch and click asks for, made once: the twelve months and their day keys.
struct Texts {
    std::array<QString, 12> months;
    // Every month gets 31 keys whatever its length, so 2月31日情况 is in the table too; whether a day
    // exists is for hasDay to tell.
    std::array<std::array<QString, 31>, 12> dayKeys;
    Texts() {
        for (int m = 1; m <= 12; ++m) {
            months[m - 1] = QString::number(m) + u"月"_s;
            for (int d = 1; d <= 31; ++d)
                dayKeys[m - 1][d - 1] = months[m - 1] + QString::number(d) + u"日情况"_s;
        }
    }
};
const Texts& texts() {
    static const Texts t;
    return t;
}
} // namespace

int MonthRule::monthNumber(const QString& text) {
    const auto& months = texts().months;
    for (int m = 1; m <= 12; ++m) {
        if (text == months[m - 1])
            return m;
    }
    return 0;
}

QString MonthRule::monthText(int month) {
    if (month >= 1 && month <= 12)
        return texts().months[month - 1];
    return QString::number(month) + u"月"_s;
}

int MonthRule::lastDay(int month) {
    switch (month) {
    case 2:
        return 28;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    default:
        return month >= 1 && month <= 12 ? 31 : 0;
    }
}

bool MonthRule::hasDay(int month, int day) {
    // An invalid month has lastDay 0, which leaves no day that passes.
    return day >= 1 && day <= lastDay(month);
}

QString MonthRule::twoDigitMonth(int month) {
    return u"%1"_s.arg(month, 2, 10, QLatin1Char('0'));
}

QString MonthRule::dayKey(const QString& monthText, int day) {
    const int month = monthNumber(monthText);
    if (month != 0 && day >= 1 && day <= 31)
        return texts().dayKeys[month - 1][day - 1];
    // An unknown month text is kept as it stands: an empty one with day 7 gives 7日情况.
    return monthText + QString::number(day) + u"日情况"_s;
}

QString MonthRule::dayCaption(int day) {
    return u"   月%1日"_s.arg(day, 2, 10, QLatin1Char('0'));
}

} // namespace grid
