/*
 * Blends premultiplied 32-bit pixels row by row onto a drawing surface or another image. prepare
 * clips the wanted rectangle against source and destination and fills a Target; blendRow and
 * prefetchRow then find their pixels through it. These two do no bounds checks, so rows and
 * columns must stay within the cw and ch that prepare gives with Draw. Row 0 is the top of the
 * drawn rectangle, while the destination's memory starts with its bottom row.
 */
#include "image/draw/OwnBlend.h"

#include "image/core/c32bppDIB.h"
#include "image/core/modParsers.h"
#include "image/pixels/BlendRow.h"
#include "image/pixels/DrawContext.h"

#include <algorithm>
#include <cmath>

namespace image::ownblend {

void Target::prefetchRow(std::int64_t i, std::int64_t x, std::int64_t n) const {
    if (bytes == 4)
        blendrow::prefetchRow(bits + (rows - 1 - (dy + i)) * stride + (dx + x) * bytes, n);
}

void Target::blendRow(std::int64_t i, std::int64_t x, const std::uint8_t* s, std::int64_t n) const {
    // Rows are counted back from the end of memory: with 100 rows and dy = 10, i = 0 is memory row
    // 89.
    std::uint8_t* d = bits + (rows - 1 - (dy + i)) * stride + (dx + x) * bytes;
    if (plain()) {
        if (writeAlpha)
            blendrow::blendRowOpaque<false>(d, s, n);
        else
            blendrow::blendRowOpaque<true>(d, s, n);
        return;
    }
    for (std::int64_t j = 0; j < n; ++j, s += 4, d += bytes) {
        const std::uint32_t a = s[3];
        if (a == 0)
            continue;
        std::uint32_t S[3] = {s[0], s[1], s[2]};
        if (grey) {
            const float sum =
                static_cast<float>(s[0]) * wB + static_cast<float>(s[1]) * wG + static_cast<float>(s[2]) * wR;
            const auto g = static_cast<std::uint32_t>(std::nearbyint(sum));
            S[0] = S[1] = S[2] = g;
        }
        if (op == 255) {
            if (a == 255) {
                for (int k = 0; k < 3; ++k)
                    if (S[k] <= 255)
                        d[k] = static_cast<std::uint8_t>(S[k]);
                if (writeAlpha)
                    d[3] = 255;
                continue;
            }
            // The source colour already holds its alpha, so only the destination is scaled: d =
            // 100, a = 128 and S = 60 give 100 * 127 / 255 = 49, plus 60 = 109. A sum above 255
            // leaves the channel as it was instead of wrapping.
            const std::uint32_t inv = 255 - a;
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t v = d[k] * inv / 255 + S[k];
                if (v <= 255)
                    d[k] = static_cast<std::uint8_t>(v);
            }
            if (writeAlpha)
                d[3] = static_cast<std::uint8_t>(d[3] * inv / 255 + a);
            continue;
        }
        // a = 128 at op = 128 covers 64 of 255, so k255 is 191; d = 100 and S = 60 then give
        // (19100 + 7680) / 255 = 105.
        const std::uint32_t k255 = 255 - a * op / 255;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = (d[k] * k255 + S[k] * op) / 255;
            if (v <= 255)
                d[k] = static_cast<std::uint8_t>(v);
        }
        if (writeAlpha)
            d[3] = static_cast<std::uint8_t>((d[3] * k255 + a * op) / 255);
    }
}

// sx and sy come back moved to the first source pixel to draw; cw and ch are set only once the
// destination is known to have pixels.
Prepared prepare(DrawContext* destinationDC, const c32bppDIB* destHostDIB, std::int64_t srcW,
                 std::int64_t srcH, bool cut, std::int64_t& sx, std::int64_t& sy, std::int32_t destX,
                 std::int32_t destY, std::int64_t w, std::int64_t h, std::int32_t opacity,
                 std::int32_t grayScale, Target& t, std::int64_t& cw, std::int64_t& ch) {
    std::int64_t dx = destX, dy = destY;
    // Cut mode moves the rectangle to the edge with its source start and size unchanged. Otherwise
    // the hidden part is skipped: destX = -10 with sx = 0 and w = 50 becomes dx = 0, sx = 10 and w
    // = 40.
    if (cut) {
        dx = std::max<std::int64_t>(dx, 0);
        dy = std::max<std::int64_t>(dy, 0);
    } else {
        if (dx < 0) {
            sx -= dx;
            w += dx;
            dx = 0;
        }
        if (dy < 0) {
            sy -= dy;
            h += dy;
            dy = 0;
        }
    }
    if (destHostDIB != nullptr) {
        w = std::min<std::int64_t>(w, destHostDIB->Width());
        h = std::min<std::int64_t>(h, destHostDIB->Height());
    }
    // The drawn rectangle never reaches outside its source.
    if (sx < 0) {
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    w = std::min(w, srcW - sx);
    h = std::min(h, srcH - sy);
    if (w < 1 || h < 1)
        return Prepared::Fail;

    // What falls outside the destination is left alone.
    std::int64_t dstW = 0;
    if (destHostDIB != nullptr) {
        if (!destHostDIB->hasImage())
            return Prepared::Fail;
        t.bits = const_cast<c32bppDIB*>(destHostDIB)->BitsPointer();
        dstW = destHostDIB->Width();
        t.rows = destHostDIB->Height();
        t.stride = dstW * 4;
        t.writeAlpha = true;
    } else {
        if (destinationDC == nullptr || !destinationDC->hasSurface())
            return Prepared::Fail;
        PixelSurface& s = *destinationDC->surface();
        t.bits = s.bits();
        dstW = s.width();
        t.rows = s.height();
        t.stride = s.stride();
        t.bytes = s.bytesPerPixel();
    }
    cw = std::min(w, dstW - dx);
    ch = std::min(h, t.rows - dy);
    // Nothing is kept apart from Fail: the arguments were usable, but no part of the rectangle
    // lies inside the destination.
    if (cw < 1 || ch < 1)
        return Prepared::Nothing;
    t.dx = dx;
    t.dy = dy;
    t.op = static_cast<std::uint32_t>(std::clamp(opacity, 0, 255));
    t.grey = grayScale != -1;
    if (t.grey)
        modParsers::GetGrayscaleWeights(grayScale, t.wR, t.wG, t.wB);
    return Prepared::Draw;
}

} // namespace image::ownblend
