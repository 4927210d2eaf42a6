// Writes src/platform/ini/Cp936Table.h from the system's iconv CP936 converter:
//     g++ -O2 scripts/cp936-table.cpp -o /tmp/cp936-table && /tmp/cp936-table > src/platform/ini/Cp936Table.h
// The codepage tests compare the decoder built on the table with iconv over every one- and
// two-byte sequence, so a table that no longer matches the converter fails there.
#include <iconv.h>

#include <cstdint>
#include <cstdio>

int main() {
    iconv_t cd = iconv_open("UTF-16LE", "CP936");
    if (cd == iconv_t(-1))
        return 1;
    std::printf("#pragma once\n"
                "// CP936 double-byte characters: kCp936Pairs[(lead - 0x81) * 191 + (trail - 0x40)] is the\n"
                "// UTF-16 unit of the pair, 0 where the pair is no character. Written by\n"
                "// scripts/cp936-table.cpp from iconv's CP936 converter.\n"
                "// clang-format off\n"
                "inline constexpr char16_t kCp936Pairs[126 * 191] = {\n");
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        std::printf("// %02X\n", lead);
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            char in[2] = {char(lead), char(trail)};
            unsigned char out[8];
            char* ip = in;
            char* op = reinterpret_cast<char*>(out);
            size_t il = 2, ol = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            unsigned unit = 0;
            if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0 && sizeof out - ol == 2)
                unit = unsigned(out[0]) | unsigned(out[1]) << 8;
            std::printf("0x%04X,%s", unit, (trail - 0x40) % 12 == 11 || trail == 0xFE ? "\n" : "");
        }
    }
    std::printf("};\n// clang-format on\n");
    iconv_close(cd);
    return 0;
}
