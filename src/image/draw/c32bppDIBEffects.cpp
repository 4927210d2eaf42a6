// Image effects and the drop shadow of c32bppDIB.
#include "image/core/c32bppDIB.h"
#include "image/core/modParsers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace image {

// Paints the whole image as alternating squares counted from the top left, replacing what was
// there, then makes it opaque. Returns false without pixels or when no drawing context can be had.
bool c32bppDIB::CreateCheckerBoard(std::int32_t CheckerSize, std::uint32_t FirstColor,
                                   std::uint32_t SecondColor) {
    if (!surface_)
        return false;
    // A size below 1 would never leave the first square.
    const std::int64_t size = std::max<std::int32_t>(CheckerSize, 1);
    // Noted before the load, so that the context is let go at the end only if this call selected
    // it.
    const bool wasSelected = selected_;
    DrawContext* dc = LoadDIBinDC(true);
    if (dc == nullptr)
        return false;
    bool bandStartsFirst = true;
    for (std::int64_t top = 0; top < height_; top += size) {
        bool first = bandStartsFirst;
        // Squares at the bottom and right edges are cut to the image: with size 4 and width 10 the
        // columns are 0–4, 4–8 and 8–10. The sums are 64-bit because top + size could overflow 32
        // bits for a very large size.
        const auto bottom = static_cast<std::int32_t>(std::min<std::int64_t>(top + size, height_));
        for (std::int64_t left = 0; left < width_; left += size) {
            const auto right = static_cast<std::int32_t>(std::min<std::int64_t>(left + size, width_));
            dc->fillRect({static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), right, bottom},
                         first ? FirstColor : SecondColor);
            first = !first;
        }
        // Each band starts with the other colour than the one above, which turns stripes into a
        // checkerboard.
        bandStartsFirst = !bandStartsFirst;
    }
    if (!wasSelected)
        LoadDIBinDC(false);
    // Every alpha byte is set by hand, whatever the fills left there, so that the pixels agree
    // with alpha_ = false below.
    std::uint8_t* p = surface_->bits();
    for (std::uint64_t i = 3; i < surface_->byteCount(); i += 4)
        p[i] = 255;
    alpha_ = false;
    imageType_ = FormatCheckerboard;
    return true;
}

// Inverts the colours in place and keeps alpha. The pixels are premultiplied, so a channel is
// mirrored within 0 .. alpha, not 0 .. 255: alpha 128 and value 40 give 88.
bool c32bppDIB::MakeImageInverse() {
    if (!surface_)
        return false;
    std::uint8_t* p = surface_->bits();
    for (std::uint64_t i = 0; i < surface_->byteCount(); i += 4) {
        const std::uint8_t a = p[i + 3];
        if (a == 0)
            continue;
        // A channel above its alpha stays as it is, since the subtraction would wrap around in a
        // byte.
        for (int c = 0; c < 3; ++c)
            if (p[i + c] <= a)
                p[i + c] = static_cast<std::uint8_t>(a - p[i + c]);
    }
    return true;
}

// Turns pixels of one colour fully transparent or, with Revert, gives fully zero pixels that
// colour at full opacity. Reverting can't tell which zero pixels an earlier call made, so all of
// them are filled.
bool c32bppDIB::MakeTransparent(std::uint32_t TransparentColor, bool Revert) {
    if (!surface_)
        return false;
    // TransparentColor holds red in its low byte while the pixels are stored blue first, hence the
    // swapped order. The fixed 255 means that only fully opaque pixels match.
    const std::uint8_t colour[4] = {static_cast<std::uint8_t>(TransparentColor >> 16),
                                    static_cast<std::uint8_t>(TransparentColor >> 8),
                                    static_cast<std::uint8_t>(TransparentColor), 255};
    const std::uint8_t zero[4] = {0, 0, 0, 0};
    std::uint8_t* p = surface_->bits();
    const std::uint64_t bytes = surface_->byteCount();
    if (!Revert) {
        bool changed = false;
        for (std::uint64_t i = 0; i < bytes; i += 4) {
            if (std::memcmp(p + i, colour, 4) == 0) {
                std::memset(p + i, 0, 4);
                changed = true;
            }
        }
        if (changed) {
            alpha_ = true;
            if (imageType_ == FormatBitmap)
                imageType_ = FormatBitmapPremultiplied;
        }
        return true;
    }
    for (std::uint64_t i = 0; i < bytes; i += 4)
        if (std::memcmp(p + i, zero, 4) == 0)
            std::memcpy(p + i, colour, 4);
    bool hasAlpha = false;
    std::int32_t code = FormatMemory;
    // Filling may have removed the last transparency, so the alpha flag is worked out again from
    // the pixels; the format code returned is not used.
    modParsers::AnalyzeAlpha(std::span<std::uint8_t>(p, static_cast<std::size_t>(bytes)), false, hasAlpha,
                             code);
    alpha_ = hasAlpha;
    if (!hasAlpha && (imageType_ == FormatBitmapAlpha || imageType_ == FormatBitmapPremultiplied))
        imageType_ = FormatBitmap;
    return true;
}

bool c32bppDIB::MirrorImage(bool MirrorAxisX, bool MirrorAxisY) {
    if (!surface_ || (!MirrorAxisX && !MirrorAxisY))
        return false;
    std::int32_t x = 0, y = 0;
    // Negative sizes are how MirrorSource is told which axes to flip.
    std::int32_t w = MirrorAxisX ? -width_ : width_, h = MirrorAxisY ? -height_ : height_;
    float light = 0.0f;
    PixelBuffer copy;
    // The flip goes to a separate buffer because source and result pixels would overlap in place;
    // the image changes only once it has succeeded.
    if (!MirrorSource(x, y, width_, height_, w, h, copy, nullptr, light))
        return false;
    std::memcpy(surface_->bits(), copy.data(), static_cast<std::size_t>(surface_->byteCount()));
    return true;
}

// Builds a new image, larger by B on each side, whose alpha is the source alpha averaged over an N
// × N box and whose colour is Color premultiplied by it. With B = 1 a lone opaque pixel spreads
// over 3 × 3 pixels of alpha 255 / 9 = 28. Returns null on failure.
std::unique_ptr<c32bppDIB> c32bppDIB::CreateDropShadow(std::int32_t blurDepth, std::uint32_t Color) const {
    if (!surface_)
        return nullptr;
    const std::int64_t B = std::clamp(blurDepth, 0, 10);
    const std::int64_t N = 2 * B + 1;
    const std::int64_t W = width_, H = height_, SW = W + 2 * B, SH = H + 2 * B;
    std::unique_ptr<c32bppDIB> shadow(new (std::nothrow) c32bppDIB);
    if (!shadow || SW > INT32_MAX || SH > INT32_MAX)
        return nullptr;
    shadow->setGdiToken(gdiToken_);
    if (!shadow->InitializeDIB(static_cast<std::int32_t>(SW), static_cast<std::int32_t>(SH)))
        return nullptr;
    const std::uint32_t red = Color & 0xFF, green = (Color >> 8) & 0xFF, blue = (Color >> 16) & 0xFF;
    std::vector<std::uint32_t> columnSum;
    std::vector<std::uint32_t> ring;
    try {
        columnSum.resize(static_cast<std::size_t>(W));
        ring.resize(static_cast<std::size_t>(N));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    PixelSurface& out = *shadow->Handle();
    // The largest box is 21 × 21 = 441, so a sum reaches at most 441 × 255 = 112455 and fits 32
    // bits.
    const std::uint32_t box = static_cast<std::uint32_t>(N * N);
    for (std::int64_t y = 0; y < SH; ++y) {
        // Column sums over the source rows y − 2B .. y that exist.
        std::fill(columnSum.begin(), columnSum.end(), 0u);
        const std::int64_t r0 = std::max<std::int64_t>(0, y - 2 * B), r1 = std::min(y, H - 1);
        for (std::int64_t r = r0; r <= r1; ++r) {
            const std::uint8_t* row = surface_->row(static_cast<std::int32_t>(r));
            for (std::int64_t x = 0; x < W; ++x)
                columnSum[static_cast<std::size_t>(x)] += row[x * 4 + 3];
        }
        // Running sum over the source columns x − 2B .. x, kept in a ring of N column sums.
        std::fill(ring.begin(), ring.end(), 0u);
        std::uint32_t sum = 0;
        std::uint8_t* o = out.row(static_cast<std::int32_t>(y));
        for (std::int64_t x = 0; x < SW; ++x, o += 4) {
            const auto slot = static_cast<std::size_t>(x % N);
            // The slot still holds the column from N steps back, which leaves the box now; it is
            // part of sum, so the unsigned subtraction can't wrap. With N = 3, x = 3 replaces
            // column 0.
            sum -= ring[slot];
            // Past the source's right edge zeros enter, so the sum runs down over the last 2B
            // columns.
            ring[slot] = x < W ? columnSum[static_cast<std::size_t>(x)] : 0;
            sum += ring[slot];
            const std::uint32_t a = sum / box;
            if (a == 0)
                continue;
            if (a >= 255) {
                o[0] = static_cast<std::uint8_t>(blue);
                o[1] = static_cast<std::uint8_t>(green);
                o[2] = static_cast<std::uint8_t>(red);
                o[3] = 255;
            } else {
                o[0] = static_cast<std::uint8_t>(blue * a / 255);
                o[1] = static_cast<std::uint8_t>(green * a / 255);
                o[2] = static_cast<std::uint8_t>(red * a / 255);
                o[3] = static_cast<std::uint8_t>(a);
            }
        }
    }
    shadow->SetAlpha(true);
    shadow->SetImageType(FormatBitmapPremultiplied);
    shadow->setGdiToken(gdiToken_);
    return shadow;
}

} // namespace image
