/*
 * Fills one row of 4-byte pixels by sampling a source rectangle along a straight line, pixel k at
 * (qx0 + k * stepX, qy0 + k * stepY). nearest and smooth first narrow the row to the steps that
 * may fall inside the source, then test each remaining step exactly; a pixel whose sample lies
 * outside keeps what out already held. smooth blends four neighbours, through AVX2 where that may
 * be used and through the baseline loop otherwise. The two paths must keep the same order of
 * arithmetic so that their results agree.
 */
#include "image/TurnRows.h"

#include "image/BlendRow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace image::turnrows {

namespace {

// The steps k of a row whose sample q0 + k × step may lie in [lo, hi), widened by one on each side
// (the per-pixel test decides at the ends), within [kLo, kHi).
void narrow(double q0, double step, double lo, double hi, double& kLo, double& kHi) {
    // Without movement on this axis the whole row is in or out, and the divisions below would give
    // infinities or NaN. The negated test also empties the range for a NaN q0.
    if (step == 0) {
        if (!(q0 >= lo && q0 < hi))
            kHi = kLo;
        return;
    }
    double a = (lo - q0) / step, b = (hi - q0) / step;
    // A negative step meets hi before lo. With q0 = 10, step = -2 and [0, 6), a = 5 and b = 2 are
    // swapped, and the widened range is steps 1 to 5, of which 3 to 5 are really inside.
    if (step < 0)
        std::swap(a, b);
    kLo = std::max(kLo, std::floor(a) - 1);
    kHi = std::min(kHi, std::ceil(b) + 1);
}

struct Span {
    std::int64_t first = 0, end = 0;
};

// Intersects the ranges of both axes. narrow only ever tightens the limits, so a span stays within
// 0 to count and nothing is written beyond the row; when the ranges do not meet, the empty span
// makes the caller's loop do nothing.
Span insideSpan(const Source& s, double qx0, double qy0, double stepX, double stepY, std::int64_t count) {
    double kLo = 0, kHi = static_cast<double>(count);
    narrow(qx0, stepX, static_cast<double>(s.left), static_cast<double>(s.left + s.width), kLo, kHi);
    narrow(qy0, stepY, static_cast<double>(s.top), static_cast<double>(s.top + s.height), kLo, kHi);
    if (!(kHi > kLo))
        return {};
    return {static_cast<std::int64_t>(kLo), static_cast<std::int64_t>(kHi)};
}

__attribute__((always_inline)) inline bool inside(const Source& s, double qx, double qy) {
    // The right and bottom edges are excluded, so a truncated coordinate stays in the rectangle:
    // with left 0 and width 4, 3.99 gives column 3 and 4.0 is refused.
    return qx >= static_cast<double>(s.left) && qx < static_cast<double>(s.left + s.width) &&
           qy >= static_cast<double>(s.top) && qy < static_cast<double>(s.top + s.height);
}

__attribute__((always_inline)) inline const std::uint8_t* rowOf(const Source& s, std::int64_t r) {
    // Rows are counted from the top but stored bottom-up: of 10 rows, row 0 starts at bits + 9 *
    // stride.
    return s.bits + (s.rows - 1 - r) * s.stride;
}

// The four neighbours of a smooth sample and their weights; a neighbour of weight 0 is the first
// one again, so nothing outside the rectangle is read.
struct Neighbours {
    const std::uint8_t *p00, *p10, *p01, *p11;
    double w00, w10, w01, w11;
};

__attribute__((always_inline)) inline Neighbours neighbours(const Source& s, double qx, double qy) {
    // Inside the rectangle the centres' grid position is at least −0.5, so truncating it plus one
    // is its floor plus one.
    const double gx = qx - 0.5, gy = qy - 0.5;
    // For qx = 0.2, gx is -0.3: truncating 0.7 and taking off 1 gives -1, where truncating gx
    // itself would give 0.
    const auto ix0 = static_cast<std::int64_t>(gx + 1.0) - 1, iy0 = static_cast<std::int64_t>(gy + 1.0) - 1;
    auto ix = ix0, iy = iy0;
    double fx = gx - static_cast<double>(ix), fy = gy - static_cast<double>(iy);
    const std::int64_t lastColumn = s.left + s.width - 1, lastRow = s.top + s.height - 1;
    // Beyond the centres of the outermost pixels the edge pixel counts in full. The last column is
    // included because its right neighbour would lie outside the rectangle; the fraction 0 makes
    // the pointers below fall back on the pixel itself.
    if (ix < s.left) {
        ix = s.left;
        fx = 0;
    } else if (ix >= lastColumn) {
        ix = lastColumn;
        fx = 0;
    }
    if (iy < s.top) {
        iy = s.top;
        fy = 0;
    } else if (iy >= lastRow) {
        iy = lastRow;
        fy = 0;
    }
    Neighbours n;
    n.p00 = rowOf(s, iy) + ix * 4;
    n.p10 = fx != 0 ? n.p00 + 4 : n.p00;
    n.p01 = fy != 0 ? n.p00 - s.stride : n.p00; // the row below on the screen
    n.p11 = fx != 0 ? n.p01 + 4 : n.p01;
    // The weights add up to 1: fx = 0.25 and fy = 0.5 give 0.375, 0.125, 0.375 and 0.125.
    n.w00 = (1.0 - fx) * (1.0 - fy);
    n.w10 = fx * (1.0 - fy);
    n.w01 = (1.0 - fx) * fy;
    n.w11 = fx * fy;
    return n;
}

void smoothBaseline(const Source& s, double qx0, double qy0, double stepX, double stepY, std::int64_t first,
                    std::int64_t end, std::uint8_t* out) {
    for (std::int64_t k = first; k < end; ++k) {
        // The position is worked out from k rather than summed step by step, so rounding errors do
        // not pile up and a narrowed start leaves the samples where they were.
        const double qx = qx0 + static_cast<double>(k) * stepX, qy = qy0 + static_cast<double>(k) * stepY;
        if (!inside(s, qx, qy))
            continue;
        const Neighbours n = neighbours(s, qx, qy);
        std::uint8_t* o = out + k * 4;
        for (int c = 0; c < 4; ++c) {
            const double sum = n.w00 * n.p00[c] + n.w10 * n.p10[c] + n.w01 * n.p01[c] + n.w11 * n.p11[c];
            // The cast truncates, so 1e-9 lifts a sum that rounding left just short of a whole
            // number: 199.9999999999 becomes 200, not 199. The cap keeps the value within a byte.
            o[c] = static_cast<std::uint8_t>(std::min(sum + 1e-9, 255.0));
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Only functions marked with the avx2 target use those instructions, so the rest still runs on
// processors without them; smoothAvx2 may be called only after hasAvx2 has said yes.
#define JGB_TURN_AVX2 1
__attribute__((target("avx2"), always_inline)) inline __m256d channels(const std::uint8_t* p) {
    std::int32_t b;
    std::memcpy(&b, p, 4);
    // The bytes are widened without sign, so 200 stays 200 instead of turning negative.
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(b)));
}

// The four channels of a pixel in one register: the same products and sums, in the same order, as
// the baseline loop (separate multiplies and adds, no fused step).
__attribute__((target("avx2"))) void smoothAvx2(const Source& s, double qx0, double qy0, double stepX,
                                                double stepY, std::int64_t first, std::int64_t end,
                                                std::uint8_t* out) {
    const __m256d eps = _mm256_set1_pd(1e-9), top = _mm256_set1_pd(255.0);
    for (std::int64_t k = first; k < end; ++k) {
        const double qx = qx0 + static_cast<double>(k) * stepX, qy = qy0 + static_cast<double>(k) * stepY;
        if (!inside(s, qx, qy))
            continue;
        const Neighbours n = neighbours(s, qx, qy);
        __m256d sum = _mm256_mul_pd(_mm256_set1_pd(n.w00), channels(n.p00));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(n.w10), channels(n.p10)));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(n.w01), channels(n.p01)));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(n.w11), channels(n.p11)));
        const __m128i v32 = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_add_pd(sum, eps), top));
        // The values are already 0 to 255 here, so the saturating packs only narrow them.
        const __m128i v16 = _mm_packs_epi32(v32, v32);
        const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(v16, v16));
        std::memcpy(out + k * 4, &packed, 4);
    }
}

bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes && blendrow::wideVectorsAllowed();
}
#endif

} // namespace

void nearest(const Source& s, double qx0, double qy0, double stepX, double stepY, std::int64_t count,
             std::uint8_t* out) {
    const Span span = insideSpan(s, qx0, qy0, stepX, stepY, count);
    for (std::int64_t k = span.first; k < span.end; ++k) {
        const double qx = qx0 + static_cast<double>(k) * stepX, qy = qy0 + static_cast<double>(k) * stepY;
        if (!inside(s, qx, qy))
            continue;
        // Truncation picks the pixel that contains the sample: qx = 2.9 gives column 2, at byte 8
        // of its row.
        std::memcpy(out + k * 4, rowOf(s, static_cast<std::int64_t>(qy)) + static_cast<std::int64_t>(qx) * 4,
                    4);
    }
}

void smooth(const Source& s, double qx0, double qy0, double stepX, double stepY, std::int64_t count,
            std::uint8_t* out) {
    const Span span = insideSpan(s, qx0, qy0, stepX, stepY, count);
#if defined(JGB_TURN_AVX2)
    if (hasAvx2())
        return smoothAvx2(s, qx0, qy0, stepX, stepY, span.first, span.end, out);
#endif
    smoothBaseline(s, qx0, qy0, stepX, stepY, span.first, span.end, out);
}

} // namespace image::turnrows
