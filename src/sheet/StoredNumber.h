#pragma once
// Numbers read from the record file's text, which a hand edit may have turned into anything.
#include <QString>

#include <optional>

namespace sheet {

class StoredNumber {
  public:
    // The value of the text's leading decimal number (digits, optionally "." and more digits),
    // rounded to a whole number with a half going to the even neighbour; 0 when the text does not
    // start with a digit. The worker count is read this way.
    static double leadingNumber(const QString& text);

    // The whole text as a decimal number (blanks around it allowed), rounded like leadingNumber;
    // none for anything else. The stored worker-menu position is read this way.
    static std::optional<double> wholeNumber(const QString& text);
};

} // namespace sheet
