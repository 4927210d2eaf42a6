#pragma once
// Reads a Windows bitmap file (BMP) held in a range of bytes into a c32bppDIB. An uncompressed 32-bit
// BMP is copied directly and examined for an alpha channel; every other BMP (1, 4, 8, 16, 24 and 32 bits,
// uncompressed, bit fields, RLE8 and RLE4) is decoded as an opaque bitmap. Every read is bounds-checked
// and all sizes are computed in 64 bits against the data and the pixel-memory limit.
#include "image/system/Picture.h"

#include <cstdint>
#include <memory>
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

    // A picture object (stdPic) or, without one, a bitmap (Handle) into cHost, whose image is
    // replaced. A bitmap of 32 bits is copied as it is and its alpha analysed (ImageType 1, 6 or
    // 7); other bitmaps and bitmap or icon pictures are drawn over a blank image and made opaque
    // (ImageType 1, or 3 for an icon picture); a metafile picture keeps the pixels it did not draw
    // transparent (Alpha true when there are any, ImageType 2 or 4). A picture's size comes from
    // its HiMetric size. bitCount is a hint without effect. False without a picture and a bitmap,
    // or when the image cannot be made.
    bool ConvertstdPicTo32bpp(const Picture* stdPic, const std::shared_ptr<PixelSurface>& Handle,
                              c32bppDIB& cHost, int16_t bitCount = 0);

    // HiMetric units to pixels: value × 1440 ÷ 2540 twips at 15 twips per pixel, to the nearest
    // whole number (halves to even). The screen has the same resolution both ways.
    static int32_t HimetricToPixels(int32_t value, bool horizontal);

  private:
    bool picturePath(std::span<const uint8_t> s, c32bppDIB& dib, int16_t bitCount);
    bool decodePicture(std::span<const uint8_t> s, c32bppDIB& dib);
};

} // namespace image
