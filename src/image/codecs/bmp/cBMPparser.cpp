/*
 * Loads a bitmap file by one of three routes. LoadStream cuts out the requested range and sends
 * data without a BM signature to picturePath; a complete uncompressed 32-bit file is copied row by
 * row and its alpha analysed. Everything else goes to decodePicture, which parses the header again
 * and lets DIBDecoder do the work, with picturePath as the fallback when it declines. Only the
 * direct copy is tried when the host already holds an image; the other two routes need an empty
 * one.
 */
#include "image/codecs/bmp/cBMPparser.h"

#include "image/codecs/bmp/DIBDecoder.h"
#include "image/core/c32bppDIB.h"
#include "image/core/modParsers.h"
#include "image/pixels/PixelMemoryLimit.h"

#include <cstring>
#include <new>
#include <vector>

namespace image {

namespace {

constexpr uint64_t FileHeaderSize = 14;

// The file header (the signature checked by the caller, the pixel-data offset) and the information
// header after it.
bool readHeader(std::span<const uint8_t> s, DIBDecoder::InfoHeader& h, uint64_t& pixelOffset) {
    // The 4 extra bytes are the information header's size field; readInfoHeader checks the rest.
    // The pixel offset is handed back unchecked, so callers compare it with the data size before
    // using it.
    if (s.size() < FileHeaderSize + 4)
        return false;
    pixelOffset =
        uint32_t(s[10]) | (uint32_t(s[11]) << 8) | (uint32_t(s[12]) << 16) | (uint32_t(s[13]) << 24);
    return DIBDecoder::readInfoHeader(s.subspan(FileHeaderSize), h);
}

} // namespace

bool cBMPparser::LoadStream(std::span<const uint8_t> inStream, c32bppDIB& cHost, int64_t streamOffset,
                            int64_t streamLength) {
    const auto part = modParsers::StreamPart(inStream, streamOffset, streamLength);
    if (!part)
        return false;
    const std::span<const uint8_t> s = *part;
    if (s.size() < 2 || s[0] != 'B' || s[1] != 'M')
        return picturePath(s, cHost, 0);
    DIBDecoder::InfoHeader h;
    uint64_t pixelOffset = 0;
    if (!readHeader(s, h, pixelOffset))
        return false;
    if (h.width < 1 || h.height == 0)
        return false;
    // Negated in 64 bits, so even a height of -2147483648 has a positive row count.
    const int64_t rows = h.height < 0 ? -h.height : h.height;
    const int64_t rowLength = modParsers::AlignedScanBytes(static_cast<uint8_t>(h.bitCount), h.width);

    // The direct path: a complete uncompressed 32-bit BMP.
    const bool complete =
        pixelOffset <= s.size() && uint64_t(rowLength) * uint64_t(rows) <= s.size() - pixelOffset;
    if (h.bitCount == 32 && h.compression == DIBDecoder::BI_RGB && !h.isCore() && complete) {
        if (!cHost.InitializeDIB(static_cast<int32_t>(h.width), static_cast<int32_t>(rows)))
            return false;
        uint8_t* bits = cHost.BitsPointer();
        for (int64_t i = 0; i < rows; ++i) {
            // Image row i counts from the bottom; a top-down file stores the bottom row last.
            const int64_t fileRow = h.height > 0 ? i : rows - 1 - i;
            std::memcpy(bits + i * rowLength, s.data() + pixelOffset + fileRow * rowLength,
                        size_t(rowLength));
        }
        bool hasAlpha = false;
        int32_t type = FormatBitmap;
        modParsers::AnalyzeAlpha(std::span<uint8_t>(bits, cHost.pixelByteCount()), true, hasAlpha, type);
        cHost.SetAlpha(hasAlpha);
        cHost.SetImageType(type);
        return true;
    }
    if (cHost.hasImage())
        return false;
    // What the own decoding refuses (a compression it has no decoder for) is the picture loader's.
    return decodePicture(s, cHost) || picturePath(s, cHost, static_cast<int16_t>(h.bitCount));
}

// Every other BMP, decoded as an opaque bitmap (alpha 255 everywhere, ImageType 1).
bool cBMPparser::decodePicture(std::span<const uint8_t> s, c32bppDIB& dib) {
    DIBDecoder::InfoHeader h;
    uint64_t pixelOffset = 0;
    if (!readHeader(s, h, pixelOffset) || !DIBDecoder::isSupported(h))
        return false;
    const int64_t width = h.width, rows = h.height < 0 ? -h.height : h.height;
    if (allowedPixelBytes(width * 4, rows) == 0 || width > INT32_MAX || rows > INT32_MAX)
        return false;
    DIBDecoder::Colours colours;
    const auto info = s.subspan(FileHeaderSize);
    // An offset equal to the data size passes and gives empty pixel data: an RLE bitmap then comes
    // out all black, while uncompressed rows are refused below.
    if (!DIBDecoder::readColours(info, h, 0, colours) || pixelOffset > s.size())
        return false;
    const auto data = s.subspan(static_cast<size_t>(pixelOffset));
    const bool rle = h.compression == DIBDecoder::BI_RLE8 || h.compression == DIBDecoder::BI_RLE4;
    // The length of RLE data is not known in advance, so only uncompressed rows must be complete
    // before an image is made.
    if (!rle && DIBDecoder::rowBytes(h, width) * uint64_t(rows) > data.size())
        return false;
    if (!dib.InitializeDIB(static_cast<int32_t>(width), static_cast<int32_t>(rows)))
        return false;
    if (!DIBDecoder::decodeBits(h, colours, data, width, rows, h.height < 0, dib)) {
        // The partly written image has to go, because picturePath, which LoadStream tries next,
        // refuses a host that holds an image.
        dib.DestroyDIB();
        return false;
    }
    dib.SetAlpha(false);
    dib.SetImageType(FormatBitmap);
    return true;
}

} // namespace image
