/*
 * Turns a bitmap without its file header into opaque 32-bit pixels, in stages that share one
 * InfoHeader and one Colours. readInfoHeader fills the header from raw bytes, isSupported admits
 * its depth and compression, and readColours uses the header's size to find masks and palette.
 * decodeBits then fills the image, whose first row is the bottom one, either by playing RLE codes
 * over a black background or by converting whole rows. The caller creates the image beforehand in
 * exactly the size it passes, since pixel addresses are computed from that size.
 */
#include "image/codecs/bmp/DIBDecoder.h"

#include "image/core/c32bppDIB.h"
#include "image/core/modParsers.h"

#include <cstring>

namespace image::DIBDecoder {

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
unsigned le16(const uint8_t* p) {
    return p[0] | (unsigned(p[1]) << 8);
}

// Information header sizes: the old core header (12), the OS/2 2.x header (16 to 64) and the
// Windows headers (40, 52, 56, 108, 124).
bool knownHeaderSize(uint32_t n) {
    return n == 12 || (n >= 16 && n <= 64) || n == 108 || n == 124;
}

// A channel of a bit-field pixel scaled to 8 bits.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Field(uint32_t m = 0) : mask(m) {
        if (!m)
            return;
        while (!((m >> shift) & 1))
            ++shift;
        // The limit of 32 is tested first, since shifting a 32-bit value by 32 is undefined; a
        // mask that includes the top bit gets that far.
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1))
            ++bits;
    }
    uint8_t of(uint32_t v) const {
        // A channel without a mask is 0. It must not reach the filling loop below, which would
        // never advance with bits at 0.
        if (!mask)
            return 0;
        uint32_t x = (v & mask) >> shift;
        if (bits >= 8)
            return static_cast<uint8_t>(x >> (bits - 8));
        // Repeat the bits to fill the byte: 5 bits 11111 become 255.
        uint32_t out = 0;
        for (int filled = 0; filled < 8; filled += bits)
            out = (out << bits) | x;
        // Drops the surplus low bits of the last repetition. For 5 bits, 10000 is repeated to
        // 1000010000 (528), and the shift of 2 * 5 - 8 = 2 gives 132.
        return static_cast<uint8_t>(out >> (((8 + bits - 1) / bits) * bits - 8));
    }
};

bool hasBitFields(const InfoHeader& h) {
    return (h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS) &&
           (h.bitCount == 16 || h.bitCount == 32);
}

} // namespace

bool readInfoHeader(std::span<const uint8_t> info, InfoHeader& h) {
    if (info.size() < 4)
        return false;
    h = InfoHeader{};
    h.headerSize = le32(info.data());
    if (!knownHeaderSize(h.headerSize) || info.size() < h.headerSize)
        return false;
    const uint8_t* p = info.data();
    if (h.isCore()) {
        // Core sizes are 16 bits wide, the width unsigned and the height signed: a stored 0xffff
        // is a width of 65535 but a height of -1.
        h.width = le16(p + 4);
        h.height = static_cast<int16_t>(le16(p + 6));
        h.bitCount = le16(p + 10);
        return true;
    }
    h.width = static_cast<int32_t>(le32(p + 4));
    h.height = static_cast<int32_t>(le32(p + 8));
    h.bitCount = le16(p + 14);
    // Fields beyond the header's stated size are not read, as those bytes belong to what follows
    // it. A 16-byte header ends with the bit count, so it counts as uncompressed and without a
    // colours-used value.
    h.compression = h.headerSize >= 20 ? le32(p + 16) : BI_RGB;
    h.coloursUsed = h.headerSize >= 36 ? le32(p + 32) : 0;
    return true;
}

bool isSupported(const InfoHeader& h) {
    const unsigned bpp = h.bitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return false;
    const bool rle = (h.compression == BI_RLE8 && bpp == 8) || (h.compression == BI_RLE4 && bpp == 4);
    if (rle)
        return h.height > 0; // compressed bitmaps are bottom-up
    return h.compression == BI_RGB || hasBitFields(h);
}

bool readColours(std::span<const uint8_t> info, const InfoHeader& h, uint64_t tableEntries, Colours& c) {
    for (uint32_t& p : c.palette)
        p = 0xff000000u;
    // 16 bits default to 5-5-5, 32 bits to 8-8-8.
    c.redMask = h.bitCount == 32 ? 0xff0000 : 0x7c00;
    c.greenMask = h.bitCount == 32 ? 0xff00 : 0x03e0;
    c.blueMask = h.bitCount == 32 ? 0xff : 0x001f;
    uint64_t tableAt = h.headerSize;
    if (hasBitFields(h)) {
        // Inside the larger headers, or the three (four) values after a smaller one.
        const uint64_t at = h.headerSize >= 52 ? 40 : h.headerSize;
        if (info.size() < at + 12)
            return false;
        c.redMask = le32(info.data() + at);
        c.greenMask = le32(info.data() + at + 4);
        c.blueMask = le32(info.data() + at + 8);
        if (h.headerSize < 52)
            tableAt += h.compression == BI_ALPHABITFIELDS ? 16 : 12;
    }
    if (h.bitCount > 8)
        return true;
    // Colour table of the palette depths: 4 bytes per entry (3 after a core header).
    const unsigned entryBytes = h.isCore() ? 3 : 4;
    const uint64_t most = 1u << h.bitCount;
    // The caller's count wins over the header's, and 0 in both means a full table. With 4 bits, a
    // stored 0 gives 16 entries and a stored 300 is cut to 16, which also keeps the loop below
    // inside palette.
    uint64_t count = tableEntries ? tableEntries : (h.coloursUsed ? h.coloursUsed : most);
    if (count > most)
        count = most;
    if (tableAt > info.size() || (info.size() - tableAt) / entryBytes < count)
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* e = info.data() + tableAt + i * entryBytes;
        c.palette[i] = 0xff000000u | uint32_t(e[0]) | (uint32_t(e[1]) << 8) | (uint32_t(e[2]) << 16);
    }
    return true;
}

uint64_t rowBytes(const InfoHeader& h, int64_t width) {
    if (width < 1 || width > INT32_MAX)
        return 0;
    return uint64_t(modParsers::AlignedScanBytes(static_cast<uint8_t>(h.bitCount), width));
}

bool decodeBits(const InfoHeader& h, const Colours& c, std::span<const uint8_t> data, int64_t width,
                int64_t rows, bool topDown, c32bppDIB& dib) {
    if (!isSupported(h) || !dib.hasImage() || dib.Width() != width || dib.Height() != rows)
        return false;
    const unsigned bpp = h.bitCount;
    uint8_t* bits = dib.BitsPointer();
    auto pixel = [&](int64_t x, int64_t yFromBottom) -> uint8_t* {
        return bits + (yFromBottom * width + x) * 4;
    };

    if (h.compression == BI_RLE8 || h.compression == BI_RLE4) {
        // Pixels the runs skip stay black. RLE8/RLE4: (count, index) runs; 0 0 end of line, 0 1 end of
        // bitmap, 0 2 dx dy delta, 0 n absolute run of n indexes padded to 16 bits.
        const uint32_t black = 0xff000000u;
        for (int64_t i = 0; i < width * rows; ++i)
            std::memcpy(bits + i * 4, &black, 4);
        int64_t x = 0, y = 0;
        size_t at = 0;
        // Advances x even where nothing is drawn, so a run that crosses the right edge is clipped
        // instead of wrapping into the next row.
        auto put = [&](unsigned index) {
            if (x < width && y < rows)
                std::memcpy(pixel(x, y), &c.palette[index & 0xff], 4);
            ++x;
        };
        while (at + 1 < data.size() && y < rows) {
            const unsigned n = data[at], v = data[at + 1];
            at += 2;
            if (n > 0) {
                // Four-bit runs alternate between the two halves of v, high half first: n = 5 with
                // 0x3A gives 3, 10, 3, 10, 3.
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
                x += data[at];
                y += data[at + 1];
                at += 2;
            } else {
                const size_t bytes = bpp == 8 ? v : (v + 1) / 2;
                // An absolute run cut off by the end of the data stops the decoding without
                // drawing any of it; the result still counts as a success.
                if (data.size() - at < bytes)
                    break;
                for (unsigned k = 0; k < v; ++k)
                    put(bpp == 8 ? data[at + k] : (k & 1 ? data[at + k / 2] & 15 : data[at + k / 2] >> 4));
                // Five 4-bit indexes take 3 bytes, and the position advances by 4. That may step
                // one past the end of the data, which the loop condition catches.
                at += (bytes + 1) & ~size_t(1);
            }
        }
        return true;
    }

    const uint64_t rowLength = rowBytes(h, width);
    if (rowLength == 0 || rows < 1 || uint64_t(rows) > data.size() / rowLength)
        return false;
    const Field red(c.redMask), green(c.greenMask), blue(c.blueMask);
    const bool plain32 = bpp == 32 && c.redMask == 0xff0000 && c.greenMask == 0xff00 && c.blueMask == 0xff;
    for (int64_t fileRow = 0; fileRow < rows; ++fileRow) {
        const uint8_t* src = data.data() + uint64_t(fileRow) * rowLength;
        const int64_t y = topDown ? rows - 1 - fileRow : fileRow;
        uint8_t* dst = pixel(0, y);
        // With these masks the file already has blue, green and red in the image's byte order, so
        // no scaling is needed; its fourth byte is replaced by 255.
        if (plain32) {
            for (int64_t x = 0; x < width; ++x, dst += 4, src += 4) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                dst[3] = 255;
            }
            continue;
        }
        for (int64_t x = 0; x < width; ++x, dst += 4) {
            uint32_t bgra;
            if (bpp <= 8) {
                const int64_t bit = x * bpp;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12,
                // so byte 1 is shifted by 8 - 4 - 4 = 0 and the mask 15 keeps its low half.
                const unsigned index = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                bgra = c.palette[index];
            } else if (bpp == 24) {
                const uint8_t* p = src + 3 * x;
                bgra = 0xff000000u | p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
            } else {
                const uint32_t v = bpp == 16 ? le16(src + 2 * x) : le32(src + 4 * x);
                bgra = 0xff000000u | blue.of(v) | (uint32_t(green.of(v)) << 8) | (uint32_t(red.of(v)) << 16);
            }
            std::memcpy(dst, &bgra, 4);
        }
    }
    return true;
}

} // namespace image::DIBDecoder
