#pragma once
// Reads a Windows bitmap file (BMP) held in a range of bytes into a c32bppDIB. An uncompressed 32-bit
// BMP is copied directly and examined for an alpha channel; every other BMP (1, 4, 8, 16, 24 and 32 bits,
// uncompressed, bit fields, RLE8 and RLE4) is decoded as an opaque bitmap. Every read is bounds-checked
// and all sizes are computed in 64 bits against the data and the pixel-memory limit.
#include <cstdint>
#include <span>

namespace image {

class c32bppDIB;

class cBMPparser {
  public:
    // True when an image was produced. A "BM" header with a width below 1 or a height of 0 gives false
    // at once; data that are no BMP, or a BMP that cannot be decoded, give false as well. The image is
    // left as it was unless a picture was produced.
    bool LoadStream(std::span<const uint8_t> inStream, c32bppDIB& cHost, int64_t streamOffset = 0,
                    int64_t streamLength = 0);

  private:
    bool decodePicture(std::span<const uint8_t> s, c32bppDIB& dib);
};

} // namespace image
