#pragma once
// Decoding of device-independent bitmaps without their file header: the information header, the
// bit-field masks, the colour table and the pixel rows (1, 4, 8, 16, 24 and 32 bits; uncompressed,
// bit fields, RLE8 and RLE4). The BMP reader hands it what follows a file header; the ICO reader
// the bitmap entries of icon and cursor files, whose size comes from their directory.
//
// Every read is checked against the given bytes and every size is computed in 64 bits.
#include <cstdint>
#include <span>

namespace image {

class c32bppDIB;

namespace DIBDecoder {

constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

// What an information header says.
struct InfoHeader {
    std::uint32_t headerSize = 0; // 12 (core), 16 to 64, 108 or 124
    std::int64_t width = 0;
    std::int64_t height = 0; // negative: rows stored top-down
    unsigned bitCount = 0;
    std::uint32_t compression = BI_RGB;
    std::uint32_t coloursUsed = 0;
    bool isCore() const { return headerSize == 12; }
};

// The colours of the pixels: the colour table (an index past its entries is black) and the
// bit-field masks of 16- and 32-bit pixels.
struct Colours {
    std::uint32_t palette[256]; // 0xAARRGGBB, alpha 255
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
};

// Reads the information header at the start of `info`. False for an unknown header size or one that
// does not fit.
bool readInfoHeader(std::span<const std::uint8_t> info, InfoHeader& header);

// Whether the pair of depth and compression is one this decoder reads.
bool isSupported(const InfoHeader& header);

// Reads the bit-field masks and the colour table that follow the header inside `info` (which starts
// at the information header). The table holds `tableEntries` entries, at most 2^bitCount (0: as many
// as the header's colours-used field says, or 2^bitCount). False when masks or table leave `info`.
bool readColours(std::span<const std::uint8_t> info, const InfoHeader& header, std::uint64_t tableEntries,
                 Colours& colours);

// Bytes of the uncompressed rows of a width × rows picture at the header's depth (rows padded to
// 4 bytes); 0 when it does not fit 63 bits.
std::uint64_t rowBytes(const InfoHeader& header, std::int64_t width);

// Decodes the pixel rows in `bits` into `dib`, which the caller has made width × rows; every pixel
// comes out opaque (alpha 255). Uncompressed rows must all lie in `bits`; RLE data stop where
// `bits` ends, and pixels that the runs do not reach stay black. False, leaving the pixels
// partly written, for rows that do not fit or a depth and compression it does not read.
bool decodeBits(const InfoHeader& header, const Colours& colours, std::span<const std::uint8_t> bits,
                std::int64_t width, std::int64_t rows, bool topDown, c32bppDIB& dib);

} // namespace DIBDecoder
} // namespace image
