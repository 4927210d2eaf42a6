#include "image/pixels/BlendRow.h"

#include <atomic>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace image {

namespace {
std::atomic<bool> wideVectorRoutes{true};
std::atomic<unsigned> widestVectors{512};
} // namespace

void setWideVectorRoutes(bool allowed) {
    wideVectorRoutes.store(allowed);
}

namespace blendrow {

void setWidestVectors(unsigned bits) {
    widestVectors.store(bits);
}

bool vectorsAllowed(unsigned bits) {
    return wideVectorRoutes.load(std::memory_order_relaxed) &&
           widestVectors.load(std::memory_order_relaxed) >= bits;
}

namespace {

// x ÷ 255 for 0 ≤ x ≤ 65279, in 16 bits, so that a row can be worked in vector lanes.
inline std::uint16_t div255(std::uint16_t x) {
    return static_cast<std::uint16_t>((x + 1 + (x >> 8)) >> 8);
}

// Source-over at full opacity without grey: each byte becomes D × (255 − a) ÷ 255 + S, which is S
// for a = 255 and D for a = 0 (where S is taken as 0). A result above 255 (a colour above its
// alpha) keeps D. With keepAlpha the destination's fourth byte is left alone.
template <bool keepAlpha> void blendRowBaseline(std::uint8_t* d, const std::uint8_t* s, std::int64_t pixels) {
    std::int64_t i = 0;
#if defined(__SSE2__)
    // Four pixels at a time in 16-bit lanes: the same integer steps as the loop below.
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    auto half = [&](__m128i dd, __m128i ss) {
        __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(ss, 0xFF), 0xFF);
        __m128i x = _mm_mullo_epi16(dd, _mm_sub_epi16(c255, a));
        __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
        __m128i v = _mm_add_epi16(q, _mm_andnot_si128(_mm_cmpeq_epi16(a, zero), ss));
        __m128i keep = _mm_cmpgt_epi16(v, c255);
        if (keepAlpha)
            keep = _mm_or_si128(keep, alphaLanes);
        return _mm_or_si128(_mm_and_si128(keep, dd), _mm_andnot_si128(keep, v));
    };
    for (; i + 4 <= pixels; i += 4, d += 16, s += 16) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i lo = half(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < pixels; ++i, d += 4, s += 4) {
        const std::uint16_t a = s[3];
        const auto inv = static_cast<std::uint16_t>(255 - a);
        const std::uint16_t live = a == 0 ? 0 : 0xFFFF;
        for (int k = 0; k < 4; ++k) {
            const auto v =
                static_cast<std::uint16_t>(div255(static_cast<std::uint16_t>(d[k] * inv)) + (s[k] & live));
            const bool keep = v > 255 || (keepAlpha && k == 3);
            d[k] = keep ? d[k] : static_cast<std::uint8_t>(v);
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define JGB_BLEND_AVX2 1
// The destination a few kilobytes on is asked for early: a large drawing reads it from memory, and
// waiting for it is most of the work.
inline void prefetchAhead(const std::uint8_t* d) {
    _mm_prefetch(reinterpret_cast<const char*>(d) + 4096, _MM_HINT_T0);
}

// Eight pixels at a time. Where every colour is at most its alpha (premultiplied pixels always
// are), D × (255 − a) ÷ 255 + S never exceeds 255 and a = 0 brings S = 0, so the sum needs no
// guard. The red-blue and alpha-green bytes are worked apart in 16-bit lanes, and x ÷ 255 is
// ⌊x × 0x8081 ÷ 2^23⌋, exact for every x up to 65535. A group with a colour above its alpha goes to
// the exact baseline steps, as does the rest of the row.
template <bool keepAlpha>
__attribute__((target("avx2"))) void blendRowAvx2(std::uint8_t* d, const std::uint8_t* s,
                                                  std::int64_t pixels) {
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    const __m256i c255 = _mm256_set1_epi16(255);
    const __m256i by255 = _mm256_set1_epi16(static_cast<short>(0x8081));
    const __m256i alphaBytes = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    // Each pixel's alpha spread over its bytes, and over its two 16-bit lanes.
    const __m256i alphaOf8 = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3,
                                              3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
    const __m256i alphaOf16 = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3,
                                               -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    std::int64_t i = 0;
    for (; i + 8 <= pixels; i += 8, d += 32, s += 32) {
        prefetchAhead(d);
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        // Fully transparent sources leave the destination as it is.
        if (_mm256_testz_si256(sv, alphaBytes))
            continue;
        const __m256i av = _mm256_shuffle_epi8(sv, alphaOf8);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(sv, av), av)) != -1) {
            blendRowBaseline<keepAlpha>(d, s, 8);
            continue;
        }
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
        __m256i out = sv; // all opaque: the source
        if (!_mm256_testc_si256(sv, alphaBytes)) {
            const __m256i inverse = _mm256_sub_epi16(c255, _mm256_shuffle_epi8(sv, alphaOf16));
            const __m256i rb = _mm256_mullo_epi16(_mm256_and_si256(dv, lowBytes), inverse);
            const __m256i ag = _mm256_mullo_epi16(_mm256_srli_epi16(dv, 8), inverse);
            const __m256i rbDiv = _mm256_srli_epi16(_mm256_mulhi_epu16(rb, by255), 7);
            const __m256i agDiv = _mm256_slli_epi16(_mm256_srli_epi16(_mm256_mulhi_epu16(ag, by255), 7), 8);
            out = _mm256_add_epi8(_mm256_or_si256(rbDiv, agDiv), sv);
        }
        if (keepAlpha)
            out = _mm256_blendv_epi8(out, dv, alphaBytes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
    }
    blendRowBaseline<keepAlpha>(d, s, pixels - i);
}

// The same steps sixteen pixels at a time where the processor has the 512-bit byte and word units.
template <bool keepAlpha>
__attribute__((target("avx2,avx512f,avx512bw"))) void blendRowAvx512(std::uint8_t* d, const std::uint8_t* s,
                                                                     std::int64_t pixels) {
    const __m512i lowBytes = _mm512_set1_epi16(0x00FF);
    const __m512i c255 = _mm512_set1_epi16(255);
    const __m512i by255 = _mm512_set1_epi16(static_cast<short>(0x8081));
    const __m512i alphaBytes = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    constexpr __mmask64 alphaByteMask = 0x8888888888888888ull;
    const __m512i alphaOf8 = _mm512_set4_epi32(0x0F0F0F0F, 0x0B0B0B0B, 0x07070707, 0x03030303);
    const __m512i alphaOf16 = _mm512_set4_epi32(static_cast<int>(0xFF0FFF0Fu), static_cast<int>(0xFF0BFF0Bu),
                                                static_cast<int>(0xFF07FF07u), static_cast<int>(0xFF03FF03u));
    std::int64_t i = 0;
    for (; i + 16 <= pixels; i += 16, d += 64, s += 64) {
        prefetchAhead(d);
        const __m512i sv = _mm512_loadu_si512(s);
        const __mmask16 live = _mm512_test_epi32_mask(sv, alphaBytes);
        if (live == 0)
            continue;
        if (_mm512_cmple_epu8_mask(sv, _mm512_shuffle_epi8(sv, alphaOf8)) != ~__mmask64{0}) {
            blendRowBaseline<keepAlpha>(d, s, 16);
            continue;
        }
        const __m512i dv = _mm512_loadu_si512(d);
        __m512i out = sv; // all opaque: the source
        if (_mm512_cmpeq_epi32_mask(_mm512_and_si512(sv, alphaBytes), alphaBytes) != 0xFFFF) {
            const __m512i inverse = _mm512_sub_epi16(c255, _mm512_shuffle_epi8(sv, alphaOf16));
            const __m512i rb = _mm512_mullo_epi16(_mm512_and_si512(dv, lowBytes), inverse);
            const __m512i ag = _mm512_mullo_epi16(_mm512_srli_epi16(dv, 8), inverse);
            const __m512i rbDiv = _mm512_srli_epi16(_mm512_mulhi_epu16(rb, by255), 7);
            const __m512i agDiv = _mm512_slli_epi16(_mm512_srli_epi16(_mm512_mulhi_epu16(ag, by255), 7), 8);
            out = _mm512_add_epi8(_mm512_or_si512(rbDiv, agDiv), sv);
        }
        if (keepAlpha)
            out = _mm512_mask_blend_epi8(alphaByteMask, out, dv);
        _mm512_storeu_si512(d, out);
    }
    blendRowAvx2<keepAlpha>(d, s, pixels - i);
}

bool hasAvx512() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw");
    return yes && vectorsAllowed(512);
}

bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes && vectorsAllowed(256);
}
#endif

} // namespace

template <bool keepAlpha> void blendRowOpaque(std::uint8_t* d, const std::uint8_t* s, std::int64_t pixels) {
#if defined(JGB_BLEND_AVX2)
    if (hasAvx512())
        return blendRowAvx512<keepAlpha>(d, s, pixels);
    if (hasAvx2())
        return blendRowAvx2<keepAlpha>(d, s, pixels);
#endif
    blendRowBaseline<keepAlpha>(d, s, pixels);
}

template void blendRowOpaque<false>(std::uint8_t*, const std::uint8_t*, std::int64_t);
template void blendRowOpaque<true>(std::uint8_t*, const std::uint8_t*, std::int64_t);

} // namespace blendrow
} // namespace image
