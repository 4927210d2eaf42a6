// The PNG reader on any bytes with zlib hidden: the own inflater decompresses and no CRC stands in
// front of the chunk parsers and the pixel decoding, so every byte reaches them.
#include "image/codecs/png/ZlibBinding.h"
#include "image/codecs/png/cPNGparser.h"
#include "image/core/c32bppDIB.h"
#include "image/pixels/PixelMemoryLimit.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool hidden = [] {
        image::ZlibBinding::setLibraryNamesForTesting({"libjgb-no-zlib-for-fuzzing.so"});
        return true;
    }();
    (void)hidden;
    image::setPixelMemoryLimit(4u << 20);
    image::c32bppDIB dib;
    image::cPNGparser reader;
    reader.LoadStream(std::span<const uint8_t>(data, size), dib);
    return 0;
}
