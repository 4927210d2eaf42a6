/*
 * Decides from two stored strings and a day count whether a pay amount is shown, and words it. The
 * view method gets the number from parseWage and the text from amount, while acceptableWage is a
 * separate, stricter test: "12.5" can be parsed but is not acceptable there.
 */
#include "PayText.h"

#include "grid/NumberText.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sheet {

std::optional<double> PayText::parseWage(const QString& stored) {
    // Takes "12", "12.", ".5" and " 12.5 ", but no sign, exponent or lone point.
    static const QRegularExpression number(u"^\\s*([0-9]+(\\.[0-9]*)?|\\.[0-9]+)\\s*$"_s);
    const auto m = number.match(stored);
    if (!m.hasMatch())
        return std::nullopt;
    const QByteArray digits = m.captured(1).toLatin1();
    double v = 0;
    // from_chars expects a point whatever the locale, and reports a number too large for a double
    // as an error.
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (res.ec != std::errc{} || res.ptr != digits.data() + digits.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

PayView PayText::view(const QString& switchValue, const QString& wageValue, double daysWorked) {
    if (switchValue == u"Yes"_s) {
        // A finite wage can still overflow once multiplied: 1 followed by 308 zeros, times 31
        // days, is infinite, so the product is tested too.
        if (const auto wage = parseWage(wageValue); wage && std::isfinite(*wage * daysWorked))
            return {true, amount(*wage, daysWorked)};
    }
    return {false, u"未开启"_s};
}

QString PayText::amount(double wage, double daysWorked) {
    return grid::NumberText::fromDouble(wage * daysWorked) + u"元"_s;
}

bool PayText::onlyDigits(const QString& text) {
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool PayText::acceptableWage(const QString& text) {
    return !text.isEmpty() && text.size() <= kMaxWageDigits && onlyDigits(text);
}

} // namespace sheet
