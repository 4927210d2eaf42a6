#pragma once
// PNG pixel decoding: undoes the row filters, takes the Adam7 passes apart and converts every colour
// type and bit depth into premultiplied blue-green-red-alpha pixels, written straight into the pixel
// memory of a c32bppDIB (bottom row first). Used by cPNGparser after the image data is decompressed.
#include <cstdint>
#include <span>
#include <vector>

namespace image {

class c32bppDIB;

// What the header chunks said, as the pixel decoding needs it.
struct PngImageFacts {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t colourType = 0;            // 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGB with alpha
    uint8_t interlace = 0;             // 0 none, 1 Adam7
    std::vector<uint8_t> palette;      // red, green, blue per entry
    std::vector<uint8_t> transparency; // palette: one alpha per entry, 256 entries once tRNS was read
    // Transparency from tRNS: palette alphas, or a grey level / RGB colour compared on all its bits
    // (for depths below 16, the bits the depth holds).
    bool hasTransparency = false;
    uint16_t keyGrey = 0, keyRed = 0, keyGreen = 0, keyBlue = 0;
};

class PngPixelDecoder {
  public:
    enum class Status { Ok = 0, BadFilter, BadPaletteIndex, BadLayout };

    // Bits per pixel of the colour type and depth; 0 for a combination PNG forbids.
    static int bitsPerPixel(uint8_t colourType, uint8_t bitDepth);
    // Bytes of the decompressed image data: all rows (of every Adam7 pass with pixels), each with its
    // filter-type byte; in 64 bits. 0 for a forbidden combination.
    static uint64_t rawSize(const PngImageFacts& facts);
    // Pass geometry (pass 1..7 Adam7, 8 the whole picture): columns and rows of the pass.
    static void passSize(const PngImageFacts& facts, int pass, int64_t& columns, int64_t& rows);

    // Unfilters `raw` in place (it holds rawSize bytes) and writes the pixels into `dib`, an image of
    // the picture's size that starts blank. Only the pixels of the picture are written.
    static Status decode(const PngImageFacts& facts, std::span<uint8_t> raw, c32bppDIB& dib);

    static uint8_t paethPredictor(int left, int above, int upperLeft);

  private:
    static bool unfilterRows(uint8_t* rows, int64_t count, int64_t stride, int distance);
};

} // namespace image
