#include "StoredNumber.h"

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

// The end of digits, optionally followed by "." and more digits (the expression [0-9]+(\.[0-9]*)?),
// from `from` on; `from` itself when no digit stands there. Scanned by hand: these are read at
// start-up, where a regular expression would load and run the expression engine for them alone.
qsizetype numberEnd(const QString& text, qsizetype from) {
    const auto digit = [&](qsizetype i) { return i < text.size() && text[i] >= u'0' && text[i] <= u'9'; };
    qsizetype i = from;
    while (digit(i))
        ++i;
    if (i == from)
        return from;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        while (digit(i))
            ++i;
    }
    return i;
}

// White space as \s matches it without Unicode properties: space, tab, line feed, vertical tab, form
// feed, carriage return.
bool space(QChar c) {
    return c == u' ' || (c.unicode() >= 9 && c.unicode() <= 13);
}

} // namespace

double StoredNumber::leadingNumber(const QString& text) {
    const qsizetype end = numberEnd(text, 0);
    if (end == 0)
        return 0;
    return parse(text.left(end)).value_or(0);
}

std::optional<double> StoredNumber::wholeNumber(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && space(text[start]))
        ++start;
    const qsizetype end = numberEnd(text, start);
    if (end == start)
        return std::nullopt;
    for (qsizetype i = end; i < text.size(); ++i)
        if (!space(text[i]))
            return std::nullopt;
    return parse(text.mid(start, end - start));
}

} // namespace sheet
