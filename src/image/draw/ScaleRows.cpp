#include "image/draw/ScaleRows.h"

#include "image/pixels/BlendRow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace image::scalerows {

namespace {

// One source row mixed across the output columns: out[4x + k] = w0 × p0[k] + w1 × p1[k].
void mixColumnsPlain(const std::uint8_t* row, const Column* columns, std::int64_t count, double* out) {
    for (const Column& col : std::span(columns, static_cast<std::size_t>(count))) {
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
__attribute__((target("avx2"))) void mixColumnsAvx2(const std::uint8_t* row, const Column* columns,
                                                    std::int64_t count, double* out) {
    __m256d p0 = _mm256_setzero_pd(), p1 = _mm256_setzero_pd();
    std::int64_t at0 = -1, at1 = -1; // the offsets p0 and p1 hold
    for (const Column& col : std::span(columns, static_cast<std::size_t>(count))) {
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
    return yes && blendrow::vectorsAllowed(256);
}
#endif

void mixColumns(const std::uint8_t* row, const Column* columns, std::int64_t count, double* out) {
#if defined(JGB_IMAGE_AVX2)
    if (hasAvx2())
        return mixColumnsAvx2(row, columns, count, out);
#endif
    mixColumnsPlain(row, columns, count, out);
}

// One source row straight into output bytes, for an output row whose other row has weight 0 (so
// this one has weight 1) over columns of weight 0 on their second pixel (so 1 on their first):
// mixing would multiply by exactly 1 and add exactly 0, leaving each first pixel's bytes.
void copyColumns(const std::uint8_t* row, const Column* columns, std::int64_t count, std::uint8_t* out) {
    for (const Column& col : std::span(columns, static_cast<std::size_t>(count))) {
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

// ---- The integer sums, for weights in 128ths ----
//
// With w0 + w1 = 128 a mixed row holds 128 × (w0 × a0 + w1 × a1) at most 255 × 128, a 16-bit
// number; the two rows mixed, wa × A + wb × B, are at most 255 × 2^14 in 32 bits. The doubles of the
// rule are these numbers over 2^7 and 2^14 exactly (every product and sum has fewer than 53 bits),
// and their fraction is at most 1 − 2^−14, so adding 1e−9 never reaches the next whole number:
// ⌊sum + 1e−9⌋ held at 255 is the 32-bit sum shifted right by 14.

inline std::int32_t lowWeight(std::int32_t w) {
    return w & 0xFFFF;
}
inline std::int32_t highWeight(std::int32_t w) {
    return w >> 16;
}

void mixColumnsWholePlain(const std::uint8_t* row, const WholeColumn* columns, std::int64_t count,
                          std::int16_t* out) {
    for (const WholeColumn& col : std::span(columns, static_cast<std::size_t>(count))) {
        const std::uint8_t* p0 = row + col.offset0;
        const std::int32_t w0 = lowWeight(col.weights), w1 = highWeight(col.weights);
        for (int k = 0; k < 4; ++k)
            out[k] = static_cast<std::int16_t>(w0 * p0[k] + (w1 != 0 ? w1 * p0[4 + k] : 0));
        out += 4;
    }
}

void mixTwoRowsWholePlain(const std::int16_t* a, const std::int16_t* b, std::int32_t wa, std::int32_t wb,
                          std::uint8_t* out, std::int64_t pixels) {
    for (std::int64_t i = 0; i < pixels * 4; ++i)
        out[i] = static_cast<std::uint8_t>((wa * a[i] + wb * b[i]) >> 14);
}

#if defined(JGB_IMAGE_AVX2)
// The eight bytes of a pixel and the one right of it.
__attribute__((always_inline)) inline std::int64_t pairBits(const std::uint8_t* p) {
    std::int64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The columns are mixed a few at a time: the bytes of each pixel pair (ix, ix + 1), read together,
// side by side in 16-bit lanes, multiplied by (w0, w1) and summed in one step. Where w1 is 0 the
// pixel right of ix adds nothing; the last columns, whose pair would reach past the row, take the
// plain steps.
__attribute__((target("avx2"))) void mixColumnsWholeAvx2(const std::uint8_t* row, const WholeColumn* columns,
                                                         std::int64_t count, std::int64_t pairs,
                                                         std::int16_t* out) {
    const __m128i sideBySide = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i firstTwo = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
    const __m256i lastTwo = _mm256_setr_epi32(5, 5, 5, 5, 7, 7, 7, 7);
    std::int64_t x = 0;
    for (; x + 4 <= pairs; x += 4) {
        const WholeColumn* c = columns + x;
        const __m128i q01 = _mm_set_epi64x(pairBits(row + c[1].offset0), pairBits(row + c[0].offset0));
        const __m128i q23 = _mm_set_epi64x(pairBits(row + c[3].offset0), pairBits(row + c[2].offset0));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
        const __m256i lo = _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_shuffle_epi8(q01, sideBySide)),
                                             _mm256_permutevar8x32_epi32(w, firstTwo));
        const __m256i hi = _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_shuffle_epi8(q23, sideBySide)),
                                             _mm256_permutevar8x32_epi32(w, lastTwo));
        // The pack takes the 128-bit halves in turn: pixels 0, 2, 1, 3, put back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), _MM_SHUFFLE(3, 1, 2, 0)));
    }
    // The compiler leaves the upper halves of the vector registers in use on this call, and every
    // baseline instruction (here and in any other code until the next clearing) would wait on them.
    // Nothing of this function's is live after the clearing.
    _mm256_zeroupper();
    mixColumnsWholePlain(row, columns + x, count - x, out + x * 4);
}

// The 512-bit steps take all-set masks: their plain forms start from an undefined register, which
// the compiler warns about.
constexpr __mmask8 All8 = 0xFF;
constexpr __mmask16 All16 = 0xFFFF;
constexpr __mmask32 All32 = 0xFFFFFFFF;

__attribute__((target("avx2,avx512f,avx512bw"))) void
mixColumnsWholeAvx512(const std::uint8_t* row, const WholeColumn* columns, std::int64_t count,
                      std::int64_t pairs, std::int16_t* out) {
    const __m512i sideBySide = _mm512_maskz_broadcast_i32x4(
        All16, _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
    const __m512i firstFour = _mm512_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3, 5, 5, 5, 5, 7, 7, 7, 7);
    const __m512i lastFour = _mm512_setr_epi32(9, 9, 9, 9, 11, 11, 11, 11, 13, 13, 13, 13, 15, 15, 15, 15);
    std::int64_t x = 0;
    for (; x + 8 <= pairs; x += 8) {
        const WholeColumn* c = columns + x;
        const __m512i q =
            _mm512_shuffle_epi8(_mm512_setr_epi64(pairBits(row + c[0].offset0), pairBits(row + c[1].offset0),
                                                  pairBits(row + c[2].offset0), pairBits(row + c[3].offset0),
                                                  pairBits(row + c[4].offset0), pairBits(row + c[5].offset0),
                                                  pairBits(row + c[6].offset0), pairBits(row + c[7].offset0)),
                                sideBySide);
        const __m512i w = _mm512_loadu_si512(c);
        const __m512i lo =
            _mm512_madd_epi16(_mm512_maskz_cvtepu8_epi16(All32, _mm512_maskz_extracti64x4_epi64(All8, q, 0)),
                              _mm512_maskz_permutexvar_epi32(All16, firstFour, w));
        const __m512i hi =
            _mm512_madd_epi16(_mm512_maskz_cvtepu8_epi16(All32, _mm512_maskz_extracti64x4_epi64(All8, q, 1)),
                              _mm512_maskz_permutexvar_epi32(All16, lastFour, w));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4), _mm512_maskz_cvtepi32_epi16(All16, lo));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4 + 16),
                            _mm512_maskz_cvtepi32_epi16(All16, hi));
    }
    mixColumnsWholeAvx2(row, columns + x, count - x, pairs - x, out + x * 4);
}

// Sixteen channels of two mixed rows: (a, b) side by side in 16-bit lanes, multiplied by (wa, wb) and
// summed in one step, shifted and packed back in order.
__attribute__((target("avx2"), always_inline)) inline __m256i sixteenWhole(const std::int16_t* a,
                                                                           const std::int16_t* b, __m256i w) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    const __m256i lo = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(va, vb), w), 14);
    const __m256i hi = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(va, vb), w), 14);
    return _mm256_packs_epi32(lo, hi);
}

__attribute__((target("avx2"))) void mixTwoRowsWholeAvx2(const std::int16_t* a, const std::int16_t* b,
                                                         std::int32_t wa, std::int32_t wb, std::uint8_t* out,
                                                         std::int64_t pixels) {
    const __m256i w = _mm256_set1_epi32(wa | (wb << 16));
    std::int64_t x = 0;
    for (; x + 8 <= pixels; x += 8) {
        const __m256i bytes = _mm256_packus_epi16(sixteenWhole(a + x * 4, b + x * 4, w),
                                                  sixteenWhole(a + x * 4 + 16, b + x * 4 + 16, w));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4),
                            _mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    mixTwoRowsWholePlain(a + x * 4, b + x * 4, wa, wb, out + x * 4, pixels - x);
}
// Sixty-four channels (sixteen pixels) at a time.
__attribute__((target("avx2,avx512f,avx512bw"), always_inline)) inline __m256i
thirtyTwoWhole(const std::int16_t* a, const std::int16_t* b, __m512i w) {
    const __m512i va = _mm512_loadu_si512(a), vb = _mm512_loadu_si512(b);
    const __m512i lo =
        _mm512_maskz_srli_epi32(All16, _mm512_madd_epi16(_mm512_unpacklo_epi16(va, vb), w), 14);
    const __m512i hi =
        _mm512_maskz_srli_epi32(All16, _mm512_madd_epi16(_mm512_unpackhi_epi16(va, vb), w), 14);
    return _mm512_maskz_cvtepi16_epi8(All32, _mm512_packs_epi32(lo, hi)); // in order again, each at most 255
}

__attribute__((target("avx2,avx512f,avx512bw"))) void
mixTwoRowsWholeAvx512(const std::int16_t* a, const std::int16_t* b, std::int32_t wa, std::int32_t wb,
                      std::uint8_t* out, std::int64_t pixels) {
    const __m512i w = _mm512_set1_epi32(wa | (wb << 16));
    std::int64_t x = 0;
    for (; x + 16 <= pixels; x += 16) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4), thirtyTwoWhole(a + x * 4, b + x * 4, w));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4 + 32),
                            thirtyTwoWhole(a + x * 4 + 32, b + x * 4 + 32, w));
    }
    mixTwoRowsWholeAvx2(a + x * 4, b + x * 4, wa, wb, out + x * 4, pixels - x);
}

bool hasAvx512() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw");
    return yes && blendrow::vectorsAllowed(512);
}
#endif

// Columns 0 .. pairs − 1 may read their pixel pair whole.
void mixColumnsWhole(const std::uint8_t* row, const WholeColumn* columns, std::int64_t count,
                     std::int64_t pairs, std::int16_t* out) {
#if defined(JGB_IMAGE_AVX2)
    if (hasAvx512())
        return mixColumnsWholeAvx512(row, columns, count, pairs, out);
    if (hasAvx2())
        return mixColumnsWholeAvx2(row, columns, count, pairs, out);
#endif
    mixColumnsWholePlain(row, columns, count, out);
}

void mixTwoRowsWhole(const std::int16_t* a, const std::int16_t* b, std::int32_t wa, std::int32_t wb,
                     std::uint8_t* out, std::int64_t pixels) {
#if defined(JGB_IMAGE_AVX2)
    if (hasAvx512())
        return mixTwoRowsWholeAvx512(a, b, wa, wb, out, pixels);
    if (hasAvx2())
        return mixTwoRowsWholeAvx2(a, b, wa, wb, out, pixels);
#endif
    mixTwoRowsWholePlain(a, b, wa, wb, out, pixels);
}

// A weight that is a whole number of 128ths, as that number; -1 otherwise.
std::int32_t in128ths(double w) {
    const double v = w * 128.0;
    return v == std::floor(v) && v >= 0 && v <= 128 ? static_cast<std::int32_t>(v) : -1;
}

} // namespace

VectorWidths vectorWidths() {
    VectorWidths widths;
#if defined(JGB_IMAGE_AVX2)
    widths.doubles = hasAvx2() ? 256 : 0;
    widths.whole = hasAvx512() ? 512 : hasAvx2() ? 256 : 0;
#endif
    return widths;
}

Plan::Plan(const Source& source, bool smooth, const Geometry& g)
    : source_(source), smooth_(smooth), width_(g.width), height_(g.height) {
    const std::int64_t lastColumn = g.srcX + g.srcWidth - 1, topRow = g.bottomRow + g.srcHeight - 1;
    const std::int64_t c = g.skippedColumns, R0 = g.bottomRow;
    const auto W = static_cast<std::size_t>(width_), H = static_cast<std::size_t>(height_);
    if (!smooth_) {
        nearestColumns_.resize(W);
        for (std::size_t x = 0; x < W; ++x) {
            auto sx = static_cast<std::int64_t>(
                std::floor(static_cast<double>(c + static_cast<std::int64_t>(x)) * g.hr + g.srcX));
            nearestColumns_[x] = std::clamp<std::int64_t>(sx, g.srcX, lastColumn) * 4;
        }
        nearestRows_.resize(H);
        for (std::size_t r = 0; r < H; ++r) {
            auto sy = static_cast<std::int64_t>(std::floor(
                          static_cast<double>(static_cast<std::int64_t>(r) + g.skippedRows) * g.vr)) +
                      R0;
            nearestRows_[r] = std::clamp(sy, R0, topRow);
        }
        return;
    }
    columns_.resize(W);
    for (std::size_t x = 0; x < W; ++x) {
        const double px =
            static_cast<double>(g.srcX) + static_cast<double>(c + static_cast<std::int64_t>(x)) * g.hr;
        auto ix = static_cast<std::int64_t>(std::floor(px));
        double fx = px - static_cast<double>(ix);
        if (ix >= lastColumn) {
            ix = lastColumn;
            fx = 0;
        }
        columns_[x] = {ix * 4, fx == 0 ? ix * 4 : ix * 4 + 4, 1.0 - fx, fx};
    }
    rows_.resize(H);
    for (std::size_t r = 0; r < H; ++r) {
        const double py = static_cast<double>(static_cast<std::int64_t>(r) + g.skippedRows) * g.vr +
                          static_cast<double>(R0);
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
        // A row of weight +0 adds exactly +0 whatever its (finite, non-negative) mix, so the other
        // row stands in for it and it is never mixed.
        if (wa == 0.0)
            rowA = rowB;
        else if (wb == 0.0)
            rowB = rowA;
        rows_[r] = {rowA, rowB, wa, wb};
    }
    for (std::int64_t x0 = 0; x0 < width_; x0 += StripPixels)
        copyStrips_.push_back(std::all_of(columns_.begin() + x0,
                                          columns_.begin() + std::min(x0 + StripPixels, width_),
                                          [](const Column& col) { return col.w1 == 0.0; }));
    whole_ = (lastColumn + 2) * 4 < (std::int64_t{1} << 31) &&
             std::all_of(columns_.begin(), columns_.end(),
                         [](const Column& col) { return in128ths(col.w1) >= 0; }) &&
             std::all_of(rows_.begin(), rows_.end(), [](const Row& row) { return in128ths(row.wa) >= 0; });
    if (whole_) {
        wholeColumns_.resize(W);
        for (std::size_t x = 0; x < W; ++x) {
            const std::int32_t w1 = in128ths(columns_[x].w1);
            wholeColumns_[x] = {static_cast<std::int32_t>(columns_[x].offset0), (128 - w1) | (w1 << 16)};
            // Offsets only grow along the row: the columns whose pair stays inside the row come first.
            if (columns_[x].offset0 + 8 <= source_.width * 4)
                wholePairs_ = static_cast<std::int64_t>(x) + 1;
        }
    }
}

void Plan::prepare(Scratch& scratch) const {
    if (!smooth_)
        return;
    const auto n = static_cast<std::size_t>(width_ * 4);
    for (int k = 0; k < 2; ++k) {
        if (whole_)
            scratch.whole[k].resize(n);
        else
            scratch.mixed[k].resize(n);
    }
}

void Plan::makeRows(std::int64_t first, std::int64_t end, Scratch& scratch, RowSink& sink) const {
    if (smooth_)
        makeSmooth(first, end, scratch, sink);
    else
        makeNearest(first, end, sink);
}

void Plan::makeNearest(std::int64_t first, std::int64_t end, RowSink& sink) const {
    for (std::int64_t r = end - 1; r >= first; --r) {
        const std::uint8_t* srow = source_.memoryRow(nearestRows_[static_cast<std::size_t>(r)]);
        std::uint8_t* orow = sink.place(r, 0, width_);
        for (std::int64_t x = 0; x < width_; ++x)
            std::memcpy(orow + x * 4, srow + nearestColumns_[static_cast<std::size_t>(x)], 4);
        sink.done(r, 0, width_, orow);
    }
}

// Row by row, so that the destination is written in the order of its memory. The source rows are
// mixed across all the columns, the latest two asked for kept; the output is handed over in strips
// of columns, each small enough to stay in the nearest cache until it is blended. A strip whose
// columns all take one pixel, of a row that takes one source row, is a copy of source pixels.
void Plan::makeSmooth(std::int64_t first, std::int64_t end, Scratch& scratch, RowSink& sink) const {
    std::int64_t mixedRow[2] = {-1, -1};
    // The slot of a source row mixed across the columns: the one kept, else the one not holding
    // `other`, mixed anew.
    auto mixedOf = [&](std::int64_t row, std::int64_t other) {
        for (int k = 0; k < 2; ++k)
            if (mixedRow[k] == row)
                return k;
        const int slot = mixedRow[0] == other ? 1 : 0;
        mixedRow[slot] = row;
        if (whole_)
            mixColumnsWhole(source_.memoryRow(row), wholeColumns_.data(), width_, wholePairs_,
                            scratch.whole[slot].data());
        else
            mixColumns(source_.memoryRow(row), columns_.data(), width_, scratch.mixed[slot].data());
        return slot;
    };
    for (std::int64_t r = end - 1; r >= first; --r) {
        const Row& plan = rows_[static_cast<std::size_t>(r)];
        const bool oneRow = plan.rowA == plan.rowB && (plan.wa == 0.0 || plan.wb == 0.0);
        int a = -1, b = -1; // the mixed rows, once a strip needs them
        for (std::int64_t x0 = 0; x0 < width_; x0 += StripPixels) {
            const std::int64_t n = std::min(StripPixels, width_ - x0);
            std::uint8_t* out = sink.place(r, x0, n);
            if (oneRow && copyStrips_[static_cast<std::size_t>(x0 / StripPixels)]) {
                copyColumns(source_.memoryRow(plan.rowA), columns_.data() + x0, n, out);
            } else {
                if (a < 0) {
                    a = mixedOf(plan.rowA, plan.rowB);
                    b = mixedOf(plan.rowB, plan.rowA);
                }
                if (whole_) {
                    const std::int32_t wa = in128ths(plan.wa);
                    mixTwoRowsWhole(scratch.whole[a].data() + x0 * 4, scratch.whole[b].data() + x0 * 4, wa,
                                    128 - wa, out, n);
                } else {
                    mixTwoRows(scratch.mixed[a].data() + x0 * 4, scratch.mixed[b].data() + x0 * 4, plan.wa,
                               plan.wb, out, n);
                }
            }
            sink.done(r, x0, n, out);
        }
    }
}

} // namespace image::scalerows
