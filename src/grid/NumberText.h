#pragma once
// Numbers as the labels show them: the nearest value of at most 15 significant digits, no
// trailing zeros, no thousands separators, "." as the decimal point whatever the locale, and the
// exponent form from 10^15 on (1E+15) and below 10^-4 (1E-05). Used for the days worked and the pay.
#include <QString>

namespace grid {

class NumberText {
  public:
    static QString fromDouble(double value);
};

} // namespace grid
