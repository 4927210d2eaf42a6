// Pixel access, regions and saved bytes of c32bppDIB.
#include "image/core/c32bppDIB.h"
#include "image/core/modParsers.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace image {

namespace {

// Works in integers and rounds down: c = 64 with a = 128 gives 64 * 255 / 128 = 127, and c = 200
// with a = 100 gives 510, which becomes 255. The caller must keep a = 0 away, since a is the
// divisor.
std::uint8_t unpremultiplied(std::uint32_t c, std::uint32_t a) {
    // A colour above its alpha would spill past a byte: it is clamped.
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(c * 255 / a, 255));
}

// Shifting the value out byte by byte gives little-endian output whatever the byte order of the
// host, and p needs no alignment.
void putLE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// A rectangle's size cut at the image's edges: 0 stands for the full size.
bool cutRectangle(std::int32_t imageW, std::int32_t imageH, std::int32_t x, std::int32_t y, std::int32_t& w,
                  std::int32_t& h) {
    // The origin must lie inside the image, so after the cut at least one column and one row
    // remain. On failure w and h keep the caller's values.
    if (x < 0 || y < 0 || x >= imageW || y >= imageH || w < 0 || h < 0)
        return false;
    if (w == 0)
        w = imageW;
    if (h == 0)
        h = imageH;
    // With imageW = 100, x = 30 and w = 0, w first becomes 100 and is then cut to 70.
    w = static_cast<std::int32_t>(std::min<std::int64_t>(w, std::int64_t{imageW} - x));
    h = static_cast<std::int32_t>(std::min<std::int64_t>(h, std::int64_t{imageH} - y));
    return true;
}

// 32bpp rows have no padding, so wordAligned matters only for 24bpp. An unaligned row of 5 pixels
// takes 15 bytes.
std::int64_t layoutRowBytes(bool is32bpp, bool wordAligned, std::int64_t width) {
    if (is32bpp)
        return width * 4;
    return wordAligned ? modParsers::AlignedScanBytes(24, width) : width * 3;
}

} // namespace

std::int32_t c32bppDIB::GetPixel(std::int32_t X, std::int32_t Y, std::int32_t& AlphaValue,
                                 bool asPreMultiplied) const {
    // Set before the checks so that a failed call also leaves a defined alpha.
    AlphaValue = 0;
    // A packed colour never exceeds 0xFFFFFF, so -1 cannot be mistaken for a pixel.
    if (!surface_ || X < 0 || Y < 0 || X >= width_ || Y >= height_)
        return -1;
    const std::uint8_t* p = surface_->pixel(X, Y);
    const std::uint32_t a = p[3];
    AlphaValue = static_cast<std::int32_t>(a);
    std::uint32_t b = p[0], g = p[1], r = p[2];
    // Alpha 255 needs no scaling and alpha 0 would divide by zero; in both cases the stored colour
    // bytes are returned as they are.
    if (!asPreMultiplied && a != 0 && a != 255) {
        b = unpremultiplied(b, a);
        g = unpremultiplied(g, a);
        r = unpremultiplied(r, a);
    }
    // Red goes in the low byte and blue in the third: r = 255, g = 0, b = 0 returns 255.
    return static_cast<std::int32_t>(r | g << 8 | b << 16);
}

// The pixels are built in a local result and moved out at the end, so a failed call leaves
// outStream as it was.
bool c32bppDIB::GetDIBbits(PixelBytes& outStream, bool as2dArray, bool asBGRformat, bool as32bpp,
                           bool asWordAligned, bool asBottomUp, std::int32_t X, std::int32_t Y,
                           std::int32_t Width, std::int32_t Height, bool asPreMultiplied) const {
    if (!surface_ || !cutRectangle(width_, height_, X, Y, Width, Height))
        return false;
    const int bpp = as32bpp ? 4 : 3;
    const std::int64_t rowBytes = layoutRowBytes(as32bpp, asWordAligned, Width);
    PixelBytes result;
    try {
        // The zero fill also sets any padding at the row ends, which the pixel loop never writes.
        result.bytes.assign(static_cast<std::size_t>(rowBytes * Height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    result.rowBytes = rowBytes;
    result.rows = Height;
    result.twoDimensional = as2dArray;
    // Here the requested layout equals the stored one, so one copy is enough. X and Y need no
    // test: the cut leaves the full width and height only when both are 0.
    if (as32bpp && asBGRformat && asBottomUp && asPreMultiplied && Width == width_ && Height == height_) {
        std::memcpy(result.bytes.data(), surface_->bits(), static_cast<std::size_t>(surface_->byteCount()));
    } else {
        for (std::int64_t i = 0; i < Height; ++i) {
            // i counts rows down from the top of the rectangle. Bottom-up with Height = 3 puts row
            // 0 in output row 2.
            const std::int64_t outRow = asBottomUp ? Height - 1 - i : i;
            std::uint8_t* o = result.bytes.data() + outRow * rowBytes;
            const std::uint8_t* p = surface_->pixel(X, static_cast<std::int32_t>(Y + i));
            for (std::int64_t j = 0; j < Width; ++j, p += 4, o += bpp) {
                const std::uint32_t a = p[3];
                std::uint8_t b = p[0], g = p[1], r = p[2];
                if (!asPreMultiplied) {
                    // A fully transparent pixel has no colour to recover, so it is written as
                    // black.
                    if (a == 0) {
                        b = g = r = 0;
                    } else if (a != 255) {
                        b = unpremultiplied(b, a);
                        g = unpremultiplied(g, a);
                        r = unpremultiplied(r, a);
                    }
                }
                o[0] = asBGRformat ? b : r;
                o[1] = g;
                o[2] = asBGRformat ? r : b;
                if (bpp == 4)
                    o[3] = static_cast<std::uint8_t>(a);
            }
        }
    }
    outStream = std::move(result);
    return true;
}

bool c32bppDIB::SetDIBbits(std::span<const std::uint8_t> inStream, bool isBGRformat, bool is32bpp,
                           bool isWordAligned, bool isBottomUp, std::int32_t dstX, std::int32_t dstY,
                           std::int32_t dstWidth, std::int32_t dstHeight) {
    if (!surface_ || inStream.empty() || !cutRectangle(width_, height_, dstX, dstY, dstWidth, dstHeight))
        return false;
    const int bpp = is32bpp ? 4 : 3;
    // The row length comes from the width after the cut, so a rectangle reaching past the right
    // edge needs input rows laid out for the cut width.
    const std::int64_t rowBytes = layoutRowBytes(is32bpp, isWordAligned, dstWidth);
    if (static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(height_) > inStream.size())
        return false;
    for (std::int64_t i = 0; i < dstHeight; ++i) {
        const std::int64_t inRow = isBottomUp ? dstHeight - 1 - i : i;
        const std::uint8_t* in = inStream.data() + inRow * rowBytes;
        std::uint8_t* p = surface_->pixel(dstX, static_cast<std::int32_t>(dstY + i));
        for (std::int64_t j = 0; j < dstWidth; ++j, p += 4, in += bpp) {
            p[0] = isBGRformat ? in[0] : in[2];
            p[1] = in[1];
            p[2] = isBGRformat ? in[2] : in[0];
            // 24bpp input carries no alpha, so the alpha bytes already in the surface stay.
            if (bpp == 4)
                p[3] = in[3];
        }
    }
    bool hasAlpha = false;
    // A local copy goes to the analysis, so imageType_ does not change here.
    std::int32_t code = imageType_ == FormatNone ? FormatMemory : imageType_;
    modParsers::AnalyzeAlpha(
        std::span<std::uint8_t>(surface_->bits(), static_cast<std::size_t>(surface_->byteCount())), true,
        hasAlpha, code);
    // The analysis covers the whole surface, not just the rectangle written, because alpha_
    // describes the entire image and SaveToStream picks its bit depth from it.
    alpha_ = hasAlpha;
    return true;
}

std::optional<Region> c32bppDIB::CreateRegion(std::int32_t Style, std::int32_t xOffset,
                                              std::int32_t yOffset) const {
    if (!surface_ || Style < 0 || Style > 2)
        return std::nullopt;
    std::optional<Region> region = modParsers::CreateShapedRegion(*this, Style);
    // The shape is built in image coordinates first and then moved; an empty result is passed on
    // as it is.
    if (region && (xOffset != 0 || yOffset != 0))
        region->offset(xOffset, yOffset);
    return region;
}

// Writes a BMP file: a 14-byte file header, a 40-byte info header, then the pixel rows. An image
// with alpha keeps it as 32bpp, any other is saved as 24bpp.
bool c32bppDIB::SaveToStream(std::vector<std::uint8_t>& outStream) const {
    if (!surface_)
        return false;
    const int bits = alpha_ ? 32 : 24;
    const std::int64_t rowBytes = modParsers::AlignedScanBytes(static_cast<std::uint8_t>(bits), width_);
    const std::int64_t dataSize = rowBytes * height_;
    // Keeps the total within a signed 32-bit size; the sum is done in 64 bits, so the test itself
    // cannot overflow. A 10 by 10 image with alpha needs 400 + 54 = 454 bytes.
    if (dataSize + 54 > INT32_MAX) {
        outStream.clear();
        return false;
    }
    try {
        // Header fields not written below rely on this zero fill, among them the compression
        // field, where 0 means uncompressed. It also clears the row padding.
        outStream.assign(static_cast<std::size_t>(dataSize + 54), 0);
    } catch (const std::bad_alloc&) {
        outStream.clear();
        return false;
    }
    std::uint8_t* h = outStream.data();
    h[0] = 'B';
    h[1] = 'M';
    putLE32(h + 2, static_cast<std::uint32_t>(54 + dataSize));
    putLE32(h + 10, 54);
    putLE32(h + 14, 40);
    putLE32(h + 18, static_cast<std::uint32_t>(width_));
    // A positive height marks the rows as bottom-up in a BMP.
    putLE32(h + 22, static_cast<std::uint32_t>(height_));
    h[26] = 1;
    h[28] = static_cast<std::uint8_t>(bits);
    putLE32(h + 34, static_cast<std::uint32_t>(dataSize));
    std::uint8_t* out = h + 54;
    if (bits == 32) {
        std::memcpy(out, surface_->bits(), static_cast<std::size_t>(dataSize));
        return true;
    }
    // Rows are taken in memory order, as in the 32bpp copy, and the fourth byte of each pixel is
    // dropped. The colour bytes are already in the blue, green, red order that BMP uses.
    for (std::int32_t r = 0; r < height_; ++r) {
        const std::uint8_t* p = surface_->memoryRow(r);
        std::uint8_t* o = out + std::int64_t{r} * rowBytes;
        for (std::int32_t x = 0; x < width_; ++x, p += 4, o += 3)
            std::memcpy(o, p, 3);
    }
    return true;
}

} // namespace image
