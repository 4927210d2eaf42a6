// Stored logins and account files are outside data: decoding never fails loudly, and whatever
// decodes to text GBK can hold encodes and decodes back to the same text.
#include "online/EDcode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString decoded = online::EDcode::Decode(text);
    if (decoded.isEmpty())
        return 0;
    const QString again = online::EDcode::Encode(decoded);
    if (!again.isEmpty() && online::EDcode::Decode(again) != decoded)
        std::abort();
    return 0;
}
