/*
 * Turns the bytes of a BMP file into the pixels of a c32bppDIB. LoadStream cuts the wanted part
 * out of the stream, reads its header and picks one of two paths. A complete uncompressed 32-bit
 * picture is copied row by row and its alpha examined afterwards; other pictures go to
 * decodePicture, which reads the header again and expands palette, run-length, bit-field and
 * 24-bit pixels to opaque ones. Both paths store rows bottom-up and call InitializeDIB only once
 * their header and size checks have passed.
 */
#include "image/cBMPparser.h"

#include "image/PixelMemoryLimit.h"
#include "image/c32bppDIB.h"
#include "image/modParsers.h"

#include <cstring>
#include <new>
#include <vector>

namespace image {

namespace {

// The caller must make sure that at + 3 lies inside the span, as the index is not checked here.
// Building the value byte by byte works at odd offsets too.
uint32_t le32(std::span<const uint8_t> s, uint64_t at) {
    return uint32_t(s[at]) | (uint32_t(s[at + 1]) << 8) | (uint32_t(s[at + 2]) << 16) |
           (uint32_t(s[at + 3]) << 24);
}
unsigned le16(std::span<const uint8_t> s, uint64_t at) {
    return s[at] | (unsigned(s[at + 1]) << 8);
}

// Information header sizes: the old core header (12), the OS/2 2.x header (16 to 64) and the
// Windows headers (40, 52, 56, 108, 124).
bool knownHeaderSize(uint32_t n) {
    return n == 12 || (n >= 16 && n <= 64) || n == 108 || n == 124;
}

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

// Fields that a short header lacks keep 0, which reads as uncompressed and as a full-sized colour
// table. The pixel offset is stored as found, so its users compare it with the data size first.
struct Header {
    uint32_t headerSize = 0;
    int64_t width = 0, height = 0; // height negative: rows stored top-down
    unsigned bitCount = 0;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    uint64_t pixelOffset = 0;
};

bool readHeader(std::span<const uint8_t> s, Header& h) {
    // 14 bytes of file header and the 4-byte header size must be there before either can be read.
    if (s.size() < 18)
        return false;
    h.pixelOffset = le32(s, 10);
    h.headerSize = le32(s, 14);
    if (!knownHeaderSize(h.headerSize) || s.size() < 14 + uint64_t(h.headerSize))
        return false;
    // The core header has 16-bit sizes and no compression field; the sign of its height is kept,
    // so it can be top-down too.
    if (h.headerSize == 12) {
        h.width = le16(s, 18);
        h.height = static_cast<int16_t>(le16(s, 20));
        h.bitCount = le16(s, 24);
        return true;
    }
    if (h.headerSize < 16)
        return false;
    h.width = static_cast<int32_t>(le32(s, 18));
    h.height = static_cast<int32_t>(le32(s, 22));
    h.bitCount = le16(s, 28);
    // Each optional field is read only if the header reaches its end: compression ends at byte 34
    // = 14 + 20, the colour count at byte 50 = 14 + 36.
    h.compression = h.headerSize >= 20 ? le32(s, 30) : BI_RGB;
    h.coloursUsed = h.headerSize >= 36 ? le32(s, 46) : 0;
    return true;
}

// A channel of a bit-field pixel scaled to 8 bits.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Field(uint32_t m = 0) : mask(m) {
        // An empty mask must leave here, as the search for its lowest set bit would never end
        // properly; such a channel reads as 0.
        if (!m)
            return;
        // For the mask 0x03e0 this finds shift 5, and the next loop finds 5 bits.
        while (!((m >> shift) & 1))
            ++shift;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1))
            ++bits;
    }
    uint8_t of(uint32_t v) const {
        if (!mask)
            return 0;
        uint32_t x = (v & mask) >> shift;
        if (bits >= 8)
            return static_cast<uint8_t>(x >> (bits - 8));
        // Repeat the bits to fill the byte: 5 bits 11111 become 255.
        uint32_t out = 0;
        for (int filled = 0; filled < 8; filled += bits)
            out = (out << bits) | x;
        // The loop overshoots to a whole number of repeats, and the surplus low bits are dropped.
        // With 5 bits, 10000 is repeated to 1000010000 (528), and a shift by 10 - 8 = 2 gives 132.
        return static_cast<uint8_t>(out >> (((8 + bits - 1) / bits) * bits - 8));
    }
};

} // namespace

bool cBMPparser::LoadStream(std::span<const uint8_t> inStream, c32bppDIB& cHost, int64_t streamOffset,
                            int64_t streamLength) {
    const auto part = modParsers::StreamPart(inStream, streamOffset, streamLength);
    if (!part)
        return false;
    const std::span<const uint8_t> s = *part;
    if (s.size() < 2 || s[0] != 'B' || s[1] != 'M')
        return false; // other formats are for the platform's picture loader, which this component lacks
    Header h;
    if (!readHeader(s, h))
        return false;
    if (h.width < 1 || h.height == 0)
        return false;
    // Negated in 64 bits, so that even a height of -2147483648 has a valid row count.
    const int64_t rows = h.height < 0 ? -h.height : h.height;
    const int64_t rowLength = modParsers::AlignedScanBytes(static_cast<uint8_t>(h.bitCount), h.width);

    // The direct path: a complete uncompressed 32-bit BMP.
    const bool complete =
        h.pixelOffset <= s.size() && uint64_t(rowLength) * uint64_t(rows) <= s.size() - h.pixelOffset;
    // A picture with too little data fails this test and is refused later by decodePicture's own
    // size check. A 32-bit picture with a core header also goes there and comes out opaque.
    if (h.bitCount == 32 && h.compression == BI_RGB && h.headerSize != 12 && complete) {
        if (!cHost.InitializeDIB(static_cast<int32_t>(h.width), static_cast<int32_t>(rows)))
            return false;
        uint8_t* bits = cHost.BitsPointer();
        for (int64_t i = 0; i < rows; ++i) {
            // Image row i counts from the bottom; a top-down file stores the bottom row last.
            const int64_t fileRow = h.height > 0 ? i : rows - 1 - i;
            std::memcpy(bits + i * rowLength, s.data() + h.pixelOffset + fileRow * rowLength,
                        size_t(rowLength));
        }
        bool hasAlpha = false;
        int32_t type = FormatBitmap;
        // The fourth byte may be alpha or mere filler, so the pixels themselves are examined,
        // which has to wait until all rows are copied.
        modParsers::AnalyzeAlpha(std::span<uint8_t>(bits, cHost.pixelByteCount()), true, hasAlpha, type);
        cHost.SetAlpha(hasAlpha);
        cHost.SetImageType(type);
        return true;
    }
    // Only the direct path above goes on with a host that already holds an image.
    if (cHost.hasImage())
        return false;
    return decodePicture(s, cHost);
}

// Every other BMP, decoded as an opaque bitmap (alpha 255 everywhere, ImageType 1).
bool cBMPparser::decodePicture(std::span<const uint8_t> s, c32bppDIB& dib) {
    Header h;
    if (!readHeader(s, h))
        return false;
    const unsigned bpp = h.bitCount;
    const int64_t width = h.width, rows = h.height < 0 ? -h.height : h.height;
    const bool topDown = h.height < 0;
    // This stands before the casts to int32_t below: a stored height of -2147483648 gives
    // 2147483648 rows, one more than the type holds.
    if (allowedPixelBytes(width * 4, rows) == 0 || width > INT32_MAX || rows > INT32_MAX)
        return false;
    // A run-length code counts only with its own depth; RLE8 with 4 bits per pixel, for instance,
    // is refused below.
    const bool rle = (h.compression == BI_RLE8 && bpp == 8) || (h.compression == BI_RLE4 && bpp == 4);
    const bool fields =
        (h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS) && (bpp == 16 || bpp == 32);
    if (!rle && !fields && h.compression != BI_RGB)
        return false;
    if (rle && topDown)
        return false; // compressed bitmaps are bottom-up
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return false;

    // Bit-field masks: inside the larger headers, or the three (four) values after a 40-byte one.
    Field red(0x7c00), green(0x03e0), blue(0x001f);
    if (bpp == 32 && !fields) {
        red = Field(0xff0000);
        green = Field(0xff00);
        blue = Field(0xff);
    }
    const uint64_t afterHeader = 14 + uint64_t(h.headerSize);
    uint64_t tableAt = afterHeader;
    if (fields) {
        // From 52 bytes on, the header itself contains the masks at 54 = 14 + 40, the same place
        // where they follow a 40-byte header.
        const uint64_t at = h.headerSize >= 52 ? 54 : afterHeader;
        if (s.size() < at + 12)
            return false;
        red = Field(le32(s, at));
        green = Field(le32(s, at + 4));
        blue = Field(le32(s, at + 8));
        if (h.headerSize < 52)
            tableAt += h.compression == BI_ALPHABITFIELDS ? 16 : 12;
    }

    // Colour table of the palette depths: 4 bytes per entry (3 after a core header).
    uint32_t palette[256] = {};
    for (uint32_t& p : palette)
        p = 0xff000000u; // an index past the table is black
    if (bpp <= 8) {
        const unsigned entryBytes = h.headerSize == 12 ? 3 : 4;
        // A count of 0 means the full table, and larger counts are cut so the palette array is
        // never overrun: at 4 bits, both 0 and 300 become 16.
        uint64_t count = h.coloursUsed ? h.coloursUsed : (1u << bpp);
        if (count > (1u << bpp))
            count = 1u << bpp;
        // The subtraction is guarded by the first test, and dividing the remaining bytes avoids a
        // product that could overflow.
        if (tableAt > s.size() || (s.size() - tableAt) / entryBytes < count)
            return false;
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* e = s.data() + tableAt + i * entryBytes;
            palette[i] = 0xff000000u | uint32_t(e[0]) | (uint32_t(e[1]) << 8) | (uint32_t(e[2]) << 16);
        }
    }
    if (h.pixelOffset > s.size())
        return false;
    const auto data = s.subspan(static_cast<size_t>(h.pixelOffset));
    const int64_t rowLength = modParsers::AlignedScanBytes(static_cast<uint8_t>(bpp), width);
    // Run-length data has no size known beforehand, so its loop checks the remaining bytes itself.
    if (!rle && uint64_t(rowLength) * uint64_t(rows) > data.size())
        return false;

    if (!dib.InitializeDIB(static_cast<int32_t>(width), static_cast<int32_t>(rows)))
        return false;
    uint8_t* bits = dib.BitsPointer();
    auto pixel = [&](int64_t x, int64_t yFromBottom) -> uint8_t* {
        return bits + (yFromBottom * width + x) * 4;
    };

    if (rle) {
        // Pixels the runs skip stay black. RLE8/RLE4: (count, index) runs; 0 0 end of line, 0 1 end of
        // bitmap, 0 2 dx dy delta, 0 n absolute run of n indexes padded to 16 bits.
        const uint32_t black = 0xff000000u;
        for (int64_t i = 0; i < width * rows; ++i)
            std::memcpy(bits + i * 4, &black, 4);
        int64_t x = 0, y = 0;
        size_t at = 0;
        auto put = [&](unsigned index) {
            // Pixels beyond the row are dropped but still counted, so an overlong run is clipped
            // instead of wrapping into the next row.
            if (x < width && y < rows)
                std::memcpy(pixel(x, y), &palette[index & 0xff], 4);
            ++x;
        };
        // Data that ends without an end-of-bitmap code simply stops the loop, and what was drawn
        // so far is kept.
        while (at + 1 < data.size() && y < rows) {
            const unsigned n = data[at], v = data[at + 1];
            at += 2;
            if (n > 0) {
                // In RLE4 the byte holds two indexes used in turn, high half first: count 5 with
                // 0x12 draws 1, 2, 1, 2, 1.
                for (unsigned k = 0; k < n; ++k)
                    put(bpp == 8 ? v : (k & 1 ? v & 15 : v >> 4));
            } else if (v == 0) {
                x = 0;
                ++y;
            } else if (v == 1) {
                break;
            } else if (v == 2) {
                if (at + 1 >= data.size())
                    break;
                // A delta moves only right and up. Landing past the last row ends the loop;
                // landing past the width draws nothing until the next end of line.
                x += data[at];
                y += data[at + 1];
                at += 2;
            } else {
                // Five RLE4 indexes take (5 + 1) / 2 = 3 bytes, and the step below rounds that to
                // 4. Only the 3 are required, so a final run without its padding byte is still
                // drawn.
                const size_t bytes = bpp == 8 ? v : (v + 1) / 2;
                if (data.size() - at < bytes)
                    break;
                for (unsigned k = 0; k < v; ++k)
                    put(bpp == 8 ? data[at + k] : (k & 1 ? data[at + k / 2] & 15 : data[at + k / 2] >> 4));
                at += (bytes + 1) & ~size_t(1);
            }
        }
    } else {
        for (int64_t fileRow = 0; fileRow < rows; ++fileRow) {
            const uint8_t* src = data.data() + fileRow * rowLength;
            const int64_t y = topDown ? rows - 1 - fileRow : fileRow;
            uint8_t* dst = pixel(0, y);
            for (int64_t x = 0; x < width; ++x, dst += 4) {
                uint32_t bgra;
                if (bpp <= 8) {
                    const int64_t bit = x * bpp;
                    // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit
                    // 12, so byte 1 is shifted by 8 - 4 - 4 = 0 and its low half is taken.
                    const unsigned index = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                    bgra = palette[index];
                } else if (bpp == 24) {
                    const uint8_t* p = src + 3 * x;
                    bgra = 0xff000000u | p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
                } else {
                    const uint32_t v = bpp == 16 ? le16(data, uint64_t(fileRow * rowLength + 2 * x))
                                                 : le32(data, uint64_t(fileRow * rowLength + 4 * x));
                    bgra =
                        0xff000000u | blue.of(v) | (uint32_t(green.of(v)) << 8) | (uint32_t(red.of(v)) << 16);
                }
                std::memcpy(dst, &bgra, 4);
            }
        }
    }
    // Every pixel was written with alpha 255, so no examination of the alpha is needed here.
    dib.SetAlpha(false);
    dib.SetImageType(FormatBitmap);
    return true;
}

} // namespace image
