#include "image/draw/TurnRows.h"

#include "image/pixels/BlendRow.h"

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
    if (step == 0) {
        if (!(q0 >= lo && q0 < hi))
            kHi = kLo;
        return;
    }
    double a = (lo - q0) / step, b = (hi - q0) / step;
    if (step < 0)
        std::swap(a, b);
    kLo = std::max(kLo, std::floor(a) - 1);
    kHi = std::min(kHi, std::ceil(b) + 1);
}

Span insideSpan(const Source& s, double qx0, double qy0, double stepX, double stepY, std::int64_t count) {
    double kLo = 0, kHi = static_cast<double>(count);
    narrow(qx0, stepX, static_cast<double>(s.left), static_cast<double>(s.left + s.width), kLo, kHi);
    narrow(qy0, stepY, static_cast<double>(s.top), static_cast<double>(s.top + s.height), kLo, kHi);
    if (!(kHi > kLo))
        return {};
    return {static_cast<std::int64_t>(kLo), static_cast<std::int64_t>(kHi)};
}

__attribute__((always_inline)) inline bool inside(const Source& s, double qx, double qy) {
    return qx >= static_cast<double>(s.left) && qx < static_cast<double>(s.left + s.width) &&
           qy >= static_cast<double>(s.top) && qy < static_cast<double>(s.top + s.height);
}

__attribute__((always_inline)) inline const std::uint8_t* rowOf(const Source& s, std::int64_t r) {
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
    const auto ix0 = static_cast<std::int64_t>(gx + 1.0) - 1, iy0 = static_cast<std::int64_t>(gy + 1.0) - 1;
    auto ix = ix0, iy = iy0;
    double fx = gx - static_cast<double>(ix), fy = gy - static_cast<double>(iy);
    const std::int64_t lastColumn = s.left + s.width - 1, lastRow = s.top + s.height - 1;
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
    n.w00 = (1.0 - fx) * (1.0 - fy);
    n.w10 = fx * (1.0 - fy);
    n.w01 = (1.0 - fx) * fy;
    n.w11 = fx * fy;
    return n;
}

// The sample of step k: the same product and sum everywhere, so every kernel finds the same pixels.
__attribute__((always_inline)) inline double at(double q0, double step, std::int64_t k) {
    return q0 + static_cast<double>(k) * step;
}

// The span's ends moved inwards to the first and past the last sample inside the rectangle. Along a
// row each rounded coordinate moves one way only, so the samples inside form one run of steps and
// none between the two ends needs its own test.
Span exactSpan(const Source& s, double qx0, double qy0, double stepX, double stepY, Span span) {
    while (span.first < span.end && !inside(s, at(qx0, stepX, span.first), at(qy0, stepY, span.first)))
        ++span.first;
    while (span.end > span.first && !inside(s, at(qx0, stepX, span.end - 1), at(qy0, stepY, span.end - 1)))
        --span.end;
    return span;
}

void nearestBaseline(const Source& s, double qx0, double qy0, double stepX, double stepY, std::int64_t first,
                     std::int64_t end, std::uint8_t* out) {
    for (std::int64_t k = first; k < end; ++k) {
        const double qx = at(qx0, stepX, k), qy = at(qy0, stepY, k);
        std::memcpy(out + k * 4, rowOf(s, static_cast<std::int64_t>(qy)) + static_cast<std::int64_t>(qx) * 4,
                    4);
    }
}

void smoothPixel(const Source& s, double qx, double qy, std::uint8_t* o) {
    const Neighbours n = neighbours(s, qx, qy);
    for (int c = 0; c < 4; ++c) {
        const double sum = n.w00 * n.p00[c] + n.w10 * n.p10[c] + n.w01 * n.p01[c] + n.w11 * n.p11[c];
        o[c] = static_cast<std::uint8_t>(std::min(sum + 1e-9, 255.0));
    }
}

void smoothBaseline(const Source& s, double qx0, double qy0, double stepX, double stepY, std::int64_t first,
                    std::int64_t end, std::uint8_t* out) {
    for (std::int64_t k = first; k < end; ++k)
        smoothPixel(s, at(qx0, stepX, k), at(qy0, stepY, k), out + k * 4);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define JGB_TURN_AVX2 1

// The wide kernels work four steps at once with the same double products and sums as at() and
// smoothPixel() (separate multiplies and adds: the target has no fused step), and find pixels by
// 32-bit index from the first byte of the pixel memory; a source too large for that takes the
// baseline.
bool indexable(const Source& s) {
    return s.stride % 4 == 0 && s.rows * (s.stride / 4) < (std::int64_t{1} << 31);
}

__attribute__((target("avx2"))) void nearestAvx2(const Source& s, double qx0, double qy0, double stepX,
                                                 double stepY, std::int64_t first, std::int64_t end,
                                                 std::uint8_t* out) {
    const auto* base = reinterpret_cast<const int*>(s.bits);
    const __m128i lastRow = _mm_set1_epi32(static_cast<int>(s.rows - 1)),
                  rowPixels = _mm_set1_epi32(static_cast<int>(s.stride / 4));
    std::int64_t k = first;
    for (; k + 4 <= end; k += 4) {
        const __m256d ks = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(k)), _mm256_setr_pd(0, 1, 2, 3));
        const __m256d qx = _mm256_add_pd(_mm256_set1_pd(qx0), _mm256_mul_pd(ks, _mm256_set1_pd(stepX)));
        const __m256d qy = _mm256_add_pd(_mm256_set1_pd(qy0), _mm256_mul_pd(ks, _mm256_set1_pd(stepY)));
        const __m128i ix = _mm256_cvttpd_epi32(qx), iy = _mm256_cvttpd_epi32(qy);
        const __m128i index = _mm_add_epi32(_mm_mullo_epi32(_mm_sub_epi32(lastRow, iy), rowPixels), ix);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * 4), _mm_i32gather_epi32(base, index, 4));
    }
    nearestBaseline(s, qx0, qy0, stepX, stepY, k, end, out);
}

// Four pixels by their indexes, loaded one by one (quicker than a gather on many processors).
__attribute__((target("avx2"), always_inline)) inline __m128i pixelsAt(const int* base, __m128i index) {
    alignas(16) int i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
    return _mm_setr_epi32(base[i[0]], base[i[1]], base[i[2]], base[i[3]]);
}

// One channel of four pixels as doubles.
__attribute__((target("avx2"), always_inline)) inline __m256d channel(__m128i pixels, __m128i shift) {
    return _mm256_cvtepi32_pd(_mm_and_si128(_mm_srl_epi32(pixels, shift), _mm_set1_epi32(0xFF)));
}

// The steps from which on (and before which) a row's samples lie at least a step inside the
// rectangle's centres, where no sample is held at an edge: [first, end) narrowed inwards. A step too
// small to keep the samples' rounding apart from the edges leaves nothing inside.
Span insideCentres(const Source& s, double qx0, double qy0, double stepX, double stepY, Span span) {
    double kLo = static_cast<double>(span.first), kHi = static_cast<double>(span.end);
    const auto inwards = [&](double q0, double step, double lo, double hi) {
        if (std::abs(step) < 1e-6) {
            if (!(q0 - 1e-6 >= lo && q0 + 1e-6 < hi))
                kHi = kLo;
            return;
        }
        double a = (lo - q0) / step, b = (hi - q0) / step;
        if (step < 0)
            std::swap(a, b);
        kLo = std::max(kLo, std::ceil(a) + 1);
        kHi = std::min(kHi, std::floor(b) - 1);
    };
    // No sample is held where its centres' grid position lies in [left, last column) and [top, last row).
    inwards(qx0, stepX, static_cast<double>(s.left) + 0.5, static_cast<double>(s.left + s.width) - 0.5);
    inwards(qy0, stepY, static_cast<double>(s.top) + 0.5, static_cast<double>(s.top + s.height) - 0.5);
    if (!(kHi > kLo))
        return {span.first, span.first};
    return {static_cast<std::int64_t>(kLo), static_cast<std::int64_t>(kHi)};
}

// The part of [first, end) inside the rectangle's centres (see insideCentres) in whole groups of
// `group` steps counted from first.
Span insideGroups(const Source& s, double qx0, double qy0, double stepX, double stepY, std::int64_t first,
                  std::int64_t end, std::int64_t group) {
    const Span inside = insideCentres(s, qx0, qy0, stepX, stepY, {first, end});
    const std::int64_t from =
        std::min(first + (std::max<std::int64_t>(inside.first - first, 0) + group - 1) / group * group, end);
    return {from, inside.end > from ? from + (inside.end - from) / group * group : from};
}

// What the 256-bit kernel keeps in registers for a row.
struct Wide4 {
    __m128i lastMemoryRow, rowPixels, one, left, top, lastColumn, lastRow;
    __m256d half, whole, steps;
};

// Where four samples from step k on fall among the pixel centres: the grid cell (its top-left
// centre) and the fractions across it, by the same products and sums as at() and smoothPixel().
struct Grid4 {
    __m128i ix, iy;
    __m256d fx, fy;
};

__attribute__((target("avx2"), always_inline)) inline Grid4
grid4(const Wide4& c, double qx0, double qy0, double stepX, double stepY, std::int64_t k) {
    const __m256d ks = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(k)), c.steps);
    const __m256d gx =
        _mm256_sub_pd(_mm256_add_pd(_mm256_set1_pd(qx0), _mm256_mul_pd(ks, _mm256_set1_pd(stepX))), c.half);
    const __m256d gy =
        _mm256_sub_pd(_mm256_add_pd(_mm256_set1_pd(qy0), _mm256_mul_pd(ks, _mm256_set1_pd(stepY))), c.half);
    Grid4 g;
    g.ix = _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_add_pd(gx, c.whole)), c.one);
    g.iy = _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_add_pd(gy, c.whole)), c.one);
    g.fx = _mm256_sub_pd(gx, _mm256_cvtepi32_pd(g.ix));
    g.fy = _mm256_sub_pd(gy, _mm256_cvtepi32_pd(g.iy));
    return g;
}

// Four smooth samples read: the four neighbours of each and their weights.
struct Fetched4 {
    __m128i p00, p10, p01, p11;
    __m256d w00, w10, w01, w11;
};

// The neighbours and weights of the four smooth samples from step k on, held at the rectangle's
// edges; each register holds one value of four neighbouring steps. A neighbour of weight 0 adds
// exactly 0 whichever pixel it reads, so only the clamped side must stay on its own pixel to read
// nothing outside the rectangle.
__attribute__((target("avx2"), always_inline)) inline void fetchFour(const Source& s, const Wide4& c,
                                                                     double qx0, double qy0, double stepX,
                                                                     double stepY, std::int64_t k,
                                                                     Fetched4& f) {
    const auto* base = reinterpret_cast<const int*>(s.bits);
    const Grid4 g = grid4(c, qx0, qy0, stepX, stepY, k);
    const __m128i heldX = _mm_or_si128(_mm_cmplt_epi32(g.ix, c.left),
                                       _mm_cmpgt_epi32(g.ix, _mm_sub_epi32(c.lastColumn, c.one)));
    const __m128i heldY =
        _mm_or_si128(_mm_cmplt_epi32(g.iy, c.top), _mm_cmpgt_epi32(g.iy, _mm_sub_epi32(c.lastRow, c.one)));
    const __m256d fx = _mm256_andnot_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(heldX)), g.fx);
    const __m256d fy = _mm256_andnot_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(heldY)), g.fy);
    const __m128i ix = _mm_min_epi32(_mm_max_epi32(g.ix, c.left), c.lastColumn);
    const __m128i iy = _mm_min_epi32(_mm_max_epi32(g.iy, c.top), c.lastRow);
    const __m128i right = _mm_andnot_si128(heldX, c.one);      // to the next column
    const __m128i down = _mm_andnot_si128(heldY, c.rowPixels); // to the row below on the screen
    const __m128i i00 = _mm_add_epi32(_mm_mullo_epi32(_mm_sub_epi32(c.lastMemoryRow, iy), c.rowPixels), ix);
    const __m128i i10 = _mm_add_epi32(i00, right);
    const __m128i i01 = _mm_sub_epi32(i00, down), i11 = _mm_sub_epi32(i10, down);
    f.p00 = pixelsAt(base, i00);
    f.p10 = pixelsAt(base, i10);
    f.p01 = pixelsAt(base, i01);
    f.p11 = pixelsAt(base, i11);
    const __m256d gx1 = _mm256_sub_pd(c.whole, fx), gy1 = _mm256_sub_pd(c.whole, fy);
    f.w00 = _mm256_mul_pd(gx1, gy1);
    f.w10 = _mm256_mul_pd(fx, gy1);
    f.w01 = _mm256_mul_pd(gx1, fy);
    f.w11 = _mm256_mul_pd(fx, fy);
}

// The four samples' channels, packed into their pixels at out.
__attribute__((target("avx2"), always_inline)) inline void finishFour(const Fetched4& f, std::uint8_t* out) {
    const __m256d eps = _mm256_set1_pd(1e-9), ceiling = _mm256_set1_pd(255.0);
    __m128i packed = _mm_setzero_si128();
    for (int c = 0; c < 4; ++c) {
        const __m128i shift = _mm_cvtsi32_si128(8 * c);
        __m256d sum = _mm256_mul_pd(f.w00, channel(f.p00, shift));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(f.w10, channel(f.p10, shift)));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(f.w01, channel(f.p01, shift)));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(f.w11, channel(f.p11, shift)));
        const __m128i v = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_add_pd(sum, eps), ceiling));
        packed = _mm_or_si128(packed, _mm_sll_epi32(v, shift));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
}

// Inside the picture each neighbour and the one right of it are read together as eight bytes, as
// the 512-bit kernel does: four samples' pairs above and below, and their weights.
struct Pairs4 {
    __m256i upper, lower;
    __m256d w00, w10, w01, w11;
};

__attribute__((target("avx2"), always_inline)) inline __m256i pairs4At(const std::uint8_t* bytes,
                                                                       __m128i index) {
    alignas(16) int i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
    std::int64_t v[4];
    for (int k = 0; k < 4; ++k)
        std::memcpy(&v[k], bytes + std::int64_t{i[k]} * 4, 8);
    return _mm256_setr_epi64x(v[0], v[1], v[2], v[3]);
}

__attribute__((target("avx2"), always_inline)) inline void fetchInsideFour(const Source& s, const Wide4& c,
                                                                           double qx0, double qy0,
                                                                           double stepX, double stepY,
                                                                           std::int64_t k, Pairs4& f) {
    const Grid4 g = grid4(c, qx0, qy0, stepX, stepY, k);
    const __m128i i00 =
        _mm_add_epi32(_mm_mullo_epi32(_mm_sub_epi32(c.lastMemoryRow, g.iy), c.rowPixels), g.ix);
    f.upper = pairs4At(s.bits, i00);
    f.lower = pairs4At(s.bits, _mm_sub_epi32(i00, c.rowPixels)); // the row below on the screen
    const __m256d gx1 = _mm256_sub_pd(c.whole, g.fx), gy1 = _mm256_sub_pd(c.whole, g.fy);
    f.w00 = _mm256_mul_pd(gx1, gy1);
    f.w10 = _mm256_mul_pd(g.fx, gy1);
    f.w01 = _mm256_mul_pd(gx1, g.fy);
    f.w11 = _mm256_mul_pd(g.fx, g.fy);
}

// Byte b of each 64-bit lane as a double: the byte is put under the exponent of 2^52, which is
// then taken away again (exactly).
template <int b> __attribute__((target("avx2"), always_inline)) inline __m256d channel4(__m256i pairs) {
    const __m256i pick = _mm256_set_epi64x(static_cast<std::int64_t>(0x8080808080808008ull + b),
                                           static_cast<std::int64_t>(0x8080808080808000ull + b),
                                           static_cast<std::int64_t>(0x8080808080808008ull + b),
                                           static_cast<std::int64_t>(0x8080808080808000ull + b));
    const __m256i twoTo52 = _mm256_set1_epi64x(0x4330000000000000ll);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_shuffle_epi8(pairs, pick), twoTo52)),
                         _mm256_castsi256_pd(twoTo52));
}

template <int c>
__attribute__((target("avx2"), always_inline)) inline __m128i insideChannel4(const Pairs4& f) {
    __m256d sum = _mm256_mul_pd(f.w00, channel4<c>(f.upper));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(f.w10, channel4<4 + c>(f.upper)));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(f.w01, channel4<c>(f.lower)));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(f.w11, channel4<4 + c>(f.lower)));
    return _mm256_cvttpd_epi32(
        _mm256_min_pd(_mm256_add_pd(sum, _mm256_set1_pd(1e-9)), _mm256_set1_pd(255.0)));
}

__attribute__((target("avx2"), always_inline)) inline void finishInsideFour(const Pairs4& f,
                                                                            std::uint8_t* out) {
    const __m128i packed = _mm_or_si128(
        _mm_or_si128(insideChannel4<0>(f), _mm_slli_epi32(insideChannel4<1>(f), 8)),
        _mm_or_si128(_mm_slli_epi32(insideChannel4<2>(f), 16), _mm_slli_epi32(insideChannel4<3>(f), 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
}

__attribute__((target("avx2"))) Wide4 wide4(const Source& s) {
    return Wide4{_mm_set1_epi32(static_cast<int>(s.rows - 1)),
                 _mm_set1_epi32(static_cast<int>(s.stride / 4)),
                 _mm_set1_epi32(1),
                 _mm_set1_epi32(static_cast<int>(s.left)),
                 _mm_set1_epi32(static_cast<int>(s.top)),
                 _mm_set1_epi32(static_cast<int>(s.left + s.width - 1)),
                 _mm_set1_epi32(static_cast<int>(s.top + s.height - 1)),
                 _mm256_set1_pd(0.5),
                 _mm256_set1_pd(1.0),
                 _mm256_setr_pd(0, 1, 2, 3)};
}

// The smooth kernel four steps at a time with the edge tests, the last few steps by the baseline.
__attribute__((target("avx2"))) void smoothAvx2Edges(const Source& s, double qx0, double qy0, double stepX,
                                                     double stepY, std::int64_t first, std::int64_t end,
                                                     std::uint8_t* out) {
    const Wide4 c = wide4(s);
    Fetched4 f;
    std::int64_t k = first;
    for (; k + 4 <= end; k += 4) {
        fetchFour(s, c, qx0, qy0, stepX, stepY, k, f);
        finishFour(f, out + k * 4);
    }
    smoothBaseline(s, qx0, qy0, stepX, stepY, k, end, out);
}

// The same where the samples lie inside the picture without the edge tests, and with the next four
// samples' pixels read while this four's channels are worked out.
__attribute__((target("avx2"))) void smoothAvx2(const Source& s, double qx0, double qy0, double stepX,
                                                double stepY, std::int64_t first, std::int64_t end,
                                                std::uint8_t* out) {
    const Wide4 c = wide4(s);
    const auto [insideFirst, insideEnd] = insideGroups(s, qx0, qy0, stepX, stepY, first, end, 4);
    Fetched4 f;
    std::int64_t k = first;
    for (; k + 4 <= insideFirst; k += 4) {
        fetchFour(s, c, qx0, qy0, stepX, stepY, k, f);
        finishFour(f, out + k * 4);
    }
    if (k + 4 <= insideEnd) {
        Pairs4 next;
        fetchInsideFour(s, c, qx0, qy0, stepX, stepY, k, next);
        for (; k + 8 <= insideEnd; k += 4) {
            const Pairs4 now = next;
            fetchInsideFour(s, c, qx0, qy0, stepX, stepY, k + 4, next);
            finishInsideFour(now, out + k * 4);
        }
        finishInsideFour(next, out + k * 4);
        k += 4;
    }
    smoothAvx2Edges(s, qx0, qy0, stepX, stepY, k, end, out);
}

// The same with eight pixels to a register where the processor has the 512-bit units. Each
// neighbour and the one right of it are read together as eight bytes, with plain loads (a gather is
// slow on many processors); the right one has weight 0 where the sample is held at the right edge,
// so reading it changes nothing, and a step whose first neighbour is the last pixel of the memory
// takes the baseline. The conversions take an all-set mask (their plain forms start from an
// undefined register, which the compiler warns about).
constexpr __mmask8 AllEight = 0xFF;

__attribute__((target("avx2,avx512f,avx512bw,avx512dq"), always_inline)) inline __m512d
zeroWhere(__m256i held, __m512d v) {
    return _mm512_castsi512_pd(_mm512_maskz_andnot_epi64(
        AllEight, _mm512_maskz_cvtepi32_epi64(AllEight, held), _mm512_castpd_si512(v)));
}

__attribute__((target("avx2,avx512f,avx512bw,avx512dq"), always_inline)) inline __m256i truncated(__m512d v) {
    return _mm512_maskz_cvttpd_epi32(AllEight, v);
}

// Eight pixel pairs: the eight bytes from each of the eight indexes.
__attribute__((target("avx2,avx512f,avx512bw,avx512dq"), always_inline)) inline __m512i
pairsAt(const std::uint8_t* bytes, __m256i index) {
    alignas(32) int i[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), index);
    std::int64_t v[8];
    for (int k = 0; k < 8; ++k)
        std::memcpy(&v[k], bytes + std::int64_t{i[k]} * 4, 8);
    return _mm512_setr_epi64(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

// Byte b of each 64-bit lane as a double: the neighbour's channel b, or the channel b − 4 of the
// one right of it.
template <int b>
__attribute__((target("avx2,avx512f,avx512bw,avx512dq"), always_inline)) inline __m512d
channel8(__m512i pairs) {
    // Within each 128-bit lane the second 64-bit lane's bytes are 8 further on; the others read 0.
    const __m512i pick = _mm512_set4_epi64(static_cast<std::int64_t>(0x8080808080808008ull + b),
                                           static_cast<std::int64_t>(0x8080808080808000ull + b),
                                           static_cast<std::int64_t>(0x8080808080808008ull + b),
                                           static_cast<std::int64_t>(0x8080808080808000ull + b));
    return _mm512_maskz_cvtepi64_pd(AllEight, _mm512_shuffle_epi8(pairs, pick));
}

struct Weights8 {
    __m512d w00, w10, w01, w11;
};

// Channel c of eight smooth samples from their pixel pairs above and below: the sum of the four
// products in the order 00, 10, 01, 11, a hair added, and truncated. Four weights that sum to one
// times values of at most 255 stay below 256 with the hair, so holding the sum at 255 first, as
// the plain step does, changes nothing here.
template <int c>
__attribute__((target("avx2,avx512f,avx512bw,avx512dq"), always_inline)) inline __m256i
smoothChannel8(__m512i upper, __m512i lower, const Weights8& w) {
    __m512d v = _mm512_mul_pd(w.w00, channel8<c>(upper));
    v = _mm512_add_pd(v, _mm512_mul_pd(w.w10, channel8<4 + c>(upper)));
    v = _mm512_add_pd(v, _mm512_mul_pd(w.w01, channel8<c>(lower)));
    v = _mm512_add_pd(v, _mm512_mul_pd(w.w11, channel8<4 + c>(lower)));
    return truncated(_mm512_add_pd(v, _mm512_set1_pd(1e-9)));
}

// What the 512-bit kernel keeps in registers for a row.
struct Wide8 {
    __m256i lastMemoryRow, rowPixels, one, left, top, lastColumn, lastRow, lastPair;
    __m512d half, whole, steps;
};

// Eight smooth samples read: their pixel pairs above and below, and their weights.
struct Fetched8 {
    __m512i upper, lower;
    Weights8 w;
};

// The pixel pairs and weights of the eight smooth samples from step k on. Inside (every sample at
// least a step away from the rectangle's edges, where none is held) the steps that hold samples at
// the edges are left out. False when a sample's first neighbour is the last pixel of the memory:
// those eight take the baseline.
template <bool Inside>
__attribute__((target("avx2,avx512f,avx512bw,avx512dq"), always_inline)) inline bool
fetchEight(const Source& s, const Wide8& c, double qx0, double qy0, double stepX, double stepY,
           std::int64_t k, Fetched8& f) {
    const __m512d ks = _mm512_add_pd(_mm512_set1_pd(static_cast<double>(k)), c.steps);
    const __m512d gx =
        _mm512_sub_pd(_mm512_add_pd(_mm512_set1_pd(qx0), _mm512_mul_pd(ks, _mm512_set1_pd(stepX))), c.half);
    const __m512d gy =
        _mm512_sub_pd(_mm512_add_pd(_mm512_set1_pd(qy0), _mm512_mul_pd(ks, _mm512_set1_pd(stepY))), c.half);
    __m256i ix = _mm256_sub_epi32(truncated(_mm512_add_pd(gx, c.whole)), c.one);
    __m256i iy = _mm256_sub_epi32(truncated(_mm512_add_pd(gy, c.whole)), c.one);
    __m512d fx = _mm512_sub_pd(gx, _mm512_maskz_cvtepi32_pd(AllEight, ix));
    __m512d fy = _mm512_sub_pd(gy, _mm512_maskz_cvtepi32_pd(AllEight, iy));
    __m256i down = c.rowPixels; // to the row below on the screen
    if constexpr (!Inside) {
        const __m256i heldX = _mm256_or_si256(_mm256_cmpgt_epi32(c.left, ix),
                                              _mm256_cmpgt_epi32(ix, _mm256_sub_epi32(c.lastColumn, c.one)));
        const __m256i heldY = _mm256_or_si256(_mm256_cmpgt_epi32(c.top, iy),
                                              _mm256_cmpgt_epi32(iy, _mm256_sub_epi32(c.lastRow, c.one)));
        fx = zeroWhere(heldX, fx);
        fy = zeroWhere(heldY, fy);
        ix = _mm256_min_epi32(_mm256_max_epi32(ix, c.left), c.lastColumn);
        iy = _mm256_min_epi32(_mm256_max_epi32(iy, c.top), c.lastRow);
        down = _mm256_andnot_si256(heldY, c.rowPixels);
    }
    const __m256i i00 =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(c.lastMemoryRow, iy), c.rowPixels), ix);
    if constexpr (!Inside) {
        if (!_mm256_testz_si256(_mm256_cmpgt_epi32(i00, c.lastPair), _mm256_cmpgt_epi32(i00, c.lastPair)))
            return false;
    }
    const __m256i i01 = _mm256_sub_epi32(i00, down);
    f.upper = pairsAt(s.bits, i00);
    f.lower = pairsAt(s.bits, i01);
    const __m512d gx1 = _mm512_sub_pd(c.whole, fx), gy1 = _mm512_sub_pd(c.whole, fy);
    f.w = Weights8{_mm512_mul_pd(gx1, gy1), _mm512_mul_pd(fx, gy1), _mm512_mul_pd(gx1, fy),
                   _mm512_mul_pd(fx, fy)};
    return true;
}

// The eight samples' channels, packed into their pixels at out.
__attribute__((target("avx2,avx512f,avx512bw,avx512dq"), always_inline)) inline void
finishEight(const Fetched8& f, std::uint8_t* out) {
    const __m256i packed =
        _mm256_or_si256(_mm256_or_si256(smoothChannel8<0>(f.upper, f.lower, f.w),
                                        _mm256_slli_epi32(smoothChannel8<1>(f.upper, f.lower, f.w), 8)),
                        _mm256_or_si256(_mm256_slli_epi32(smoothChannel8<2>(f.upper, f.lower, f.w), 16),
                                        _mm256_slli_epi32(smoothChannel8<3>(f.upper, f.lower, f.w), 24)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
}

// Eight smooth samples from step k on into out, held at the rectangle's edges.
__attribute__((target("avx2,avx512f,avx512bw,avx512dq"), always_inline)) inline void
smoothEight(const Source& s, const Wide8& c, double qx0, double qy0, double stepX, double stepY,
            std::int64_t k, std::uint8_t* out) {
    Fetched8 f;
    if (!fetchEight<false>(s, c, qx0, qy0, stepX, stepY, k, f)) {
        smoothBaseline(s, qx0, qy0, stepX, stepY, k, k + 8, out);
        return;
    }
    finishEight(f, out + k * 4);
}

__attribute__((target("avx2,avx512f,avx512bw,avx512dq"))) void
smoothAvx512(const Source& s, double qx0, double qy0, double stepX, double stepY, std::int64_t first,
             std::int64_t end, std::uint8_t* out) {
    const Wide8 c{_mm256_set1_epi32(static_cast<int>(s.rows - 1)),
                  _mm256_set1_epi32(static_cast<int>(s.stride / 4)),
                  _mm256_set1_epi32(1),
                  _mm256_set1_epi32(static_cast<int>(s.left)),
                  _mm256_set1_epi32(static_cast<int>(s.top)),
                  _mm256_set1_epi32(static_cast<int>(s.left + s.width - 1)),
                  _mm256_set1_epi32(static_cast<int>(s.top + s.height - 1)),
                  _mm256_set1_epi32(static_cast<int>(s.rows * (s.stride / 4) - 2)),
                  _mm512_set1_pd(0.5),
                  _mm512_set1_pd(1.0),
                  _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7)};
    const auto [insideFirst, insideEnd] = insideGroups(s, qx0, qy0, stepX, stepY, first, end, 8);
    std::int64_t k = first;
    for (; k + 8 <= insideFirst; k += 8)
        smoothEight(s, c, qx0, qy0, stepX, stepY, k, out);
    // Inside, the pixels of the next eight are read while this eight's channels are worked out.
    if (k + 8 <= insideEnd) {
        Fetched8 next;
        fetchEight<true>(s, c, qx0, qy0, stepX, stepY, k, next);
        for (; k + 16 <= insideEnd; k += 8) {
            const Fetched8 now = next;
            fetchEight<true>(s, c, qx0, qy0, stepX, stepY, k + 8, next);
            finishEight(now, out + k * 4);
        }
        finishEight(next, out + k * 4);
        k += 8;
    }
    for (; k + 8 <= end; k += 8)
        smoothEight(s, c, qx0, qy0, stepX, stepY, k, out);
    smoothAvx2Edges(s, qx0, qy0, stepX, stepY, k, end, out);
}

bool hasAvx512() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
    return yes && blendrow::vectorsAllowed(512);
}

bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes && blendrow::vectorsAllowed(256);
}
#endif

} // namespace

void setWidestVectors(unsigned bits) {
    blendrow::setWidestVectors(bits);
}

Span nearest(const Source& s, double qx0, double qy0, double stepX, double stepY, std::int64_t count,
             std::uint8_t* out) {
    const Span span = exactSpan(s, qx0, qy0, stepX, stepY, insideSpan(s, qx0, qy0, stepX, stepY, count));
#if defined(JGB_TURN_AVX2)
    if (hasAvx2() && indexable(s)) {
        nearestAvx2(s, qx0, qy0, stepX, stepY, span.first, span.end, out);
        return span;
    }
#endif
    nearestBaseline(s, qx0, qy0, stepX, stepY, span.first, span.end, out);
    return span;
}

Span smooth(const Source& s, double qx0, double qy0, double stepX, double stepY, std::int64_t count,
            std::uint8_t* out) {
    const Span span = exactSpan(s, qx0, qy0, stepX, stepY, insideSpan(s, qx0, qy0, stepX, stepY, count));
#if defined(JGB_TURN_AVX2)
    if (hasAvx512() && indexable(s)) {
        smoothAvx512(s, qx0, qy0, stepX, stepY, span.first, span.end, out);
        return span;
    }
    if (hasAvx2() && indexable(s)) {
        smoothAvx2(s, qx0, qy0, stepX, stepY, span.first, span.end, out);
        return span;
    }
#endif
    smoothBaseline(s, qx0, qy0, stepX, stepY, span.first, span.end, out);
    return span;
}

} // namespace image::turnrows
