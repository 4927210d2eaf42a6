#pragma once
// The component's own PNG encoder: grey or palette when the picture has at most 256 distinct pixel
// values, else RGB (with a colour key when the transparency allows one), else RGBA; 8 bits per sample,
// not interlaced; rows filtered (Paeth for true colour, none for grey and palette) and compressed by
// zlib at level 9 into one IDAT chunk. Writes IHDR, PLTE, tRNS, IDAT and IEND and nothing else.
#include <cstdint>
#include <string>
#include <vector>

namespace image {

class c32bppDIB;

class cPNGwriter {
  public:
    // Encodes the image. True: `output` holds one complete PNG stream. False without an image or
    // without zlib (`output` unchanged), or when encoding fails (`output` emptied).
    bool SavePNG(const c32bppDIB& image, std::vector<uint8_t>& output);
    // Encodes the image and writes it to `path` through a temporary file in the same folder, flushed
    // to disk and renamed over the target, so that a failed save leaves an old file as it was.
    bool SavePNGFile(const c32bppDIB& image, const std::string& path);

    // Writes bytes to a file the same way (temporary file, fsync, rename).
    static bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes);

    // Colour type written by the last successful SavePNG: 0 grey, 2 RGB, 3 palette, 6 RGBA.
    int colourType() const { return colourType_; }

  private:
    bool preparePalette(const c32bppDIB& image);
    bool prepareTrueColour(const c32bppDIB& image);

    int colourType_ = -1;
    int transparency_ = -1;    // -1: no tRNS; grey: key level; RGB: key level m of (m, m, m)
    int64_t rowLength_ = 0;    // bytes per raw row
    std::vector<uint8_t> raw_; // raw rows, top row of the picture first
    std::vector<uint8_t> palette_;
    std::vector<uint8_t> alphas_; // tRNS data of a palette picture
};

} // namespace image
