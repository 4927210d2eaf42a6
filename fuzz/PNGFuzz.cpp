// The PNG reader on any bytes: it must never crash or read outside them.
#include "image/codecs/png/cPNGparser.h"
#include "image/core/c32bppDIB.h"
#include "image/pixels/PixelMemoryLimit.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    image::setPixelMemoryLimit(4u << 20);
    image::c32bppDIB dib;
    image::cPNGparser reader;
    reader.LoadStream(std::span<const uint8_t>(data, size), dib);
    return 0;
}
