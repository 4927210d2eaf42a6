#pragma once
// The reversible text encoding of stored account names and passwords.
//
// Every GBK byte of the text becomes two characters of a fixed 62-character alphabet; each byte is
// masked by a fresh random value 0 to 5 that travels in its second character, so one text encodes
// differently each time. Compare texts after decoding, never in encoded form. It needs no key and
// hides a text only from a casual look.
#include <QString>

#include <functional>
#include <string_view>

namespace online {

class EDcode {
  public:
    // The alphabet, positions counted from 0. Every stored login and account file is read back with
    // it: never change it.
    static constexpr std::string_view kAlphabet =
        "vcPKyi0jTwAfJ3ODqBNaoCnRpdxz1kghsS9UQbu6lF2Ir5GZ4Em8tYLeXWHV7M";

    // The encoded text: twice as many characters as the text has GBK bytes. Empty for an empty text
    // and for a text GBK cannot hold (callers that must not store "" check the text first).
    static QString Encode(const QString& text);

    // The decoded text. Empty for an empty text, for any character outside the alphabet and for any
    // pair worth more than 255, and for bytes that are no GBK text. An odd last character decodes as
    // if the alphabet's first followed it.
    static QString Decode(const QString& text);

    // Where the masks come from: a fraction in [0, 1). Tests set their own; empty restores the
    // system's generator.
    using RandomSource = std::function<double()>;
    static void setRandomSource(RandomSource source);
};

} // namespace online
