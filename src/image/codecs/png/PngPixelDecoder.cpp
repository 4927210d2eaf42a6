/*
 * Turns decompressed PNG rows into premultiplied pixels in a c32bppDIB. decode() checks the
 * layout, then walks the passes with one moving pointer: passSize() measures a pass,
 * unfilterRows() restores its bytes in place, and PassWriter::row() spreads each row over the
 * picture. rawSize() walks the same passes with the same row formula, so the size check covers the
 * bytes decode() reads. A pass must be unfiltered before it is converted, because the pixels are
 * taken from the restored bytes.
 */
#include "image/codecs/png/PngPixelDecoder.h"

#include "image/core/c32bppDIB.h"

#include <cstdlib>
#include <cstring>

namespace image {

namespace {

// Adam7 (PNG specification, 8.2): row start, column start, row step, column step of passes 1..7;
// pass 8 is the whole picture.
constexpr int Adam7[9][4] = {{0, 0, 1, 1}, {0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                             {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}, {0, 0, 1, 1}};

// Distance in bytes to the matching byte of the pixel on the left: 16-bit RGB gives 48 / 8 = 6,
// while pixels smaller than a byte use 1.
int filterDistance(const PngImageFacts& f) {
    int bits = PngPixelDecoder::bitsPerPixel(f.colourType, f.bitDepth);
    return bits < 8 ? 1 : bits / 8;
}

// Rounds up to whole bytes, since each row starts on a byte boundary: 3 pixels of 4 bits take (12
// + 7) / 8 = 2 bytes.
int64_t rowBytes(int64_t columns, int bitsPerPixel) {
    return (columns * bitsPerPixel + 7) / 8;
}

// The division truncates: 200 at alpha 128 becomes 25600 / 255 = 100. Alpha 0 yields 0 whatever
// the colour, the value put() skips.
inline uint32_t premultiplied(unsigned r, unsigned g, unsigned b, unsigned a) {
    if (a == 0)
        return 0;
    if (a != 255) {
        r = r * a / 255;
        g = g * a / 255;
        b = b * a / 255;
    }
    return b | (g << 8) | (r << 16) | (a << 24);
}

inline void put(uint8_t* p, uint32_t bgra) {
    if (bgra) // a transparent pixel stays as the blank image has it
        std::memcpy(p, &bgra, 4);
}

// Converts the rows of one pass into the image.
class PassWriter {
  public:
    PassWriter(const PngImageFacts& f, c32bppDIB& dib)
        : f_(f), bits_(dib.BitsPointer()), stride_(int64_t(f.width) * 4) {
        if (f.bitDepth <= 8 && (f.colourType == 0 || f.colourType == 3))
            buildLookup();
    }

    // Row data (without the filter byte) of picture row y, pixels at columns x0, x0 + dx, ...
    bool row(const uint8_t* s, int64_t y, int64_t x0, int64_t dx) {
        // The image is stored bottom row first: with height 10, picture row 0 lands in memory row
        // 9.
        uint8_t* dst = bits_ + (int64_t(f_.height) - 1 - y) * stride_ + x0 * 4;
        const int64_t step = dx * 4;
        // Pixels of this pass in the row, rounded up: width 10, x0 = 1, dx = 2 gives (10 - 1 + 1)
        // / 2 = 5, the count passSize() finds.
        const int64_t n = (f_.width - x0 + dx - 1) / dx;
        const bool key = f_.hasTransparency;
        if (f_.bitDepth <= 8 && (f_.colourType == 0 || f_.colourType == 3)) {
            const int depth = f_.bitDepth;
            const unsigned mask = (1u << depth) - 1;
            int shift = 8 - depth;
            for (int64_t i = 0; i < n; ++i, dst += step) {
                // Pixels are packed from the high bits down: at depth 2 the shifts run 6, 4, 2, 0,
                // and `s` moves on after shift 0.
                unsigned v = (*s >> shift) & mask;
                if (shift == 0) {
                    ++s;
                    shift = 8 - depth;
                } else {
                    shift -= depth;
                }
                if (!valid_[v])
                    return false; // a palette index with no PLTE entry
                put(dst, lookup_[v]);
            }
            return true;
        }
        if (f_.bitDepth == 8) {
            switch (f_.colourType) {
            case 2:
                for (int64_t i = 0; i < n; ++i, s += 3, dst += step) {
                    bool transparent = key && s[0] == (f_.keyRed & 0xff) && s[1] == (f_.keyGreen & 0xff) &&
                                       s[2] == (f_.keyBlue & 0xff);
                    put(dst, transparent ? 0 : premultiplied(s[0], s[1], s[2], 255));
                }
                return true;
            case 4:
                for (int64_t i = 0; i < n; ++i, s += 2, dst += step)
                    put(dst, premultiplied(s[0], s[0], s[0], s[1]));
                return true;
            case 6:
                for (int64_t i = 0; i < n; ++i, s += 4, dst += step)
                    put(dst, premultiplied(s[0], s[1], s[2], s[3]));
                return true;
            }
            return false;
        }
        // Depth 16: samples big-endian; colours and alpha keep their high byte, the colour key is
        // compared on all 16 bits.
        auto sample = [](const uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; };
        switch (f_.colourType) {
        case 0:
            // s[0] is the high byte. Two greys that share it, such as 0x1200 and 0x1234, give the
            // same pixel, yet only the one equal to the key turns transparent.
            for (int64_t i = 0; i < n; ++i, s += 2, dst += step)
                put(dst, key && sample(s) == f_.keyGrey ? 0 : premultiplied(s[0], s[0], s[0], 255));
            return true;
        case 2:
            for (int64_t i = 0; i < n; ++i, s += 6, dst += step) {
                bool transparent = key && sample(s) == f_.keyRed && sample(s + 2) == f_.keyGreen &&
                                   sample(s + 4) == f_.keyBlue;
                put(dst, transparent ? 0 : premultiplied(s[0], s[2], s[4], 255));
            }
            return true;
        case 4:
            for (int64_t i = 0; i < n; ++i, s += 4, dst += step)
                put(dst, premultiplied(s[0], s[0], s[0], s[2]));
            return true;
        case 6:
            for (int64_t i = 0; i < n; ++i, s += 8, dst += step)
                put(dst, premultiplied(s[0], s[2], s[4], s[6]));
            return true;
        }
        return false;
    }

  private:
    // Grey levels and palette entries of depths 1 to 8, as finished pixels.
    void buildLookup() {
        // Only values the depth can hold are filled: 4 at depth 2, where the grey step is 255 / 3
        // = 85 (0, 85, 170, 255).
        const unsigned count = 1u << f_.bitDepth;
        for (unsigned v = 0; v < count; ++v) {
            if (f_.colourType == 0) {
                // The grey ramp: 0..255 in steps of 255 / (2^depth - 1).
                unsigned grey = v * (255 / (count - 1));
                bool transparent = f_.hasTransparency && v == (f_.keyGrey & (count - 1));
                lookup_[v] = transparent ? 0 : premultiplied(grey, grey, grey, 255);
                valid_[v] = true;
            } else {
                // All three bytes of the entry must be there: a 15-byte palette accepts v = 4 (14
                // < 15) and leaves v = 5 invalid for row() to report.
                if (3 * size_t(v) + 2 >= f_.palette.size())
                    continue;
                unsigned a = 255;
                if (f_.hasTransparency && v < f_.transparency.size())
                    a = f_.transparency[v];
                lookup_[v] =
                    premultiplied(f_.palette[3 * v], f_.palette[3 * v + 1], f_.palette[3 * v + 2], a);
                valid_[v] = true;
            }
        }
    }

    const PngImageFacts& f_;
    uint8_t* bits_;
    int64_t stride_;
    uint32_t lookup_[256] = {};
    bool valid_[256] = {};
};

} // namespace

int PngPixelDecoder::bitsPerPixel(uint8_t colourType, uint8_t d) {
    switch (colourType) {
    case 0:
        return (d == 1 || d == 2 || d == 4 || d == 8 || d == 16) ? d : 0;
    case 3:
        return (d == 1 || d == 2 || d == 4 || d == 8) ? d : 0;
    case 2:
        return (d == 8 || d == 16) ? 3 * d : 0;
    case 4:
        return (d == 8 || d == 16) ? 2 * d : 0;
    case 6:
        return (d == 8 || d == 16) ? 4 * d : 0;
    }
    return 0;
}

// Whole steps, plus one when the remainder passes the start: width 10 in pass 2 (start 4, step 8)
// is 1 + (2 > 4 ? 1 : 0) = 1 column. Small pictures have passes with 0 columns or rows.
void PngPixelDecoder::passSize(const PngImageFacts& f, int pass, int64_t& columns, int64_t& rows) {
    const int* g = Adam7[pass];
    columns = f.width / g[3] + (f.width % g[3] > g[1] ? 1 : 0);
    rows = f.height / g[2] + (f.height % g[2] > g[0] ? 1 : 0);
}

uint64_t PngPixelDecoder::rawSize(const PngImageFacts& f) {
    const int bits = bitsPerPixel(f.colourType, f.bitDepth);
    if (bits == 0 || f.width < 1 || f.height < 1)
        return 0;
    // An 8 × 8 grey picture of depth 8 takes 8 × 9 = 72 bytes plain but 79 interlaced, because its
    // seven passes have 15 rows and so 15 filter bytes.
    uint64_t total = 0;
    for (int pass = f.interlace ? 1 : 8; pass <= (f.interlace ? 7 : 8); ++pass) {
        int64_t columns, rows;
        passSize(f, pass, columns, rows);
        if (columns > 0 && rows > 0)
            total += uint64_t(rows) * uint64_t(rowBytes(columns, bits) + 1); // < 2^31 × 2^34: no overflow
    }
    return total;
}

// Picks the neighbour closest to a + b - c; pa, pb and pc are the distances from it. For 10, 20,
// 12 they are 8, 2, 6, so b wins. Ties go to a, then to b, an order the format fixes.
uint8_t PngPixelDecoder::paethPredictor(int a, int b, int c) {
    int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc)
        return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// PNG filter method 0 (PNG specification, 9.2), in place, each row after the one above it.
bool PngPixelDecoder::unfilterRows(uint8_t* rows, int64_t count, int64_t stride, int bpp) {
    const int64_t n = stride - 1;
    for (int64_t r = 0; r < count; ++r) {
        uint8_t* row = rows + r * stride;
        uint8_t* p = row + 1;
        const uint8_t* up = r > 0 ? row - stride + 1 : nullptr;
        switch (row[0]) {
        case 0:
            break;
        // The first bpp bytes have no left neighbour and stay as they are. Sums wrap modulo 256:
        // 200 + 100 becomes 44.
        case 1:
            for (int64_t i = bpp; i < n; ++i)
                p[i] = static_cast<uint8_t>(p[i] + p[i - bpp]);
            break;
        case 2:
            if (up)
                for (int64_t i = 0; i < n; ++i)
                    p[i] = static_cast<uint8_t>(p[i] + up[i]);
            break;
        case 3:
            if (up) {
                for (int64_t i = 0; i < bpp && i < n; ++i)
                    p[i] = static_cast<uint8_t>(p[i] + (up[i] >> 1));
                for (int64_t i = bpp; i < n; ++i)
                    p[i] = static_cast<uint8_t>(p[i] + ((p[i - bpp] + up[i]) >> 1));
            } else {
                for (int64_t i = bpp; i < n; ++i)
                    p[i] = static_cast<uint8_t>(p[i] + (p[i - bpp] >> 1));
            }
            break;
        case 4:
            // For the first bpp bytes left and upper left count as 0, and the predictor then comes
            // out as the byte above.
            if (up) {
                for (int64_t i = 0; i < bpp && i < n; ++i)
                    p[i] = static_cast<uint8_t>(p[i] + up[i]);
                for (int64_t i = bpp; i < n; ++i)
                    p[i] = static_cast<uint8_t>(p[i] + paethPredictor(p[i - bpp], up[i], up[i - bpp]));
            } else {
                // Above and upper left are 0: the predictor is the left byte.
                for (int64_t i = bpp; i < n; ++i)
                    p[i] = static_cast<uint8_t>(p[i] + p[i - bpp]);
            }
            break;
        default:
            return false;
        }
    }
    return true;
}

// Unfiltering overwrites `raw` but leaves the filter types in it, so a second call on the same
// buffer would undo the filters twice. After BadFilter or BadPaletteIndex, pixels of earlier rows
// may already be in `dib`.
PngPixelDecoder::Status PngPixelDecoder::decode(const PngImageFacts& f, std::span<uint8_t> raw,
                                                c32bppDIB& dib) {
    const int bits = bitsPerPixel(f.colourType, f.bitDepth);
    if (bits == 0 || dib.Width() != f.width || dib.Height() != f.height || !dib.BitsPointer() ||
        raw.size() < rawSize(f))
        return Status::BadLayout;
    const int bpp = filterDistance(f);
    PassWriter writer(f, dib);
    uint8_t* at = raw.data();
    for (int pass = f.interlace ? 1 : 8; pass <= (f.interlace ? 7 : 8); ++pass) {
        int64_t columns, rows;
        passSize(f, pass, columns, rows);
        // An empty pass has no bytes in `raw`, not even filter types, so `at` must not move.
        if (columns <= 0 || rows <= 0)
            continue;
        const int64_t stride = rowBytes(columns, bits) + 1;
        // Each pass is unfiltered where it lies: its first row has a zero row above it.
        if (!unfilterRows(at, rows, stride, bpp))
            return Status::BadFilter;
        const int* g = Adam7[pass];
        for (int64_t k = 0; k < rows; ++k)
            if (!writer.row(at + k * stride + 1, g[0] + k * g[2], g[1], g[3]))
                return Status::BadPaletteIndex;
        at += rows * stride;
    }
    return Status::Ok;
}

} // namespace image
