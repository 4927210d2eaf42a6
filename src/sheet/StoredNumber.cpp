#include "StoredNumber.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sheet {

namespace {

double roundHalfEven(double v) {
    const double r = std::round(v);
    if (std::fabs(v - std::trunc(v)) == 0.5)
        return 2.0 * std::round(v / 2.0);
    return r;
}

std::optional<double> parse(const QString& digits) {
    const QByteArray bytes = digits.toLatin1();
    double v = 0;
    const auto res = std::from_chars(bytes.data(), bytes.data() + bytes.size(), v);
    if (res.ec != std::errc{} || !std::isfinite(v))
        return std::nullopt;
    return roundHalfEven(v);
}

} // namespace

double StoredNumber::leadingNumber(const QString& text) {
    static const QRegularExpression leading(u"^[0-9]+(\\.[0-9]*)?"_s);
    const auto m = leading.match(text);
    if (!m.hasMatch())
        return 0;
    return parse(m.captured(0)).value_or(0);
}

std::optional<double> StoredNumber::wholeNumber(const QString& text) {
    static const QRegularExpression whole(u"^\\s*([0-9]+(\\.[0-9]*)?)\\s*$"_s);
    const auto m = whole.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return parse(m.captured(1));
}

} // namespace sheet
