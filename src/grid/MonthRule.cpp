#include "MonthRule.h"

using namespace Qt::StringLiterals;

namespace grid {

int MonthRule::monthNumber(const QString& text) {
    for (int m = 1; m <= 12; ++m) {
        if (text == monthText(m))
            return m;
    }
    return 0;
}

QString MonthRule::monthText(int month) {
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
    return day >= 1 && day <= lastDay(month);
}

QString MonthRule::twoDigitMonth(int month) {
    return u"%1"_s.arg(month, 2, 10, QLatin1Char('0'));
}

QString MonthRule::dayKey(const QString& monthText, int day) {
    return monthText + QString::number(day) + u"日情况"_s;
}

QString MonthRule::dayCaption(int day) {
    return u"   月%1日"_s.arg(day, 2, 10, QLatin1Char('0'));
}

} // namespace grid
