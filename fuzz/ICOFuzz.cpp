// The ICO and CUR reader on any bytes: it must never crash or read outside them, whichever entry a
// wanted size and depth choose.
#include "image/codecs/ico/cICOparser.h"
#include "image/core/c32bppDIB.h"
#include "image/pixels/PixelMemoryLimit.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    image::setPixelMemoryLimit(4u << 20);
    const std::span<const uint8_t> bytes(data, size);
    image::cICOparser reader;
    reader.LoadStream(bytes, 0, 0, nullptr);
    for (int i = 1; i <= reader.IconCount() && i <= 4; ++i) {
        image::c32bppDIB dib;
        reader.LoadStream(bytes, reader.Width(i), reader.Height(i), &dib, 0, 0, reader.bitDepth(i));
    }
    image::c32bppDIB dib;
    reader.LoadStream(bytes, 32, 32, &dib);
    return 0;
}
