/*
 * Formats a double with std::to_chars, which ignores the locale, and then turns the exponent's e
 * into a capital.
 */
#include "NumberText.h"

#include <array>
#include <charconv>

namespace grid {

QString NumberText::fromDouble(double value) {
    if (value == 0.0)
        value = 0.0; // no "-0"
    // Fifteen digits with sign, point and exponent fit easily, so res.ec is not consulted.
    std::array<char, 64> buf{};
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::general, 15);
    QString text = QString::fromLatin1(buf.data(), res.ptr - buf.data());
    return text.replace(QLatin1Char('e'), QLatin1Char('E'));
}

} // namespace grid
