// The own drawing routes of c32bppDIB: mirrored and lightened copies, own scaling and own blending.
#include "image/BlendRow.h"
#include "image/RowBands.h"
#include "image/c32bppDIB.h"
#include "image/modParsers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace image {

namespace {

struct BilinearColumn {
    std::int64_t offset0, offset1; // byte offsets of ix and ix + 1 (ix again when its weight is 0)
    double w0, w1;                 // weights of ix and ix + 1
};

// One source row mixed across the output columns: out[4x + k] = w0 × p0[k] + w1 × p1[k].
void mixColumnsPlain(const std::uint8_t* row, const BilinearColumn* columns, std::int64_t count,
                     double* out) {
    for (const BilinearColumn& col : std::span(columns, static_cast<std::size_t>(count))) {
        const std::uint8_t* p0 = row + col.offset0;
        const std::uint8_t* p1 = row + col.offset1;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        std::int32_t b0, b1;
        std::memcpy(&b0, p0, 4);
        std::memcpy(&b1, p1, 4);
        const __m128i i0 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(b0), zero), zero);
        const __m128i i1 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(b1), zero), zero);
        const __m128d w0 = _mm_set1_pd(col.w0), w1 = _mm_set1_pd(col.w1);
        _mm_storeu_pd(out,
                      _mm_add_pd(_mm_mul_pd(w0, _mm_cvtepi32_pd(i0)), _mm_mul_pd(w1, _mm_cvtepi32_pd(i1))));
        _mm_storeu_pd(out + 2, _mm_add_pd(_mm_mul_pd(w0, _mm_cvtepi32_pd(_mm_srli_si128(i0, 8))),
                                          _mm_mul_pd(w1, _mm_cvtepi32_pd(_mm_srli_si128(i1, 8)))));
#else
        for (int k = 0; k < 4; ++k)
            out[k] = col.w0 * p0[k] + col.w1 * p1[k];
#endif
        out += 4;
    }
}

// Two mixed rows into output bytes: ⌊wa × a + wb × b⌋ per channel. A hair above the sum keeps a
// whole-number mix from dropping one below it; the sum is never negative, so the conversion
// truncates as the floor would.
void mixTwoRowsPlain(const double* a, const double* b, double wa, double wb, std::uint8_t* out,
                     std::int64_t pixels) {
#if defined(__SSE2__)
    const __m128d va = _mm_set1_pd(wa), vb = _mm_set1_pd(wb);
    const __m128d eps = _mm_set1_pd(1e-9), top = _mm_set1_pd(255.0);
    for (std::int64_t x = 0; x < pixels; ++x, a += 4, b += 4, out += 4) {
        const __m128d lo = _mm_min_pd(
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(va, _mm_loadu_pd(a)), _mm_mul_pd(vb, _mm_loadu_pd(b))), eps),
            top);
        const __m128d hi = _mm_min_pd(
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(va, _mm_loadu_pd(a + 2)), _mm_mul_pd(vb, _mm_loadu_pd(b + 2))),
                       eps),
            top);
        const __m128i v32 = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
        const __m128i v16 = _mm_packs_epi32(v32, v32);
        const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(v16, v16));
        std::memcpy(out, &packed, 4);
    }
#else
    for (std::int64_t i = 0; i < pixels * 4; ++i)
        out[i] = static_cast<std::uint8_t>(std::min(wa * a[i] + wb * b[i] + 1e-9, 255.0));
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same two steps four channels at a time where the processor has AVX2; separate multiplies
// and adds (no fused step), so the sums are the very doubles of the SSE2 and plain loops.
#define JGB_IMAGE_AVX2 1
__attribute__((target("avx2"), always_inline)) inline __m256d pixelAvx2(const std::uint8_t* p) {
    std::int32_t b;
    std::memcpy(&b, p, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(b)));
}

// Neighbouring columns often read the same pixels (always so when enlarging): a pixel just
// converted is taken again instead of converted again.
__attribute__((target("avx2"))) void mixColumnsAvx2(const std::uint8_t* row, const BilinearColumn* columns,
                                                    std::int64_t count, double* out) {
    __m256d p0 = _mm256_setzero_pd(), p1 = _mm256_setzero_pd();
    std::int64_t at0 = -1, at1 = -1; // the offsets p0 and p1 hold
    for (const BilinearColumn& col : std::span(columns, static_cast<std::size_t>(count))) {
        if (col.offset0 != at0) {
            p0 = col.offset0 == at1 ? p1 : pixelAvx2(row + col.offset0);
            at0 = col.offset0;
        }
        if (col.offset1 != at1) {
            p1 = col.offset1 == at0 ? p0 : pixelAvx2(row + col.offset1);
            at1 = col.offset1;
        }
        _mm256_storeu_pd(out, _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(col.w0), p0),
                                            _mm256_mul_pd(_mm256_set1_pd(col.w1), p1)));
        out += 4;
    }
}

// One pixel's four channels of two mixed rows, truncated to 32-bit integers. The sums lie between 0
// and a hair above 255, so the saturating packs that follow hold them at 255 as the minimum with
// 255 before the truncation would.
__attribute__((target("avx2"), always_inline)) inline __m128i
twoRowChannelsAvx2(const double* a, const double* b, __m256d va, __m256d vb) {
    const __m256d eps = _mm256_set1_pd(1e-9);
    return _mm256_cvttpd_epi32(_mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(va, _mm256_loadu_pd(a)), _mm256_mul_pd(vb, _mm256_loadu_pd(b))), eps));
}

__attribute__((target("avx2"))) void mixTwoRowsAvx2(const double* a, const double* b, double wa, double wb,
                                                    std::uint8_t* out, std::int64_t pixels) {
    const __m256d va = _mm256_set1_pd(wa), vb = _mm256_set1_pd(wb);
    std::int64_t x = 0;
    // Four pixels packed into bytes together.
    for (; x + 4 <= pixels; x += 4) {
        const __m128i lo = _mm_packs_epi32(twoRowChannelsAvx2(a + x * 4, b + x * 4, va, vb),
                                           twoRowChannelsAvx2(a + x * 4 + 4, b + x * 4 + 4, va, vb));
        const __m128i hi = _mm_packs_epi32(twoRowChannelsAvx2(a + x * 4 + 8, b + x * 4 + 8, va, vb),
                                           twoRowChannelsAvx2(a + x * 4 + 12, b + x * 4 + 12, va, vb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_packus_epi16(lo, hi));
    }
    for (; x < pixels; ++x) {
        const __m128i v32 = twoRowChannelsAvx2(a + x * 4, b + x * 4, va, vb);
        const __m128i v16 = _mm_packs_epi32(v32, v32);
        const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(v16, v16));
        std::memcpy(out + x * 4, &packed, 4);
    }
}

bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes && blendrow::wideVectorsAllowed();
}
#endif

void mixColumns(const std::uint8_t* row, const BilinearColumn* columns, std::int64_t count, double* out) {
#if defined(JGB_IMAGE_AVX2)
    if (hasAvx2())
        return mixColumnsAvx2(row, columns, count, out);
#endif
    mixColumnsPlain(row, columns, count, out);
}

// One source row straight into output bytes, for an output row whose other row has weight 0 (so
// this one has weight 1) over columns of weight 0 on their second pixel (so 1 on their first):
// mixing would multiply by exactly 1 and add exactly 0, leaving each first pixel's bytes.
void copyColumns(const std::uint8_t* row, const BilinearColumn* columns, std::int64_t count,
                 std::uint8_t* out) {
    for (const BilinearColumn& col : std::span(columns, static_cast<std::size_t>(count))) {
        std::memcpy(out, row + col.offset0, 4);
        out += 4;
    }
}

void mixTwoRows(const double* a, const double* b, double wa, double wb, std::uint8_t* out,
                std::int64_t pixels) {
#if defined(JGB_IMAGE_AVX2)
    if (hasAvx2())
        return mixTwoRowsAvx2(a, b, wa, wb, out, pixels);
#endif
    mixTwoRowsPlain(a, b, wa, wb, out, pixels);
}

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
    if (!surface_)
        return false;
    const std::int64_t sw = srcWidth == 0 ? width_ : srcWidth;
    const std::int64_t sh = srcHeight == 0 ? height_ : srcHeight;
    const PixelsView src = mirrored.isEmpty() ? viewOf(*surface_) : viewOf(mirrored);
    if (!insideOf(src, SrcX, SrcY, sw, sh))
        return false;

    std::int64_t W = 0, H = 0, c = 0, skippedRows = 0;
    double hr = 0, vr = 0;
    if (target != nullptr) {
        if (target == this || !target->hasImage())
            return false;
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

    std::uint8_t* out = nullptr;
    if (target != nullptr) {
        out = target->BitsPointer();
    } else {
        if (!output.create(static_cast<std::int32_t>(W), static_cast<std::int32_t>(H)))
            return false;
        output.cutAtOrigin = true;
        out = output.data();
    }
    const std::int64_t outRow = W * 4;
    const std::int64_t R0 = src.height - sh - SrcY; // storage row of the rectangle's bottom row
    const std::int64_t lastColumn = SrcX + sw - 1, topRow = R0 + sh - 1;

    try {
        if (!highQuality_) {
            std::vector<std::int64_t> columnOffset(static_cast<std::size_t>(W));
            for (std::int64_t x = 0; x < W; ++x) {
                auto sx = static_cast<std::int64_t>(std::floor(static_cast<double>(c + x) * hr + SrcX));
                columnOffset[static_cast<std::size_t>(x)] =
                    std::clamp<std::int64_t>(sx, SrcX, lastColumn) * 4;
            }
            for (std::int64_t r = H - 1; r >= 0; --r) {
                auto sy =
                    static_cast<std::int64_t>(std::floor(static_cast<double>(r + skippedRows) * vr)) + R0;
                sy = std::clamp(sy, R0, topRow);
                const std::uint8_t* srow = src.memoryRow(sy);
                std::uint8_t* orow = out + r * outRow;
                for (std::int64_t x = 0; x < W; ++x)
                    std::memcpy(orow + x * 4, srow + columnOffset[static_cast<std::size_t>(x)], 4);
            }
        } else {
            // Each output pixel mixes up to two rows (iy with fy, iy − 1 with 1 − fy) and two columns
            // (ix with 1 − fx, ix + 1 with fx). Each source row is mixed across the columns once, then
            // two such rows per output row; a weight of 0 adds exactly 0 and reads the same pixel.
            std::vector<BilinearColumn> columns(static_cast<std::size_t>(W));
            for (std::int64_t x = 0; x < W; ++x) {
                const double px = SrcX + static_cast<double>(c + x) * hr;
                auto ix = static_cast<std::int64_t>(std::floor(px));
                double fx = px - static_cast<double>(ix);
                if (ix >= lastColumn) {
                    ix = lastColumn;
                    fx = 0;
                }
                columns[static_cast<std::size_t>(x)] = {ix * 4, fx == 0 ? ix * 4 : ix * 4 + 4, 1.0 - fx, fx};
            }
            // The two rows each output row mixes and their weights, once.
            struct BilinearRow {
                std::int64_t rowA, rowB;
                double wa, wb;
            };
            std::vector<BilinearRow> rowPlan(static_cast<std::size_t>(H));
            for (std::int64_t r = H - 1; r >= 0; --r) {
                const double py = static_cast<double>(r + skippedRows) * vr + static_cast<double>(R0);
                auto iy = static_cast<std::int64_t>(std::floor(py));
                double fy = py - static_cast<double>(iy);
                if (iy > topRow) {
                    iy = topRow;
                    fy = 1.0;
                }
                // The row below (iy − 1) exists only above the rectangle's bottom row.
                const bool oneRow = iy <= R0;
                std::int64_t rowA = oneRow ? R0 : iy, rowB = oneRow ? R0 : iy - 1;
                const double wa = oneRow ? 1.0 : fy, wb = oneRow ? 0.0 : 1.0 - fy;
                // A row of weight +0 adds exactly +0 whatever its (finite, non-negative) mix, so
                // the other row stands in for it and it is never mixed.
                if (wa == 0.0)
                    rowA = rowB;
                else if (wb == 0.0)
                    rowB = rowA;
                rowPlan[static_cast<std::size_t>(r)] = {rowA, rowB, wa, wb};
            }
            // The output is worked in strips of columns narrow enough that the two mixed rows (in
            // doubles) stay in the nearest cache; every sum is the same whatever the strip.
            constexpr std::int64_t strip = 256;
            const std::int64_t stripWidth = std::min(W, strip);
            // Each output row depends only on the source and the plans above, so a large output is
            // split into bands of rows worked side by side, each with its own mixed rows; every sum
            // is the same whatever the band. Bands start at 256K output pixels, each of at least
            // half that, so starting a thread always has enough work to pay for itself.
            struct Band {
                std::int64_t firstRow, endRow;
                std::vector<double> mixed[2];
            };
            const std::int64_t bandCount = std::min<std::int64_t>(bandThreads(W * H), H);
            // All the scratch rows are taken before any band starts, so a band never fails.
            std::vector<Band> bands(static_cast<std::size_t>(bandCount));
            for (std::int64_t b = 0; b < bandCount; ++b) {
                Band& band = bands[static_cast<std::size_t>(b)];
                band.firstRow = H * b / bandCount;
                band.endRow = H * (b + 1) / bandCount;
                for (std::vector<double>& m : band.mixed)
                    m.resize(static_cast<std::size_t>(stripWidth * 4));
            }
            auto work = [&columns, &rowPlan, &src, out, outRow, W, strip](Band& band) {
                for (std::int64_t x0 = 0; x0 < W; x0 += strip) {
                    const std::int64_t n = std::min(strip, W - x0);
                    const bool wholeColumns =
                        std::all_of(columns.begin() + x0, columns.begin() + x0 + n,
                                    [](const BilinearColumn& col) { return col.w1 == 0.0; });
                    // Two source rows mixed across the strip's columns, the latest ones asked for.
                    std::int64_t mixedRow[2] = {-1, -1};
                    auto mixedOf = [&](std::int64_t row, std::int64_t other) -> const double* {
                        for (int k = 0; k < 2; ++k)
                            if (mixedRow[k] == row)
                                return band.mixed[k].data();
                        const int slot = mixedRow[0] == other ? 1 : 0;
                        mixColumns(src.memoryRow(row), columns.data() + x0, n, band.mixed[slot].data());
                        mixedRow[slot] = row;
                        return band.mixed[slot].data();
                    };
                    for (std::int64_t r = band.endRow - 1; r >= band.firstRow; --r) {
                        const BilinearRow& plan = rowPlan[static_cast<std::size_t>(r)];
                        if (wholeColumns && plan.rowA == plan.rowB && (plan.wa == 0.0 || plan.wb == 0.0)) {
                            copyColumns(src.memoryRow(plan.rowA), columns.data() + x0, n,
                                        out + r * outRow + x0 * 4);
                            continue;
                        }
                        const double* ha = mixedOf(plan.rowA, plan.rowB);
                        const double* hb = mixedOf(plan.rowB, plan.rowA);
                        mixTwoRows(ha, hb, plan.wa, plan.wb, out + r * outRow + x0 * 4, n);
                    }
                }
            };
            // The calling thread works the first band; a band whose thread cannot be started is
            // worked here too. Every thread is joined before the scaling returns.
            std::vector<std::thread> workers;
            workers.reserve(static_cast<std::size_t>(bandCount - 1));
            std::vector<Band*> unstarted;
            unstarted.reserve(static_cast<std::size_t>(bandCount - 1));
            for (std::int64_t b = 1; b < bandCount; ++b) {
                Band* band = &bands[static_cast<std::size_t>(b)];
                try {
                    workers.emplace_back(work, std::ref(*band));
                } catch (const std::system_error&) {
                    unstarted.push_back(band);
                }
            }
            work(bands[0]);
            for (Band* band : unstarted)
                work(*band);
            for (std::thread& t : workers)
                t.join();
        }
    } catch (const std::bad_alloc&) {
        output.clear();
        return false;
    }

    destWidth = static_cast<std::int32_t>(W);
    destHeight = static_cast<std::int32_t>(H);
    mirrored.clear();
    if (LightAdjustment != 0.0f) {
        AdjustLightness(std::span<std::uint8_t>(out, static_cast<std::size_t>(outRow * H)), LightAdjustment);
        LightAdjustment = 0.0f;
    }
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

    // 2. Cut at the device origin; 3. a host limits the size.
    std::int64_t dx = destX, dy = destY, w = destWidth, h = destHeight;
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
    w = std::min(w, src.width - sx);
    h = std::min(h, src.height - sy);
    if (w < 1 || h < 1)
        return false;

    // The destination: the host's pixels (alpha included) or the context's surface (colours only);
    // what falls outside it is left alone.
    std::uint8_t* dstBits = nullptr;
    std::int64_t dstStride = 0, dstW = 0, dstH = 0;
    int dstBytes = 4;
    bool writeAlpha = false;
    if (destHostDIB != nullptr) {
        if (!destHostDIB->hasImage())
            return false;
        dstBits = destHostDIB->BitsPointer();
        dstW = destHostDIB->Width();
        dstH = destHostDIB->Height();
        dstStride = dstW * 4;
        writeAlpha = true;
    } else {
        if (destinationDC == nullptr || !destinationDC->hasSurface())
            return false;
        PixelSurface& s = *destinationDC->surface();
        dstBits = s.bits();
        dstW = s.width();
        dstH = s.height();
        dstStride = s.stride();
        dstBytes = s.bytesPerPixel();
    }
    const std::int64_t cw = std::min(w, dstW - dx), ch = std::min(h, dstH - dy);
    if (cw < 1 || ch < 1)
        return true;

    // Drawing an image into itself reads from a copy of the rectangle.
    PixelBuffer snapshot;
    if (src.data == dstBits) {
        if (!snapshot.create(static_cast<std::int32_t>(cw), static_cast<std::int32_t>(ch)))
            return false;
        for (std::int64_t i = 0; i < ch; ++i)
            std::memcpy(snapshot.memoryRow(static_cast<std::int32_t>(ch - 1 - i)),
                        src.memoryRow(src.height - 1 - (sy + i)) + sx * 4, static_cast<std::size_t>(cw * 4));
        src = viewOf(snapshot);
        sx = 0;
        sy = 0;
    }

    const std::uint32_t op = static_cast<std::uint32_t>(std::clamp(opacity, 0, 255));
    const bool grey = grayScale != -1;
    float wR = 0, wG = 0, wB = 0;
    if (grey)
        modParsers::GetGrayscaleWeights(grayScale, wR, wG, wB);

    auto blendRows = [&](std::int64_t first, std::int64_t end) {
        for (std::int64_t i = first; i < end; ++i) {
            const std::uint8_t* s = src.memoryRow(src.height - 1 - (sy + i)) + sx * 4;
            std::uint8_t* d = dstBits + (dstH - 1 - (dy + i)) * dstStride + dx * dstBytes;
            for (std::int64_t j = 0; j < cw; ++j, s += 4, d += dstBytes) {
                const std::uint32_t a = s[3];
                if (a == 0)
                    continue;
                std::uint32_t S[3] = {s[0], s[1], s[2]};
                if (grey) {
                    const float sum = static_cast<float>(s[0]) * wB + static_cast<float>(s[1]) * wG +
                                      static_cast<float>(s[2]) * wR;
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
    };
    // Rows are independent: a large drawing is worked in bands side by side.
    if (op == 255 && !grey && dstBytes == 4) {
        workInBands(
            ch, cw,
            [&](std::int64_t first, std::int64_t end) {
                for (std::int64_t i = first; i < end; ++i) {
                    const std::uint8_t* s = src.memoryRow(src.height - 1 - (sy + i)) + sx * 4;
                    std::uint8_t* d = dstBits + (dstH - 1 - (dy + i)) * dstStride + dx * 4;
                    if (writeAlpha)
                        blendrow::blendRowOpaque<false>(d, s, cw);
                    else
                        blendrow::blendRowOpaque<true>(d, s, cw);
                }
            },
            BlendBandPixels);
        return true;
    }
    workInBands(
        ch, cw, [&](std::int64_t first, std::int64_t end) { blendRows(first, end); }, 2 * DefaultBandPixels);
    return true;
}

} // namespace image
