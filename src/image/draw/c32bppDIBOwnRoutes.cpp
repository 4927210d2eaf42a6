// The own drawing routes of c32bppDIB: mirrored and lightened copies, own scaling and own blending.
#include "image/core/c32bppDIB.h"
#include "image/core/modParsers.h"
#include "image/draw/OwnBlend.h"
#include "image/draw/ScaleRows.h"
#include "image/pixels/PixelMemoryLimit.h"
#include "image/pixels/RowBands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <vector>

namespace image {

namespace {

// Read-only view of premultiplied 32-bit pixels, rows bottom-up, width × 4 bytes per row.
struct PixelsView {
    const std::uint8_t* data = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    const std::uint8_t* memoryRow(std::int64_t r) const { return data + r * std::int64_t{width} * 4; }
};

PixelsView viewOf(const PixelBuffer& b) {
    return {b.data(), b.width(), b.height()};
}
PixelsView viewOf(const PixelSurface& s) {
    return {s.bits(), s.width(), s.height()};
}

bool insideOf(const PixelsView& v, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    return x >= 0 && y >= 0 && w >= 1 && h >= 1 && x + w <= v.width && y + h <= v.height;
}

// The geometry of one own scaling of the image (none without pixels): its source (the mirrored copy when it
// holds pixels, else the image), the output size after the cut at the device origin and at the kept area (or
// the target's size), and the ratios, taken before any cutting. False when nothing is left to make or the
// rectangle is not inside its source.
bool scaleGeometry(const PixelSurface* surface, const PixelBuffer& mirrored, const c32bppDIB* target,
                   std::int32_t SrcX, std::int32_t SrcY, std::int32_t srcWidth, std::int32_t srcHeight,
                   std::int32_t destX, std::int32_t destY, std::int32_t destWidth, std::int32_t destHeight,
                   std::int32_t keepRight, std::int32_t keepBottom, PixelsView& src, scalerows::Geometry& g) {
    if (surface == nullptr)
        return false;
    const PixelsView image = viewOf(*surface);
    const std::int64_t sw = srcWidth == 0 ? image.width : srcWidth;
    const std::int64_t sh = srcHeight == 0 ? image.height : srcHeight;
    src = mirrored.isEmpty() ? image : viewOf(mirrored);
    if (!insideOf(src, SrcX, SrcY, sw, sh))
        return false;

    std::int64_t W = 0, H = 0, c = 0, skippedRows = 0;
    double hr = 0, vr = 0;
    if (target != nullptr) {
        W = target->Width();
        H = target->Height();
        hr = static_cast<double>(sw) / static_cast<double>(W);
        vr = static_cast<double>(sh) / static_cast<double>(H);
    } else {
        W = std::abs(std::int64_t{destWidth});
        H = std::abs(std::int64_t{destHeight});
        if (W < 1 || H < 1)
            return false;
        hr = static_cast<double>(sw) / static_cast<double>(W);
        vr = static_cast<double>(sh) / static_cast<double>(H);
        if (destX < 0) {
            c = -std::int64_t{destX};
            W -= c;
        }
        if (destY < 0)
            H += destY;
        // Only what meets the kept area is produced: columns right of it and rows below it are
        // left out (those rows are the first ones produced, so they become an offset).
        const std::int64_t left = std::max<std::int64_t>(destX, 0), top = std::max<std::int64_t>(destY, 0);
        W = std::min<std::int64_t>(W, keepRight - left);
        const std::int64_t kept = std::min<std::int64_t>(H, keepBottom - top);
        if (kept >= 1) {
            skippedRows = H - kept;
            H = kept;
        } else {
            H = 0;
        }
    }
    if (W < 1 || H < 1)
        return false;
    g.srcX = SrcX;
    g.bottomRow = src.height - sh - SrcY; // storage row of the rectangle's bottom row
    g.srcWidth = sw;
    g.srcHeight = sh;
    g.hr = hr;
    g.vr = vr;
    g.skippedColumns = c;
    g.skippedRows = skippedRows;
    g.width = W;
    g.height = H;
    return true;
}

} // namespace

bool c32bppDIB::MirrorSource(std::int32_t& SrcX, std::int32_t& SrcY, std::int32_t srcWidth,
                             std::int32_t srcHeight, std::int32_t& destWidth, std::int32_t& destHeight,
                             PixelBuffer& buffer, c32bppDIB* target, float& LightAdjustment) const {
    const bool mirrorX = destWidth < 0, mirrorY = destHeight < 0;
    if (!mirrorX && !mirrorY)
        return false;
    if (!surface_ || destWidth == INT32_MIN || destHeight == INT32_MIN)
        return false;
    const PixelsView src = viewOf(*surface_);
    if (!insideOf(src, SrcX, SrcY, srcWidth, srcHeight))
        return false;
    std::uint8_t* out = nullptr;
    if (target != nullptr) {
        if (target == this || !target->hasImage() || target->Width() != srcWidth ||
            target->Height() != srcHeight)
            return false;
        out = target->BitsPointer();
    } else {
        if (!buffer.create(srcWidth, srcHeight))
            return false;
        out = buffer.data();
    }
    const std::int64_t W = width_, H = height_, rowBytes = std::int64_t{srcWidth} * 4;
    for (std::int64_t i = 0; i < srcHeight; ++i) {
        const std::int64_t sy = mirrorY ? H - 1 - SrcY - i : SrcY + i;
        const std::uint8_t* srow = src.memoryRow(H - 1 - sy);
        std::uint8_t* orow = out + (srcHeight - 1 - i) * rowBytes;
        if (!mirrorX) {
            std::memcpy(orow, srow + std::int64_t{SrcX} * 4, static_cast<std::size_t>(rowBytes));
            continue;
        }
        const std::uint8_t* s = srow + (W - 1 - SrcX) * 4;
        for (std::int64_t j = 0; j < srcWidth; ++j, s -= 4)
            std::memcpy(orow + j * 4, s, 4);
    }
    SrcX = 0;
    SrcY = 0;
    destWidth = std::abs(destWidth);
    destHeight = std::abs(destHeight);
    if (LightAdjustment != 0.0f) {
        AdjustLightness(std::span<std::uint8_t>(out, static_cast<std::size_t>(rowBytes * srcHeight)),
                        LightAdjustment);
        LightAdjustment = 0.0f;
    }
    return true;
}

void c32bppDIB::AdjustLightness(std::span<std::uint8_t> pixels, float lightness) {
    const float lv = lightness / 100.0f * 255.0f;
    if (lv == 0.0f)
        return;
    const std::size_t count = pixels.size() / 4;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = pixels.data() + i * 4;
        const int a = p[3];
        if (a == 0)
            continue;
        const int d = static_cast<int>(std::nearbyint(static_cast<float>(a) * lv)) / 255;
        for (int c = 0; c < 3; ++c) {
            const int v = p[c] + d;
            p[c] = static_cast<std::uint8_t>(lv > 0.0f ? std::min(v, a) : std::max(v, 0));
        }
    }
}

void c32bppDIB::AdjustLightness(const c32bppDIB* source, float lightness, PixelBuffer& buffer) {
    if (source == nullptr) {
        AdjustLightness(std::span<std::uint8_t>(buffer.bytes()), lightness);
        return;
    }
    if (!source->hasImage())
        return;
    if (!buffer.create(source->Width(), source->Height()))
        return;
    const std::uint8_t* s = source->BitsPointer();
    std::uint8_t* d = buffer.data();
    const std::uint64_t bytes = source->pixelByteCount();
    // Pixels with alpha 0 stay 0 in the new buffer.
    for (std::uint64_t i = 0; i < bytes; i += 4)
        if (s[i + 3] != 0)
            std::memcpy(d + i, s + i, 4);
    AdjustLightness(std::span<std::uint8_t>(buffer.bytes()), lightness);
}

bool c32bppDIB::ScaleImage(PixelBuffer& output, PixelBuffer& mirrored, c32bppDIB* target, std::int32_t SrcX,
                           std::int32_t SrcY, std::int32_t srcWidth, std::int32_t srcHeight,
                           std::int32_t destX, std::int32_t destY, std::int32_t& destWidth,
                           std::int32_t& destHeight, float& LightAdjustment, std::int32_t keepRight,
                           std::int32_t keepBottom) const {
    if (target != nullptr && (target == this || !target->hasImage()))
        return false;
    PixelsView src;
    scalerows::Geometry g;
    if (!scaleGeometry(surface_.get(), mirrored, target, SrcX, SrcY, srcWidth, srcHeight, destX, destY,
                       destWidth, destHeight, keepRight, keepBottom, src, g))
        return false;
    const std::int64_t W = g.width, H = g.height;

    std::uint8_t* out = nullptr;
    if (target != nullptr) {
        out = target->BitsPointer();
    } else {
        if (!output.create(static_cast<std::int32_t>(W), static_cast<std::int32_t>(H)))
            return false;
        output.cutAtOrigin = true;
        out = output.data();
    }
    // The rows go straight into the output.
    struct IntoOutput final : scalerows::RowSink {
        std::uint8_t* out;
        std::int64_t outRow;
        IntoOutput(std::uint8_t* o, std::int64_t r) : out(o), outRow(r) {}
        std::uint8_t* place(std::int64_t row, std::int64_t x0, std::int64_t) override {
            return out + row * outRow + x0 * 4;
        }
        void done(std::int64_t, std::int64_t, std::int64_t, std::uint8_t*) override {}
    } into(out, W * 4);
    try {
        const scalerows::Plan plan({src.data, src.width, src.height}, highQuality_, g);
        // Each output row depends only on the source and the plan, so a large output is made in
        // bands of rows side by side, each thread with its own mixed rows; every sum is the same
        // whatever the band. All the scratch is had before any band starts, so a band never fails.
        const unsigned threads = bandThreads(W * H, highQuality_ ? DefaultBandPixels : 2 * DefaultBandPixels);
        std::vector<scalerows::Plan::Scratch> scratch(threads);
        for (scalerows::Plan::Scratch& s : scratch)
            plan.prepare(s);
        workInSlots(H, threads, [&](unsigned slot, std::int64_t first, std::int64_t end) {
            plan.makeRows(first, end, scratch[slot], into);
        });
    } catch (const std::bad_alloc&) {
        output.clear();
        return false;
    }

    destWidth = static_cast<std::int32_t>(W);
    destHeight = static_cast<std::int32_t>(H);
    mirrored.clear();
    if (LightAdjustment != 0.0f) {
        AdjustLightness(std::span<std::uint8_t>(out, static_cast<std::size_t>(W * 4 * H)), LightAdjustment);
        LightAdjustment = 0.0f;
    }
    return true;
}

bool c32bppDIB::ScaleToDC(DrawContext* destinationDC, PixelBuffer& mirrored, std::int32_t SrcX,
                          std::int32_t SrcY, std::int32_t srcWidth, std::int32_t srcHeight,
                          std::int32_t destX, std::int32_t destY, std::int32_t destWidth,
                          std::int32_t destHeight, float LightAdjustment, std::int32_t keepRight,
                          std::int32_t keepBottom, std::int32_t opacity, c32bppDIB* destHostDIB,
                          std::int32_t grayScale) const {
    PixelsView src;
    scalerows::Geometry g;
    if (!scaleGeometry(surface_.get(), mirrored, nullptr, SrcX, SrcY, srcWidth, srcHeight, destX, destY,
                       destWidth, destHeight, keepRight, keepBottom, src, g))
        return false;
    const std::int64_t W = g.width, H = g.height;
    // The scaled buffer the two steps would hand over obeys the pixel-memory limit.
    if (allowedPixelBytes(W * 4, H) == 0)
        return false;
    ownblend::Target t;
    std::int64_t sx = 0, sy = 0, cw = 0, ch = 0;
    if (const ownblend::Prepared p = ownblend::prepare(destinationDC, destHostDIB, W, H, true, sx, sy, destX,
                                                       destY, W, H, opacity, grayScale, t, cw, ch);
        p != ownblend::Prepared::Draw)
        return p == ownblend::Prepared::Nothing;
    // A source that is the destination's own memory is scaled whole before anything is drawn.
    if (t.overlaps(src.data, src.width * 4 * src.height)) {
        PixelBuffer scaled;
        std::int32_t w = destWidth, h = destHeight;
        float light = LightAdjustment;
        if (!ScaleImage(scaled, mirrored, nullptr, SrcX, SrcY, srcWidth, srcHeight, destX, destY, w, h, light,
                        keepRight, keepBottom))
            return false;
        return BlendToDC(destinationDC, scaled, 0, 0, destX, destY, w, h, opacity, destHostDIB, grayScale,
                         light);
    }
    // Otherwise each band makes its rows piece by piece and blends every piece at once: the bytes
    // of the scaled buffer, drawn as the blending draws them, without the buffer.
    struct IntoDestination final : scalerows::RowSink {
        const ownblend::Target* target = nullptr;
        std::int64_t H = 0, cw = 0;
        float light = 0;
        std::vector<std::uint8_t> piece;
        std::uint8_t* place(std::int64_t, std::int64_t, std::int64_t) override { return piece.data(); }
        void done(std::int64_t row, std::int64_t x0, std::int64_t n, std::uint8_t* pixels) override {
            n = std::min(n, cw - x0);
            if (n < 1)
                return;
            if (light != 0.0f)
                AdjustLightness(std::span<std::uint8_t>(pixels, static_cast<std::size_t>(n * 4)), light);
            target->blendRow(H - 1 - row, x0, pixels, n);
        }
    };
    try {
        const scalerows::Plan plan({src.data, src.width, src.height}, highQuality_, g);
        const unsigned threads =
            bandThreads(W * ch, highQuality_ ? DefaultBandPixels : 2 * DefaultBandPixels);
        std::vector<scalerows::Plan::Scratch> scratch(threads);
        std::vector<IntoDestination> sinks(threads);
        for (unsigned k = 0; k < threads; ++k) {
            plan.prepare(scratch[k]);
            sinks[k].target = &t;
            sinks[k].H = H;
            sinks[k].cw = cw;
            sinks[k].light = LightAdjustment;
            sinks[k].piece.resize(
                static_cast<std::size_t>((highQuality_ ? std::min(W, scalerows::StripPixels) : W) * 4));
        }
        // The drawn rows, from the top: output rows H − 1 down to H − ch.
        workInSlots(ch, threads, [&](unsigned slot, std::int64_t first, std::int64_t end) {
            plan.makeRows(H - end, H - first, scratch[slot], sinks[slot]);
        });
    } catch (const std::bad_alloc&) {
        return false;
    }
    mirrored.clear();
    return true;
}

bool c32bppDIB::BlendToDC(DrawContext* destinationDC, PixelBuffer& buffer, std::int32_t SrcX,
                          std::int32_t SrcY, std::int32_t destX, std::int32_t destY, std::int32_t destWidth,
                          std::int32_t destHeight, std::int32_t opacity, c32bppDIB* destHostDIB,
                          std::int32_t grayScale, float LightAdjustment) const {
    struct EmptyAtEnd {
        PixelBuffer& b;
        ~EmptyAtEnd() { b.clear(); }
    } emptyAtEnd{buffer};

    // 1. The source.
    PixelBuffer lightened;
    PixelsView src;
    bool cut = false;
    std::int64_t sx = SrcX, sy = SrcY;
    if (!buffer.isEmpty()) {
        src = viewOf(buffer);
        cut = buffer.cutAtOrigin;
        sx = 0;
        sy = 0;
    } else if (!surface_) {
        return false;
    } else if (LightAdjustment != 0.0f) {
        AdjustLightness(this, LightAdjustment, lightened);
        if (lightened.isEmpty())
            return false;
        src = viewOf(lightened);
    } else {
        src = viewOf(*surface_);
    }

    // 2. Cut at the device origin; 3. a host limits the size; the destination.
    ownblend::Target t;
    std::int64_t cw = 0, ch = 0;
    if (const ownblend::Prepared p =
            ownblend::prepare(destinationDC, destHostDIB, src.width, src.height, cut, sx, sy, destX, destY,
                              destWidth, destHeight, opacity, grayScale, t, cw, ch);
        p != ownblend::Prepared::Draw)
        return p == ownblend::Prepared::Nothing;

    // Drawing an image into itself reads from a copy of the rectangle.
    PixelBuffer snapshot;
    if (src.data == t.bits) {
        if (!snapshot.create(static_cast<std::int32_t>(cw), static_cast<std::int32_t>(ch)))
            return false;
        for (std::int64_t i = 0; i < ch; ++i)
            std::memcpy(snapshot.memoryRow(static_cast<std::int32_t>(ch - 1 - i)),
                        src.memoryRow(src.height - 1 - (sy + i)) + sx * 4, static_cast<std::size_t>(cw * 4));
        src = viewOf(snapshot);
        sx = 0;
        sy = 0;
    }

    // Rows are independent: a large drawing is worked in bands side by side. From the bottom row
    // up: both memories run upwards, which the processor's prefetching follows best.
    workInBands(
        ch, cw,
        [&](std::int64_t first, std::int64_t end) {
            for (std::int64_t i = end - 1; i >= first; --i)
                t.blendRow(i, 0, src.memoryRow(src.height - 1 - (sy + i)) + sx * 4, cw);
        },
        t.plain() ? BlendBandPixels : 2 * DefaultBandPixels);
    return true;
}

} // namespace image
