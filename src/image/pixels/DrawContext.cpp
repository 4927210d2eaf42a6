/*
 * Draws onto the selected surface by copying, stretching, blending or filling. The rectangle
 * operations check their arguments and hand over to transfer, which clips to both surfaces and
 * then either walks rows of equal size or resamples through weights worked out beforehand for each
 * axis. Pixels end in putPixel, except for whole rows that can go through memcpy or the vector
 * blending. A surface has to be selected first: without one the drawing calls return false or do
 * nothing. Coordinates are widened to 64 bits inside, so that adding a position and a size cannot
 * overflow.
 */
#include "image/pixels/DrawContext.h"

#include "image/pixels/BlendRow.h"
#include "image/pixels/RowBands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace image {

namespace {

enum class Operation { Copy, Blend };

// The source cells that feed one destination column or row, with their weights.
struct AxisSamples {
    std::vector<std::int32_t> first; // per destination index: offset into cells
    // Zero where clipping left no cell; transfer then leaves that destination column or row
    // untouched.
    std::vector<std::int32_t> count;
    // Indexes into the source surface itself, with the rectangle's start already added.
    std::vector<std::int32_t> cells;
    // Runs parallel to cells. The weights of one index need not add up to 1, so whoever uses them
    // divides by their total.
    std::vector<double> weights;
};

// Builds the samples of destination indexes from..to−1 of an axis that maps n destination
// pixels onto m source pixels starting at s; cells outside 0..limit−1 are left out.
AxisSamples axisSamples(std::int64_t from, std::int64_t to, std::int64_t n, std::int64_t m, std::int64_t s,
                        std::int64_t limit, StretchMode mode) {
    AxisSamples a;
    const auto len = static_cast<std::size_t>(to - from);
    a.first.resize(len);
    a.count.resize(len);
    auto add = [&](std::int64_t cell, double weight) {
        const std::int64_t c = s + cell;
        // Zero weights are dropped as well, so a sample that falls exactly on one cell has a count
        // of 1 and can take the direct read in transfer.
        if (c < 0 || c >= limit || weight <= 0.0)
            return;
        a.cells.push_back(static_cast<std::int32_t>(c));
        a.weights.push_back(weight);
    };
    for (std::int64_t j = from; j < to; ++j) {
        const auto k = static_cast<std::size_t>(j - from);
        a.first[k] = static_cast<std::int32_t>(a.cells.size());
        // Takes a single cell by truncating division: 5 cells onto 2 pixels give cells 0 and 2. At
        // equal lengths this is the identity.
        if (mode == StretchMode::DropPixels || m == n) {
            add(j * m / n, 1.0);
        } else if (m > n) {
            // When shrinking, each pixel averages the stretch of source it covers, weighted by
            // overlap. With 5 cells onto 2 pixels, pixel 0 covers 0 to 2.5: cells 0 and 1 weigh 1
            // and cell 2 weighs 0.5.
            const double lo = static_cast<double>(j) * static_cast<double>(m) / static_cast<double>(n);
            const double hi = static_cast<double>(j + 1) * static_cast<double>(m) / static_cast<double>(n);
            std::int64_t i0 = static_cast<std::int64_t>(std::floor(lo));
            std::int64_t i1 = static_cast<std::int64_t>(std::ceil(hi));
            // Only cells inside the source surface can contribute.
            i0 = std::max(i0, -s);
            // The bound m stops a rounded-up hi from reaching past the source rectangle, and the
            // surface bounds keep the loop short when the rectangle reaches far outside.
            i1 = std::min({i1, limit - s, m});
            for (std::int64_t i = i0; i < i1; ++i)
                add(i, std::min(hi, static_cast<double>(i + 1)) - std::max(lo, static_cast<double>(i)));
        } else {
            // When enlarging, pixel centres are mapped onto cell centres and the two nearest cells
            // are mixed. With 2 cells onto 4 pixels, pixel 1 lands at 0.25, so cell 0 weighs 0.75
            // and cell 1 weighs 0.25.
            double p = (static_cast<double>(j) + 0.5) * static_cast<double>(m) / static_cast<double>(n) - 0.5;
            // Pixels before the first or after the last cell centre take the edge cell alone; in
            // the same example pixel 0 would land at -0.25.
            p = std::clamp(p, 0.0, static_cast<double>(m - 1));
            const auto i0 = static_cast<std::int64_t>(std::floor(p));
            const double f = p - static_cast<double>(i0);
            add(i0, 1.0 - f);
            if (i0 + 1 < m)
                add(i0 + 1, f);
        }
        a.count[k] = static_cast<std::int32_t>(a.cells.size()) - a.first[k];
    }
    return a;
}

std::uint8_t clampByte(std::uint32_t v) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255));
}

// Writes one sample value v (blue, green, red, alpha) at d.
inline void putPixel(std::uint8_t* d, int dstBytes, const std::uint32_t v[4], bool sourceHasAlpha,
                     Operation op, const BlendSettings& bs) {
    // A copy ignores the blend settings. A source without alpha writes 0 into the fourth byte, not
    // the 255 that readPixel supplies.
    if (op == Operation::Copy) {
        d[0] = static_cast<std::uint8_t>(v[0]);
        d[1] = static_cast<std::uint8_t>(v[1]);
        d[2] = static_cast<std::uint8_t>(v[2]);
        if (dstBytes == 4)
            d[3] = sourceHasAlpha ? static_cast<std::uint8_t>(v[3]) : 0;
        return;
    }
    // Without per-pixel alpha, or with a three-byte source, the pixel counts as opaque and only
    // the constant alpha thins it.
    const std::uint32_t a = (bs.perPixelAlpha && sourceHasAlpha) ? v[3] : 255;
    const std::uint32_t c = bs.constantAlpha;
    if (a == 0 || c == 0)
        return;
    const int channels = dstBytes == 4 ? 4 : 3;
    if (c == 255) {
        if (a == 255) {
            d[0] = clampByte(v[0]);
            d[1] = clampByte(v[1]);
            d[2] = clampByte(v[2]);
            if (channels == 4)
                d[3] = 255;
            return;
        }
        for (int i = 0; i < channels; ++i) {
            const std::uint32_t s = i == 3 ? a : v[i];
            // The colours are taken as premultiplied, so the source is added unscaled: 100 under a
            // source of 60 with alpha 128 gives 49 + 60 = 109. The clamp matters when a colour
            // exceeds its alpha.
            d[i] = clampByte(d[i] * (255 - a) / 255 + s);
        }
        return;
    }
    // The share of the destination that remains after both alphas. With both at 128, a * c / 255
    // is 64 and k is 191; a destination of 100 and a source of 60 then give (19100 + 7680) / 255 =
    // 105.
    const std::uint32_t k = 255 - a * c / 255;
    for (int i = 0; i < channels; ++i) {
        const std::uint32_t s = i == 3 ? a : v[i];
        d[i] = clampByte((d[i] * k + s * c) / 255);
    }
}

// Widens a pixel to four values; one without a fourth byte reads as opaque.
inline void readPixel(const std::uint8_t* p, int bytes, std::uint32_t v[4]) {
    v[0] = p[0];
    v[1] = p[1];
    v[2] = p[2];
    v[3] = bytes == 4 ? p[3] : 255;
}

// One row of a transfer at the same size: n pixels from s (sb bytes each) onto d (db bytes each).
void transferRow(std::uint8_t* d, int db, const std::uint8_t* s, int sb, std::int64_t n, Operation op,
                 const BlendSettings& bs) {
    // memcpy requires that the rows do not overlap, which transfer ensures by reading from a
    // snapshot when both surfaces are the same.
    if (op == Operation::Copy && db == sb) {
        std::memcpy(d, s, static_cast<std::size_t>(n * db));
        return;
    }
    // The vector route covers just this combination. While no colour exceeds its alpha, it gives
    // the same bytes as putPixel.
    if (op == Operation::Blend && db == 4 && sb == 4 && bs.perPixelAlpha && bs.constantAlpha == 255) {
        blendrow::blendRowOpaque<false>(d, s, n);
        return;
    }
    std::uint32_t v[4];
    for (std::int64_t i = 0; i < n; ++i, d += db, s += sb) {
        readPixel(s, sb, v);
        putPixel(d, db, v, sb == 4, op, bs);
    }
}

// Copy of the part of a surface that a transfer reads, for transfers within one surface.
std::shared_ptr<PixelSurface> snapshot(const PixelSurface& src, std::int64_t& sx, std::int64_t& sy,
                                       std::int64_t sw, std::int64_t sh) {
    // Only the part inside the surface is copied, so the snapshot can be smaller than the
    // rectangle asked for.
    const std::int64_t x0 = std::max<std::int64_t>(sx, 0), y0 = std::max<std::int64_t>(sy, 0);
    const std::int64_t x1 = std::min<std::int64_t>(sx + sw, src.width());
    const std::int64_t y1 = std::min<std::int64_t>(sy + sh, src.height());
    if (x1 <= x0 || y1 <= y0)
        return nullptr;
    auto copy = PixelSurface::create(static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0),
                                     src.bitsPerPixel());
    if (!copy)
        return nullptr;
    const int bpp = src.bytesPerPixel();
    for (std::int64_t y = y0; y < y1; ++y)
        std::memcpy(copy->row(static_cast<std::int32_t>(y - y0)),
                    src.pixel(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y)),
                    static_cast<std::size_t>((x1 - x0) * bpp));
    // Moves the caller's source position into the snapshot's coordinates. A start of 5 becomes 0,
    // while a start of -3 stays -3, so the part outside the surface is still clipped later.
    sx -= x0;
    sy -= y0;
    return copy;
}

bool transfer(PixelSurface& dst, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
              const PixelSurface& srcIn, std::int64_t sx, std::int64_t sy, std::int64_t sw, std::int64_t sh,
              StretchMode mode, Operation op, const BlendSettings& bs) {
    // Negative sizes are refused, so there is no mirroring; empty ones succeed without drawing.
    if (w < 0 || h < 0 || sw < 0 || sh < 0)
        return false;
    if (w == 0 || h == 0 || sw == 0 || sh == 0)
        return true;
    const PixelSurface* src = &srcIn;
    std::shared_ptr<PixelSurface> copy;
    // Source and destination may overlap within one surface, and pixels already written would be
    // read again. Reading from a copy makes the order of the rows irrelevant.
    if (src == &dst) {
        copy = snapshot(*src, sx, sy, sw, sh);
        if (!copy)
            return true;
        src = copy.get();
    }
    // Destination clip.
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), x1 = std::min<std::int64_t>(x + w, dst.width());
    const std::int64_t y0 = std::max<std::int64_t>(y, 0), y1 = std::min<std::int64_t>(y + h, dst.height());
    // A target wholly outside the surface counts as success.
    if (x1 <= x0 || y1 <= y0)
        return true;
    const int db = dst.bytesPerPixel(), sb = src->bytesPerPixel();
    const bool srcAlpha = sb == 4;

    if (w == sw && h == sh) {
        // Same size: source clip as well, then a straight walk.
        const std::int64_t cx0 = std::max(x0, x - sx), cx1 = std::min(x1, x - sx + src->width());
        // Row 0 of the source lies on destination row y - sy. With y = 10 and sy = -4 that is 14,
        // so rows 10 to 13 have no source and stay as they are.
        const std::int64_t cy0 = std::max(y0, y - sy), cy1 = std::min(y1, y - sy + src->height());
        if (cx1 <= cx0 || cy1 <= cy0)
            return true;
        // Rows are independent: a large transfer is worked in bands side by side.
        workInBands(
            cy1 - cy0, cx1 - cx0,
            [&](std::int64_t first, std::int64_t end) {
                // From the bottom row up, so both memories (rows stored bottom-up) run upwards,
                // which the processor's prefetching follows best; the source is never the target.
                for (std::int64_t dy = cy0 + end - 1; dy >= cy0 + first; --dy) {
                    auto* d = dst.pixel(static_cast<std::int32_t>(cx0), static_cast<std::int32_t>(dy));
                    const auto* s = src->pixel(static_cast<std::int32_t>(sx + cx0 - x),
                                               static_cast<std::int32_t>(sy + dy - y));
                    transferRow(d, db, s, sb, cx1 - cx0, op, bs);
                }
            },
            BlendBandPixels);
        return true;
    }

    // Built for the clipped range alone, so entry 0 belongs to column x0, not to x. The bands
    // share both tables and only read them.
    const AxisSamples cols = axisSamples(x0 - x, x1 - x, w, sw, sx, src->width(), mode);
    const AxisSamples rows = axisSamples(y0 - y, y1 - y, h, sh, sy, src->height(), mode);
    workInBands(
        y1 - y0, x1 - x0,
        [&](std::int64_t first, std::int64_t end) {
            // Declared inside the band's function, so that bands running side by side do not share
            // the buffer.
            std::uint32_t v[4];
            for (std::int64_t dy = y0 + first; dy < y0 + end; ++dy) {
                const auto ry = static_cast<std::size_t>(dy - y0);
                if (rows.count[ry] == 0)
                    continue;
                auto* d = dst.pixel(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(dy));
                for (std::int64_t dx = x0; dx < x1; ++dx, d += db) {
                    const auto cx = static_cast<std::size_t>(dx - x0);
                    if (cols.count[cx] == 0)
                        continue;
                    // With one cell on each axis the weight would cancel out, so the pixel is read
                    // directly and stays exact.
                    if (rows.count[ry] == 1 && cols.count[cx] == 1) {
                        readPixel(src->pixel(cols.cells[cols.first[cx]], rows.cells[rows.first[ry]]), sb, v);
                    } else {
                        double sum[4] = {0, 0, 0, 0}, total = 0;
                        for (std::int32_t r = rows.first[ry]; r < rows.first[ry] + rows.count[ry]; ++r) {
                            const auto* line = src->row(rows.cells[r]);
                            for (std::int32_t c = cols.first[cx]; c < cols.first[cx] + cols.count[cx]; ++c) {
                                // The axes are independent, so a cell's weight is the product of
                                // its row and column weights.
                                const double wgt = rows.weights[r] * cols.weights[c];
                                readPixel(line + std::int64_t{cols.cells[c]} * sb, sb, v);
                                for (int i = 0; i < 4; ++i)
                                    sum[i] += wgt * v[i];
                                total += wgt;
                            }
                        }
                        // Dividing by the total evens out weights that do not add up to 1, whether
                        // from shrinking (5 cells onto 2 pixels give 2.5 along an axis) or from
                        // cells cut off at an edge. The total is above 0 because zero weights were
                        // never stored. Alpha is averaged like the colours, so a premultiplied
                        // colour stays at most its alpha.
                        for (int i = 0; i < 4; ++i)
                            v[i] = std::min<std::uint32_t>(
                                255, static_cast<std::uint32_t>(std::lround(sum[i] / total)));
                    }
                    putPixel(d, db, v, srcAlpha, op, bs);
                }
            }
        },
        2 * DefaultBandPixels);
    return true;
}

} // namespace

// Swaps the surfaces and hands the former one back, so the caller can select it again later.
// Passing null leaves the context without a surface.
std::shared_ptr<PixelSurface> DrawContext::select(std::shared_ptr<PixelSurface> surface) {
    std::swap(surface, surface_);
    return surface;
}

// Returns the former mode for restoring. The mode affects stretchFrom and blendFrom when the sizes
// differ; alphaBlend uses its own.
StretchMode DrawContext::setStretchMode(StretchMode mode) {
    return std::exchange(stretchMode_, mode);
}

bool DrawContext::copyFrom(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                           const DrawContext& source, std::int32_t sx, std::int32_t sy) {
    if (!surface_ || !source.surface_)
        return false;
    return copyFrom(x, y, w, h, *source.surface_, sx, sy);
}

// Source and target have the same size here, so transfer takes its row route and the stretch mode
// has no effect.
bool DrawContext::copyFrom(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                           const PixelSurface& source, std::int32_t sx, std::int32_t sy) {
    if (!surface_)
        return false;
    return transfer(*surface_, x, y, w, h, source, sx, sy, w, h, stretchMode_, Operation::Copy, {});
}

bool DrawContext::stretchFrom(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                              const DrawContext& source, std::int32_t sx, std::int32_t sy, std::int32_t sw,
                              std::int32_t sh) {
    if (!surface_ || !source.surface_)
        return false;
    return transfer(*surface_, x, y, w, h, *source.surface_, sx, sy, sw, sh, stretchMode_, Operation::Copy,
                    {});
}

// Accepts a source rectangle that reaches outside its surface: those parts are clipped, whereas
// alphaBlend refuses them.
bool DrawContext::blendFrom(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                            const DrawContext& source, std::int32_t sx, std::int32_t sy, std::int32_t sw,
                            std::int32_t sh, BlendSettings settings) {
    if (!surface_ || !source.surface_)
        return false;
    return transfer(*surface_, x, y, w, h, *source.surface_, sx, sy, sw, sh, stretchMode_, Operation::Blend,
                    settings);
}

// The strict form of blendFrom: empty sizes and source rectangles that leave the surface fail
// before anything is drawn, and scaling picks single pixels whatever mode is set.
bool DrawContext::alphaBlend(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                             const DrawContext& source, std::int32_t sx, std::int32_t sy, std::int32_t sw,
                             std::int32_t sh, BlendSettings settings) {
    if (!surface_ || !source.surface_ || w < 1 || h < 1 || sw < 1 || sh < 1)
        return false;
    const PixelSurface& src = *source.surface_;
    // The sums are made in 64 bits, since sx + sw could overflow 32 and slip past the check.
    if (sx < 0 || sy < 0 || std::int64_t{sx} + sw > src.width() || std::int64_t{sy} + sh > src.height())
        return false;
    return transfer(*surface_, x, y, w, h, src, sx, sy, sw, sh, StretchMode::DropPixels, Operation::Blend,
                    settings);
}

// Blends one row from plain memory. The source must hold n pixels of four bytes each, whatever the
// pixel size of the surface.
void DrawContext::alphaBlendRow(std::int32_t x, std::int32_t y, const std::uint8_t* s, std::int64_t n,
                                BlendSettings settings) {
    if (!surface_ || y < 0 || y >= surface_->height())
        return;
    const std::int64_t x0 = std::max<std::int64_t>(x, 0),
                       x1 = std::min<std::int64_t>(x + n, surface_->width());
    if (x1 <= x0)
        return;
    // The source pointer skips the pixels clipped at the left: with x = -3 it starts 12 bytes in.
    transferRow(surface_->pixel(static_cast<std::int32_t>(x0), y), surface_->bytesPerPixel(),
                s + (x0 - x) * 4, 4, x1 - x0, Operation::Blend, settings);
}

// Clips as alphaBlendRow does, so it asks for the memory that a later call with the same position
// and length will blend. It changes no pixels.
void DrawContext::prefetchRow(std::int32_t x, std::int32_t y, std::int64_t n) const {
    // Surfaces of other pixel sizes are passed over because blendrow::prefetchRow reckons with
    // four bytes per pixel.
    if (!surface_ || y < 0 || y >= surface_->height() || surface_->bytesPerPixel() != 4)
        return;
    const std::int64_t x0 = std::max<std::int64_t>(x, 0),
                       x1 = std::min<std::int64_t>(x + n, surface_->width());
    if (x1 > x0)
        blendrow::prefetchRow(surface_->pixel(static_cast<std::int32_t>(x0), y), x1 - x0);
}

// Overwrites without blending. The colour carries red in its lowest byte, then green, then blue,
// the reverse of the order in memory: 0x0000FF is red and sets d[2].
bool DrawContext::fillRect(const PixelRect& rect, std::uint32_t colour) {
    if (!surface_)
        return false;
    const PixelRect r = rect.intersected({0, 0, surface_->width(), surface_->height()});
    // A rectangle that misses the surface succeeds with nothing drawn.
    if (r.isEmpty())
        return true;
    const int bytes = surface_->bytesPerPixel();
    const auto red = static_cast<std::uint8_t>(colour & 0xFF),
               green = static_cast<std::uint8_t>((colour >> 8) & 0xFF),
               blue = static_cast<std::uint8_t>((colour >> 16) & 0xFF);
    for (std::int32_t y = r.top; y < r.bottom; ++y) {
        std::uint8_t* d = surface_->pixel(r.left, y);
        for (std::int32_t x = r.left; x < r.right; ++x, d += bytes) {
            d[0] = blue;
            d[1] = green;
            d[2] = red;
            // The fourth byte is cleared, as when copying from a source without alpha, so a later
            // per-pixel blend from this surface treats the filled area as transparent.
            if (bytes == 4)
                d[3] = 0;
        }
    }
    return true;
}

} // namespace image
