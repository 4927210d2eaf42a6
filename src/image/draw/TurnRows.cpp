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

// The baseline steps from within the wide kernels, the upper halves of the vector registers cleared
// first: the compiler leaves them in use on such a call, and every baseline instruction (in that code
// and in any other until the next clearing) would wait on them. A function of its own, so that
// nothing of the caller's fills them again.
__attribute__((target("avx"), noinline)) void smoothFromWide(const Source& s, double qx0, double qy0,
                                                             double stepX, double stepY, std::int64_t first,
                                                             std::int64_t end, std::uint8_t* out) {
    _mm256_zeroupper();
    smoothBaseline(s, qx0, qy0, stepX, stepY, first, end, out);
}

__attribute__((target("avx"), noinline)) void nearestFromWide(const Source& s, double qx0, double qy0,
                                                              double stepX, double stepY, std::int64_t first,
                                                              std::int64_t end, std::uint8_t* out) {
    _mm256_zeroupper();
    nearestBaseline(s, qx0, qy0, stepX, stepY, first, end, out);
}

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
    nearestFromWide(s, qx0, qy0, stepX, stepY, k, end, out);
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

// The steps of `inside` within [first, end): what insideCentres finds for that piece of the row.
Span within(Span inside, std::int64_t first, std::int64_t end) {
    const std::int64_t a = std::max(first, inside.first), b = std::min(end, inside.end);
    return b > a ? Span{a, b} : Span{first, first};
}

// The quick sums. Inside the rectangle's centres (no sample held at an edge) each channel is first
// worked out in floats, across and then down,
//     top = a + fx (b − a),  bottom = c + fx (d − c),  A = top + fy (bottom − top),
// with a, b the neighbours above, c, d those below and fx, fy the fractions' top 24 bits as floats.
// The byte is ⌊T⌋ for the double sum T with its 1e−9, and |A − T| < 1e−4: the fixed positions (below)
// find the sample within 9e−6 of the mix at the baseline's position, a fraction's 24 bits move a row
// or the column by at most 2^−24 × 255, each of the seven float products, sums and differences (all
// below 256) by at most 2^−17, and the double sum lies within 1e−9 + 1e−12 of the bilinear mix of
// the exact fractions. So where A − E and A + E (E = 2^−13, their own rounding below 2^−17) truncate
// to one integer, that integer is the byte (T ≥ 0, so truncating is the floor; in channel 2, worked
// out 2^16 times as large, A − E below 0 reads as a doubt). Where they do not and the four
// neighbours' channel is one value v, the byte is v (the double weights sum to 1 within 1e−15, so T
// lies in (v, v + 2e−9)); elsewhere the steps are worked out in doubles, about one in a thousand on
// turned pictures. A row whose start and steps are multiples of 2^−7 (below 2^20 and 2^10, as for
// quarter turns at scales 1 and 2) has every fraction a multiple of 2^−7: then the floats and the
// doubles are exact, T = A + 1e−9 with A a multiple of 2^−14, and the byte is ⌊A⌋.
constexpr float QuickMargin = 1.0f / 8192;

bool exactRow(double qx0, double qy0, double stepX, double stepY) {
    const auto multiple = [](double v, double most) {
        return std::abs(v) < most && v * 128 == std::nearbyint(v * 128);
    };
    return multiple(qx0, 0x1p20) && multiple(qy0, 0x1p20) && multiple(stepX, 0x1p10) &&
           multiple(stepY, 0x1p10);
}

// Four quick sums read: the neighbours' pixels and the fractions as floats.
struct Quick4 {
    __m128i p00, p10, p01, p11;
    __m128 fx, fy;
};

// Channel c of four quick sums in its place in the pixel, as quickChannel8 below.
template <int c, bool Exact> inline void quickChannel4(const Quick4& q, __m128i& low, __m128i& high) {
    const __m128i mask = _mm_set1_epi32(0xFF << (8 * c));
    const auto bits = [&](__m128i p) { return c == 3 ? _mm_srli_epi32(p, 24) : _mm_and_si128(p, mask); };
    const auto place = [&](__m128i v) {
        return c == 0 ? v : c == 3 ? _mm_slli_epi32(v, 24) : _mm_and_si128(v, mask);
    };
    const __m128i a = bits(q.p00), b = bits(q.p10), v01 = bits(q.p01), v11 = bits(q.p11);
    const __m128 top = _mm_add_ps(_mm_cvtepi32_ps(a), _mm_mul_ps(q.fx, _mm_cvtepi32_ps(_mm_sub_epi32(b, a))));
    const __m128 bottom =
        _mm_add_ps(_mm_cvtepi32_ps(v01), _mm_mul_ps(q.fx, _mm_cvtepi32_ps(_mm_sub_epi32(v11, v01))));
    const __m128 mix = _mm_add_ps(top, _mm_mul_ps(q.fy, _mm_sub_ps(bottom, top)));
    if constexpr (Exact) {
        low = place(_mm_cvttps_epi32(mix));
    } else {
        const __m128 margin = _mm_set1_ps(QuickMargin * static_cast<float>(c == 1   ? 256
                                                                           : c == 2 ? 65536
                                                                                    : 1));
        low = place(_mm_cvttps_epi32(_mm_sub_ps(mix, margin)));
        high = place(_mm_cvttps_epi32(_mm_add_ps(mix, margin)));
    }
}

// Where the quick sums lie: the centres' grid positions of neighbouring steps in 32.32 fixed point,
// two (or four) to a register, moved a group of steps at a time. Where fixedPositions allows, started
// from the doubles of at() at most FixedRun steps before, each lies within (FixedRun + 10) × 2^−33 of
// the baseline's (the start and the step rounded to 2^−33, and the doubles' own rounding below 2^−33
// at each of their three steps, at this and at the first position), which moves a mix by at most
// 255 × 2 × 1.7e−8 < 9e−6 (see above). Where the start and steps are multiples of 2^−7, so is every
// position, exactly. Inside the rectangle's centres the positions are positive, so the whole part of
// each is its cell.
constexpr std::int64_t FixedRun = 128;

// Whether the fixed positions may be taken: the picture and the row's start within 2^19 pixels of the
// memory's corner and the steps below 2^19, so that each double of at() (its product, its sum and
// the grid position) lies below 2^20.
bool fixedPositions(const Source& s, const SmoothRow& row, double stepX, double stepY) {
    constexpr double most = 0x1p19;
    return static_cast<double>(s.left + s.width) <= most && static_cast<double>(s.top + s.height) <= most &&
           std::abs(row.qx0) < most && std::abs(row.qy0) < most && std::abs(stepX) < most &&
           std::abs(stepY) < most;
}

// The fixed positions of four neighbouring steps: those of the first two, and the move to the next
// two (in as few registers as may be).
struct FixedFour {
    __m128i x, y, moveX, moveY;
};

inline std::int64_t toFixed(double v) {
    return _mm_cvtsd_si64(_mm_set_sd(v * 0x1p32)); // to the nearest
}

// The fixed position of step k and the fixed steps.
struct FixedStart {
    std::int64_t x, y, sx, sy;
};

inline FixedStart fixedStart(double qx0, double qy0, double stepX, double stepY, std::int64_t k) {
    return FixedStart{toFixed(at(qx0, stepX, k) - 0.5), toFixed(at(qy0, stepY, k) - 0.5), toFixed(stepX),
                      toFixed(stepY)};
}

inline FixedFour fixedFour(double qx0, double qy0, double stepX, double stepY, std::int64_t k) {
    const auto [x, y, sx, sy] = fixedStart(qx0, qy0, stepX, stepY, k);
    return FixedFour{_mm_set_epi64x(x + sx, x), _mm_set_epi64x(y + sy, y), _mm_set1_epi64x(2 * sx),
                     _mm_set1_epi64x(2 * sy)};
}

inline void moveFour(FixedFour& f) {
    f.x = _mm_add_epi64(f.x, _mm_add_epi64(f.moveX, f.moveX));
    f.y = _mm_add_epi64(f.y, _mm_add_epi64(f.moveY, f.moveY));
}

// What the plain kernel keeps for a row: the source's memory, out of the way of the stores, and the
// address one memory row before it, from which a pixel's index finds the pixel below it on the screen
// in one step (an address, not a pointer: it may lie before the memory).
struct Plain4 {
    const std::uint8_t* bits;
    std::uintptr_t below;
    __m128i lastMemoryRow, rowPixels;
};

inline Plain4 plain4(const Source& s) {
    return Plain4{s.bits, reinterpret_cast<std::uintptr_t>(s.bits) - static_cast<std::uintptr_t>(s.stride),
                  _mm_set1_epi64x(s.rows - 1), _mm_set1_epi64x(s.stride / 4)};
}

// Four quick sums at the positions f by the units every x86-64 processor has (see above), in place
// of the baseline's doubles inside the picture, into out; false (nothing written) where a byte is in
// doubt.
template <bool Exact>
__attribute__((always_inline)) inline bool quickFour(const Plain4& s, const FixedFour& f, std::uint8_t* out) {
    // Each first neighbour's index from the first pixel of the memory: its memory row (bottom-up)
    // times the row's pixels, plus its column.
    const auto index = [&](__m128i x, __m128i y) {
        const __m128i memoryRow = _mm_sub_epi64(s.lastMemoryRow, _mm_srli_epi64(y, 32));
        return _mm_add_epi64(_mm_mul_epu32(memoryRow, s.rowPixels), _mm_srli_epi64(x, 32));
    };
    alignas(16) std::int64_t first[4];
    const __m128i x23 = _mm_add_epi64(f.x, f.moveX), y23 = _mm_add_epi64(f.y, f.moveY);
    _mm_store_si128(reinterpret_cast<__m128i*>(first), index(f.x, f.y));
    _mm_store_si128(reinterpret_cast<__m128i*>(first + 2), index(x23, y23));
    // The fractions' top 24 bits, as floats.
    const auto fraction = [](__m128i a, __m128i b) {
        const __m128i low = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
        return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(low, 8)), _mm_set1_ps(0x1p-24f));
    };
    const auto pair = [&](int j) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.bits + first[j] * 4));
    };
    const auto pairBelow = [&](int j) {
        return _mm_loadl_epi64(
            reinterpret_cast<const __m128i*>(s.below + static_cast<std::uintptr_t>(first[j]) * 4));
    };
    const auto split = [](__m128i q0, __m128i q1, __m128i q2, __m128i q3, __m128i& left, __m128i& right) {
        const __m128 a = _mm_castsi128_ps(_mm_unpacklo_epi64(q0, q1));
        const __m128 b = _mm_castsi128_ps(_mm_unpacklo_epi64(q2, q3));
        left = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        right = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    };
    Quick4 q;
    q.fx = fraction(f.x, x23);
    q.fy = fraction(f.y, y23);
    split(pair(0), pair(1), pair(2), pair(3), q.p00, q.p10);
    split(pairBelow(0), pairBelow(1), pairBelow(2), pairBelow(3), q.p01, q.p11);
    const __m128i zero = _mm_setzero_si128();
    __m128i l0, l1, l2, l3, h0 = zero, h1 = zero, h2 = zero, h3 = zero;
    quickChannel4<0, Exact>(q, l0, h0);
    quickChannel4<1, Exact>(q, l1, h1);
    quickChannel4<2, Exact>(q, l2, h2);
    quickChannel4<3, Exact>(q, l3, h3);
    __m128i packed = _mm_or_si128(_mm_or_si128(l0, l1), _mm_or_si128(l2, l3));
    const __m128i packedHigh = _mm_or_si128(_mm_or_si128(h0, h1), _mm_or_si128(h2, h3));
    const __m128i p00 = q.p00, p10 = q.p10, p01 = q.p01, p11 = q.p11;
    if (!Exact) {
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(p00, p10),
                                           _mm_and_si128(_mm_cmpeq_epi8(p00, p01), _mm_cmpeq_epi8(p00, p11)));
        const __m128i doubt = _mm_andnot_si128(same, _mm_xor_si128(packed, packedHigh));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(doubt, _mm_setzero_si128())) != 0xFFFF)
            return false;
        packed = _mm_or_si128(_mm_and_si128(same, p00), _mm_andnot_si128(same, packed));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
    return true;
}

// The quick sums of the groups of four from step `from` on, the last one from step `last` (which may
// overlap the one before), the steps whose bytes they leave in doubt in doubles.
template <bool Exact>
void quickRunPlain(const Source& s, double qx0, double qy0, double stepX, double stepY, std::int64_t from,
                   std::int64_t last, std::uint8_t* out) {
    const Plain4 c = plain4(s);
    for (std::int64_t run = from;; run += FixedRun) {
        const std::int64_t runLast = std::min(run + FixedRun - 4, last);
        FixedFour f = fixedFour(qx0, qy0, stepX, stepY, run);
        for (std::int64_t k = run;; k += 4) {
            if (k > runLast) { // the last group, overlapping the one before
                k = runLast;
                f = fixedFour(qx0, qy0, stepX, stepY, k);
            }
            if (!quickFour<Exact>(c, f, out + k * 4))
                smoothBaseline(s, qx0, qy0, stepX, stepY, k, k + 4, out);
            if (k == runLast)
                break;
            moveFour(f);
        }
        if (runLast == last)
            return;
    }
}

// The plain smooth kernel: the baseline at the edges, the quick sums inside.
void smoothPlain(const Source& s, const SmoothRow& row, double stepX, double stepY, std::int64_t first,
                 std::int64_t end, std::uint8_t* out) {
    const double qx0 = row.qx0, qy0 = row.qy0;
    const Span inside = within(row.inside, first, end);
    if (inside.end - inside.first < 4 || !fixedPositions(s, row, stepX, stepY)) {
        smoothBaseline(s, qx0, qy0, stepX, stepY, first, end, out);
        return;
    }
    if (row.exact)
        quickRunPlain<true>(s, qx0, qy0, stepX, stepY, inside.first, inside.end - 4, out);
    else
        quickRunPlain<false>(s, qx0, qy0, stepX, stepY, inside.first, inside.end - 4, out);
    smoothBaseline(s, qx0, qy0, stepX, stepY, first, inside.first, out);
    smoothBaseline(s, qx0, qy0, stepX, stepY, inside.end, end, out);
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

// Inside the picture each neighbour and the one right of it are read together as eight bytes: four
// samples' pairs above and below, and their weights.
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

// The quick sums (see above) eight steps at a time: the neighbours' pixels
// and the fractions as floats, in the order of the steps 0, 1, 4, 5, 2, 3, 6, 7.
struct Quick8 {
    __m256i p00, p10, p01, p11;
    __m256 fx, fy;
};

// The fixed positions (see FixedFour) of eight neighbouring steps: those of the first four, and the
// move to the next four (held in as few registers as may be).
struct FixedEight {
    __m256i x, y, moveX, moveY;
};

__attribute__((target("avx2"), always_inline)) inline FixedEight
fixedEight(double qx0, double qy0, double stepX, double stepY, std::int64_t k) {
    const auto [x, y, sx, sy] = fixedStart(qx0, qy0, stepX, stepY, k);
    return FixedEight{_mm256_setr_epi64x(x, x + sx, x + 2 * sx, x + 3 * sx),
                      _mm256_setr_epi64x(y, y + sy, y + 2 * sy, y + 3 * sy), _mm256_set1_epi64x(4 * sx),
                      _mm256_set1_epi64x(4 * sy)};
}

__attribute__((target("avx2"), always_inline)) inline void moveEight(FixedEight& f) {
    f.x = _mm256_add_epi64(f.x, _mm256_add_epi64(f.moveX, f.moveX));
    f.y = _mm256_add_epi64(f.y, _mm256_add_epi64(f.moveY, f.moveY));
}

// What the 256-bit quick sums keep for a row: the source's memory, out of the way of the stores.
struct Quick8Source {
    const std::uint8_t* bits;
    std::int64_t stride;
    __m256i lastMemoryRow, rowPixels;
};

// The eight bytes at each of four places, `offset` bytes on.
__attribute__((target("avx2"), always_inline)) inline __m256i
pairsOf4(const std::uint8_t* p0, const std::uint8_t* p1, const std::uint8_t* p2, const std::uint8_t* p3,
         std::int64_t offset) {
    const auto eight = [offset](const std::uint8_t* p) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + offset));
    };
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(eight(p0), eight(p1))),
                                   _mm_unpacklo_epi64(eight(p2), eight(p3)), 1);
}

// Each first neighbour's index from the first pixel of the memory, for four positions.
__attribute__((target("avx2"), always_inline)) inline __m256i firstIndex4(const Quick8Source& s, __m256i x,
                                                                          __m256i y) {
    const __m256i memoryRow = _mm256_sub_epi64(s.lastMemoryRow, _mm256_srli_epi64(y, 32));
    return _mm256_add_epi64(_mm256_mul_epu32(memoryRow, s.rowPixels), _mm256_srli_epi64(x, 32));
}

// The fractions' top 24 bits of eight positions as floats, in the order of the steps of Quick8.
__attribute__((target("avx2"), always_inline)) inline __m256 fractions8(__m256i first, __m256i second) {
    const __m256i low = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(first), _mm256_castsi256_ps(second), _MM_SHUFFLE(2, 0, 2, 0)));
    return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(low, 8)), _mm256_set1_ps(0x1p-24f));
}

// The neighbours' pixels and the fractions of eight quick sums at the positions f, as the plain
// kernel finds them.
__attribute__((target("avx2,fma"), always_inline)) inline void
fetchQuickEight(const Quick8Source& s, const FixedEight& f, Quick8& q) {
    alignas(32) std::int64_t first[8];
    const __m256i x1 = _mm256_add_epi64(f.x, f.moveX), y1 = _mm256_add_epi64(f.y, f.moveY);
    _mm256_store_si256(reinterpret_cast<__m256i*>(first), firstIndex4(s, f.x, f.y));
    _mm256_store_si256(reinterpret_cast<__m256i*>(first + 4), firstIndex4(s, x1, y1));
    // Each pair holds a neighbour and the one right of it; the lower pairs are the row below on the screen.
    const std::uint8_t* p[8];
    for (int j = 0; j < 8; ++j)
        p[j] = s.bits + first[j] * 4;
    const std::int64_t up = 0, down = -s.stride;
    const __m256 u0 = _mm256_castsi256_ps(pairsOf4(p[0], p[1], p[2], p[3], up));
    const __m256 u1 = _mm256_castsi256_ps(pairsOf4(p[4], p[5], p[6], p[7], up));
    const __m256 l0 = _mm256_castsi256_ps(pairsOf4(p[0], p[1], p[2], p[3], down));
    const __m256 l1 = _mm256_castsi256_ps(pairsOf4(p[4], p[5], p[6], p[7], down));
    q.p00 = _mm256_castps_si256(_mm256_shuffle_ps(u0, u1, _MM_SHUFFLE(2, 0, 2, 0)));
    q.p10 = _mm256_castps_si256(_mm256_shuffle_ps(u0, u1, _MM_SHUFFLE(3, 1, 3, 1)));
    q.p01 = _mm256_castps_si256(_mm256_shuffle_ps(l0, l1, _MM_SHUFFLE(2, 0, 2, 0)));
    q.p11 = _mm256_castps_si256(_mm256_shuffle_ps(l0, l1, _MM_SHUFFLE(3, 1, 3, 1)));
    q.fx = fractions8(f.x, x1);
    q.fy = fractions8(f.y, y1);
}

// Channel c of eight quick sums, in its place in the pixel: the byte by ⌊A⌋ (Exact) or by ⌊A − E⌋ with
// ⌊A + E⌋ beside it. Channels 1 and 2 are worked out 2^8c times as large, which changes no rounding.
template <int c> __attribute__((target("avx2,fma"), always_inline)) inline __m256i channelBits8(__m256i p) {
    if constexpr (c == 3)
        return _mm256_srli_epi32(p, 24);
    else
        return _mm256_and_si256(p, _mm256_set1_epi32(0xFF << (8 * c)));
}

template <int c> __attribute__((target("avx2,fma"), always_inline)) inline __m256i placeChannel8(__m256i v) {
    if constexpr (c == 0)
        return v;
    else if constexpr (c == 3)
        return _mm256_slli_epi32(v, 24);
    else
        return _mm256_and_si256(v, _mm256_set1_epi32(0xFF << (8 * c)));
}

template <int c, bool Exact>
__attribute__((target("avx2,fma"), always_inline)) inline void quickChannel8(const Quick8& q, __m256i& low,
                                                                             __m256i& high) {
    const __m256i a = channelBits8<c>(q.p00), b = channelBits8<c>(q.p10), v01 = channelBits8<c>(q.p01),
                  v11 = channelBits8<c>(q.p11);
    // Fused steps round once where the plain ones round twice: the bound holds all the more.
    const __m256 top =
        _mm256_fmadd_ps(q.fx, _mm256_cvtepi32_ps(_mm256_sub_epi32(b, a)), _mm256_cvtepi32_ps(a));
    const __m256 bottom =
        _mm256_fmadd_ps(q.fx, _mm256_cvtepi32_ps(_mm256_sub_epi32(v11, v01)), _mm256_cvtepi32_ps(v01));
    const __m256 mix = _mm256_fmadd_ps(q.fy, _mm256_sub_ps(bottom, top), top);
    if constexpr (Exact) {
        low = placeChannel8<c>(_mm256_cvttps_epi32(mix));
    } else {
        const __m256 margin = _mm256_set1_ps(QuickMargin * (c == 1 ? 256.0f : c == 2 ? 65536.0f : 1.0f));
        low = placeChannel8<c>(_mm256_cvttps_epi32(_mm256_sub_ps(mix, margin)));
        high = placeChannel8<c>(_mm256_cvttps_epi32(_mm256_add_ps(mix, margin)));
    }
}

// The eight quick sums of q, read from step k on, into out; false (nothing written) where a byte is
// in doubt.
template <bool Exact>
__attribute__((target("avx2,fma"), always_inline)) inline bool
finishQuickEight(const Quick8& q, std::int64_t k, std::uint8_t* out) {
    __m256i l0, l1, l2, l3, h0, h1, h2, h3;
    quickChannel8<0, Exact>(q, l0, h0);
    quickChannel8<1, Exact>(q, l1, h1);
    quickChannel8<2, Exact>(q, l2, h2);
    quickChannel8<3, Exact>(q, l3, h3);
    __m256i packed = _mm256_or_si256(_mm256_or_si256(l0, l1), _mm256_or_si256(l2, l3));
    if constexpr (!Exact) {
        const __m256i same = _mm256_and_si256(
            _mm256_cmpeq_epi8(q.p00, q.p10),
            _mm256_and_si256(_mm256_cmpeq_epi8(q.p00, q.p01), _mm256_cmpeq_epi8(q.p00, q.p11)));
        const __m256i differ =
            _mm256_xor_si256(packed, _mm256_or_si256(_mm256_or_si256(h0, h1), _mm256_or_si256(h2, h3)));
        if (!_mm256_testc_si256(same, differ))
            return false;
        packed = _mm256_blendv_epi8(packed, q.p00, same);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k * 4),
                        _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
    return true;
}

// The steps from .. to − 1 of the row's samples `row` with the edge tests, four at a time; the last
// group ends at the row's end.
__attribute__((target("avx2"))) void smoothAvx2Groups(const Source& s, const Wide4& c, double qx0, double qy0,
                                                      double stepX, double stepY, Span row, std::int64_t from,
                                                      std::int64_t to, std::uint8_t* out) {
    if (row.end - row.first < 4) {
        smoothFromWide(s, qx0, qy0, stepX, stepY, from, to, out);
        return;
    }
    Fetched4 f;
    for (std::int64_t k = from; k < to; k += 4) {
        const std::int64_t at = std::max(row.first, std::min(k, row.end - 4));
        fetchFour(s, c, qx0, qy0, stepX, stepY, at, f);
        finishFour(f, out + at * 4);
    }
}

// The quick sums of the groups of eight from step `from` on, the last one from step `last` (which
// may overlap the one before), the steps whose bytes they leave in doubt in doubles.
template <bool Exact>
__attribute__((target("avx2,fma"))) void quickRunAvx2(const Source& s, const Wide4& c, double qx0, double qy0,
                                                      double stepX, double stepY, std::int64_t from,
                                                      std::int64_t last, std::uint8_t* out) {
    const Quick8Source source{s.bits, s.stride, _mm256_set1_epi64x(s.rows - 1),
                              _mm256_set1_epi64x(s.stride / 4)};
    for (std::int64_t run = from;; run += FixedRun) {
        const std::int64_t runLast = std::min(run + FixedRun - 8, last);
        FixedEight f = fixedEight(qx0, qy0, stepX, stepY, run);
        for (std::int64_t k = run;; k += 8) {
            if (k > runLast) { // the last group, overlapping the one before
                k = runLast;
                f = fixedEight(qx0, qy0, stepX, stepY, k);
            }
            Quick8 q;
            fetchQuickEight(source, f, q);
            if (!finishQuickEight<Exact>(q, k, out))
                for (const std::int64_t half : {k, k + 4}) {
                    Pairs4 p;
                    fetchInsideFour(s, c, qx0, qy0, stepX, stepY, half, p);
                    finishInsideFour(p, out + half * 4);
                }
            if (k == runLast)
                break;
            moveEight(f);
        }
        if (runLast == last)
            return;
    }
}

// The same with the quick sums where the samples lie inside the rectangle's centres, the steps whose
// bytes they leave in doubt in doubles. The groups of steps may overlap (a step worked out twice gets
// the same bytes), so that few steps take the edge tests and none the baseline in a row of four or
// more.
__attribute__((target("avx2,fma"))) void smoothAvx2(const Source& s, const SmoothRow& row, double stepX,
                                                    double stepY, std::int64_t first, std::int64_t end,
                                                    std::uint8_t* out) {
    const double qx0 = row.qx0, qy0 = row.qy0;
    const Wide4 c = wide4(s);
    const auto edges = [&](std::int64_t from, std::int64_t to) {
        smoothAvx2Groups(s, c, qx0, qy0, stepX, stepY, {first, end}, from, to, out);
    };
    const Span inside = within(row.inside, first, end);
    if (inside.end - inside.first < 8 || !fixedPositions(s, row, stepX, stepY)) {
        edges(first, end);
        return;
    }
    const std::int64_t last = inside.end - 8;
    if (row.exact)
        quickRunAvx2<true>(s, c, qx0, qy0, stepX, stepY, inside.first, last, out);
    else
        quickRunAvx2<false>(s, c, qx0, qy0, stepX, stepY, inside.first, last, out);
    edges(first, inside.first);
    edges(inside.end, end);
}

bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes && blendrow::vectorsAllowed(256);
}

// The smooth 256-bit kernel's quick sums also take the fused multiply-add.
bool hasAvx2Fma() {
    static const bool yes = __builtin_cpu_supports("fma");
    return yes && hasAvx2();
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

SmoothRow smoothRow(const Source& s, double qx0, double qy0, double stepX, double stepY, std::int64_t count) {
    SmoothRow row;
    row.qx0 = qx0;
    row.qy0 = qy0;
    row.span = exactSpan(s, qx0, qy0, stepX, stepY, insideSpan(s, qx0, qy0, stepX, stepY, count));
#if defined(JGB_TURN_AVX2)
    row.inside = insideCentres(s, qx0, qy0, stepX, stepY, row.span);
    row.exact = exactRow(qx0, qy0, stepX, stepY);
#endif
    return row;
}

Span smooth(const Source& s, const SmoothRow& row, double stepX, double stepY, Span steps,
            std::uint8_t* out) {
    const std::int64_t first = std::max(steps.first, row.span.first), end = std::min(steps.end, row.span.end);
    if (end <= first)
        return {};
#if defined(JGB_TURN_AVX2)
    if (hasAvx2Fma() && indexable(s))
        smoothAvx2(s, row, stepX, stepY, first, end, out);
    else if (indexable(s))
        smoothPlain(s, row, stepX, stepY, first, end, out);
    else
#endif
        smoothBaseline(s, row.qx0, row.qy0, stepX, stepY, first, end, out);
    return {first, end};
}

Span smooth(const Source& s, double qx0, double qy0, double stepX, double stepY, std::int64_t count,
            std::uint8_t* out) {
    const SmoothRow row = smoothRow(s, qx0, qy0, stepX, stepY, count);
    return smooth(s, row, stepX, stepY, row.span, out);
}

} // namespace image::turnrows
