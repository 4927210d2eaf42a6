#include "image/pixels/BlendRow.h"

#include <algorithm>
#include <atomic>
#include <bit>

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

// Source-over at full opacity without grey, one pixel at a time: each byte becomes
// D × (255 − a) ÷ 255 + S, which is S for a = 255 and D for a = 0 (where S is taken as 0). A result
// above 255 (a colour above its alpha) keeps D. With keepAlpha the destination's fourth byte is left
// alone.
template <bool keepAlpha> void blendPixels(std::uint8_t* d, const std::uint8_t* s, std::int64_t pixels) {
    for (std::int64_t i = 0; i < pixels; ++i, d += 4, s += 4) {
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

// Where every colour of a pixel is at most its alpha (premultiplied pixels always are), its bytes
// need none of the rule's guards: D × (255 − a) ÷ 255 + S never exceeds 255, and a = 0 brings S = 0
// and leaves D. For 1 ≤ a ≤ 255, ⌊D × (255 − a) ÷ 255⌋ is ⌊D × (65536 − 257 × a) ÷ 65536⌋, one
// high-half multiplication in 16-bit lanes whose factor is minus the alpha byte doubled into a word
// (a test goes through every D and a). Rows are worked in groups of pixels: a group with a colour
// above its alpha takes the steps that keep the guards, and a wholly transparent group is left as
// it is.

#if defined(__SSE2__)
// Both rows two kilobytes on are asked for early, once for each cache line of the destination: a
// large drawing reads them from memory, and waiting for them is most of the work.
inline void prefetchAhead(const std::uint8_t* d, const std::uint8_t* s) {
    _mm_prefetch(reinterpret_cast<const char*>(d) + 2048, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(s) + 2048, _MM_HINT_T0);
}

// Four pixels in 16-bit lanes with every guard of the rule, for groups whose colours may exceed
// their alpha.
template <bool keepAlpha> inline __m128i guardedGroup(__m128i dv, __m128i sv) {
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
    const __m128i lo = half(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero));
    return _mm_packus_epi16(lo, hi);
}

// Each pixel's alpha in every byte of the pixel.
inline __m128i alphaOf(__m128i sv) {
    const __m128i alpha = _mm_srli_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(sv, 0xF5), 0xF5), 8);
    return _mm_or_si128(alpha, _mm_slli_epi16(alpha, 8));
}

// Four pixels whose colours are at most their alpha, a8 their alphaOf.
template <bool keepAlpha> inline __m128i premultipliedGroup(__m128i dv, __m128i sv, __m128i a8) {
    const __m128i f = _mm_sub_epi16(_mm_setzero_si128(), a8);
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i rb = _mm_mulhi_epu16(_mm_and_si128(dv, lowBytes), f);
    const __m128i ag = _mm_mulhi_epu16(_mm_srli_epi16(dv, 8), f);
    __m128i out = _mm_add_epi8(_mm_or_si128(rb, _mm_slli_epi16(ag, 8)), sv);
    // A transparent pixel comes out 0 and keeps the destination, as, with keepAlpha, every alpha
    // byte does.
    __m128i keep = _mm_cmpeq_epi16(f, _mm_setzero_si128());
    if (keepAlpha) {
        keep = _mm_or_si128(keep, alphaBytes);
        out = _mm_andnot_si128(alphaBytes, out);
    }
    return _mm_or_si128(out, _mm_and_si128(keep, dv));
}

// Four pixels at d: the guarded steps or, where the colours are at most their alpha, the short ones.
template <bool keepAlpha>
__attribute__((always_inline)) inline void blend4(std::uint8_t* d, __m128i sv, __m128i a8, bool guarded) {
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     guarded ? guardedGroup<keepAlpha>(dv, sv) : premultipliedGroup<keepAlpha>(dv, sv, a8));
}

// Eight pixels at d, checked together.
template <bool keepAlpha>
__attribute__((always_inline)) inline void blend8(std::uint8_t* d, const std::uint8_t* s) {
    const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i a0 = alphaOf(s0), a1 = alphaOf(s1);
    const __m128i above = _mm_or_si128(_mm_subs_epu8(s0, a0), _mm_subs_epu8(s1, a1));
    const bool guarded = _mm_movemask_epi8(_mm_cmpeq_epi8(above, _mm_setzero_si128())) != 0xFFFF;
    blend4<keepAlpha>(d, s0, a0, guarded);
    blend4<keepAlpha>(d + 16, s1, a1, guarded);
}
#endif

// The rule for a row, in groups of pixels in the baseline vector units where there are any.
template <bool keepAlpha> void blendRowBaseline(std::uint8_t* d, const std::uint8_t* s, std::int64_t pixels) {
    std::int64_t i = 0;
#if defined(__SSE2__)
    // Sixteen pixels between prefetches.
    for (; i + 16 <= pixels; i += 16) {
        prefetchAhead(d + i * 4, s + i * 4);
        blend8<keepAlpha>(d + i * 4, s + i * 4);
        blend8<keepAlpha>(d + i * 4 + 32, s + i * 4 + 32);
    }
    if (i + 8 <= pixels) {
        blend8<keepAlpha>(d + i * 4, s + i * 4);
        i += 8;
    }
    if (i + 4 <= pixels) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
        const __m128i a8 = alphaOf(sv);
        blend4<keepAlpha>(d + i * 4, sv, a8,
                          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(sv, a8), _mm_setzero_si128())) !=
                              0xFFFF);
        i += 4;
    }
#endif
    blendPixels<keepAlpha>(d + i * 4, s + i * 4, pixels - i);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define JGB_BLEND_AVX2 1

// The same steps by the 128-bit units of processors since about 2008 (SSSE3 and SSE4.1): each
// pixel's alpha spread by one byte shuffle, the groups checked by one test.
__attribute__((target("ssse3,sse4.1"), always_inline)) inline __m128i alphaOfShuffled(__m128i sv) {
    return _mm_shuffle_epi8(sv, _mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15));
}

template <bool keepAlpha>
__attribute__((target("ssse3,sse4.1"), always_inline)) inline void blend8Sse41(std::uint8_t* d,
                                                                               const std::uint8_t* s) {
    const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i a0 = alphaOfShuffled(s0), a1 = alphaOfShuffled(s1);
    const __m128i above = _mm_or_si128(_mm_subs_epu8(s0, a0), _mm_subs_epu8(s1, a1));
    const bool guarded = !_mm_testz_si128(above, above);
    blend4<keepAlpha>(d, s0, a0, guarded);
    blend4<keepAlpha>(d + 16, s1, a1, guarded);
}

template <bool keepAlpha>
__attribute__((target("ssse3,sse4.1"))) void blendRowSse41(std::uint8_t* d, const std::uint8_t* s,
                                                           std::int64_t pixels) {
    std::int64_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        prefetchAhead(d + i * 4, s + i * 4);
        blend8Sse41<keepAlpha>(d + i * 4, s + i * 4);
        blend8Sse41<keepAlpha>(d + i * 4 + 32, s + i * 4 + 32);
    }
    blendRowBaseline<keepAlpha>(d + i * 4, s + i * 4, pixels - i);
}

// The pixels from d up to the next multiple of `bytes` in memory (none where d is not a multiple of
// 4), at most `pixels`: the steps after them store whole aligned vectors, never one that straddles
// two cache lines.
inline std::int64_t pixelsToAlignment(const std::uint8_t* d, std::uintptr_t bytes, std::int64_t pixels) {
    const auto at = reinterpret_cast<std::uintptr_t>(d);
    if (at % 4 != 0)
        return 0;
    return std::min<std::int64_t>(static_cast<std::int64_t>(((bytes - at % bytes) % bytes) / 4), pixels);
}

// Eight premultiplied pixels: the red-blue and alpha-green bytes are worked apart in 16-bit lanes.
template <bool keepAlpha>
__attribute__((target("avx2"), always_inline)) inline __m256i premultiplied8(__m256i dv, __m256i sv,
                                                                             __m256i alpha8) {
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    const __m256i factor = _mm256_sub_epi16(_mm256_setzero_si256(), alpha8);
    const __m256i rb = _mm256_mulhi_epu16(_mm256_and_si256(dv, lowBytes), factor);
    const __m256i ag = _mm256_mulhi_epu16(_mm256_srli_epi16(dv, 8), factor);
    const __m256i out = _mm256_add_epi8(_mm256_or_si256(rb, _mm256_slli_epi16(ag, 8)), sv);
    __m256i keep = _mm256_cmpeq_epi16(factor, _mm256_setzero_si256());
    if (keepAlpha)
        keep = _mm256_or_si256(keep, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    return _mm256_blendv_epi8(out, dv, keep);
}

// Eight or sixteen pixels at d, checked together: false, having done nothing, when a colour is
// above its alpha. A wholly transparent group is left as it is.
template <bool keepAlpha, int groups>
__attribute__((target("avx2"), always_inline)) inline bool blendAvx2(std::uint8_t* d, const std::uint8_t* s) {
    const __m256i alphaBytes = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i alphaOf8 = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3,
                                              3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
    const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i s1 = groups == 2 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32)) : s0;
    const __m256i a0 = _mm256_shuffle_epi8(s0, alphaOf8), a1 = _mm256_shuffle_epi8(s1, alphaOf8);
    if (_mm256_testz_si256(_mm256_or_si256(s0, s1), alphaBytes))
        return true;
    const __m256i above = _mm256_or_si256(_mm256_subs_epu8(s0, a0), _mm256_subs_epu8(s1, a1));
    if (!_mm256_testz_si256(above, above))
        return false;
    __m256i* d0 = reinterpret_cast<__m256i*>(d);
    _mm256_storeu_si256(d0, premultiplied8<keepAlpha>(_mm256_loadu_si256(d0), s0, a0));
    if (groups == 2) {
        __m256i* d1 = reinterpret_cast<__m256i*>(d + 32);
        _mm256_storeu_si256(d1, premultiplied8<keepAlpha>(_mm256_loadu_si256(d1), s1, a1));
    }
    return true;
}

// The baseline steps from within the wide routes. The compiler leaves the upper halves of the vector
// registers in use on such a call, and then every baseline instruction, in that code and in any
// other until the next clearing, waits on them: they are cleared first, in a function of its own so
// that nothing of the caller's fills them again.
template <bool keepAlpha>
__attribute__((target("avx"), noinline)) void baselineFromWide(std::uint8_t* d, const std::uint8_t* s,
                                                               std::int64_t pixels) {
    _mm256_zeroupper();
    blendRowBaseline<keepAlpha>(d, s, pixels);
}

// Sixteen pixels at a time between prefetches, the stores aligned.
template <bool keepAlpha>
__attribute__((target("avx2"))) void blendRowAvx2(std::uint8_t* d, const std::uint8_t* s,
                                                  std::int64_t pixels) {
    std::int64_t i = pixelsToAlignment(d, 32, pixels);
    if (i > 0)
        baselineFromWide<keepAlpha>(d, s, i);
    for (; i + 16 <= pixels; i += 16) {
        prefetchAhead(d + i * 4, s + i * 4);
        if (!blendAvx2<keepAlpha, 2>(d + i * 4, s + i * 4))
            baselineFromWide<keepAlpha>(d + i * 4, s + i * 4, 16);
    }
    if (i + 8 <= pixels) {
        if (!blendAvx2<keepAlpha, 1>(d + i * 4, s + i * 4))
            baselineFromWide<keepAlpha>(d + i * 4, s + i * 4, 8);
        i += 8;
    }
    if (i < pixels)
        baselineFromWide<keepAlpha>(d + i * 4, s + i * 4, pixels - i);
}

// The same steps sixteen pixels at a time where the processor has the 512-bit byte and word units;
// the first and last pixels of a row, up to a cache line's boundary, by masked loads and stores.
template <bool keepAlpha>
__attribute__((target("avx2,avx512f,avx512bw"), always_inline)) inline void
blend16(std::uint8_t* d, const std::uint8_t* s, __mmask16 lanes) {
    const __m512i lowBytes = _mm512_set1_epi16(0x00FF);
    const __m512i alphaBytes = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    const __m512i alphaOf8 = _mm512_set4_epi32(0x0F0F0F0F, 0x0B0B0B0B, 0x07070707, 0x03030303);
    const __m512i sv = _mm512_maskz_loadu_epi32(lanes, s);
    const __mmask16 live = _mm512_test_epi32_mask(sv, alphaBytes);
    if (live == 0)
        return;
    const __m512i av = _mm512_shuffle_epi8(sv, alphaOf8);
    if (_mm512_cmple_epu8_mask(sv, av) != ~__mmask64{0}) {
        baselineFromWide<keepAlpha>(d, s, std::popcount(static_cast<unsigned>(lanes)));
        return;
    }
    const __m512i dv = _mm512_maskz_loadu_epi32(lanes, d);
    const __m512i factor = _mm512_sub_epi16(_mm512_setzero_si512(), av);
    const __m512i rb = _mm512_mulhi_epu16(_mm512_and_si512(dv, lowBytes), factor);
    const __m512i ag = _mm512_mulhi_epu16(_mm512_srli_epi16(dv, 8), factor);
    __m512i out = _mm512_add_epi8(_mm512_or_si512(rb, _mm512_slli_epi16(ag, 8)), sv);
    if (keepAlpha)
        out = _mm512_mask_blend_epi8(0x8888888888888888ull, out, dv);
    // Transparent pixels keep the destination.
    _mm512_mask_storeu_epi32(d, lanes & live, out);
}

template <bool keepAlpha>
__attribute__((target("avx2,avx512f,avx512bw"))) void blendRowAvx512(std::uint8_t* d, const std::uint8_t* s,
                                                                     std::int64_t pixels) {
    auto first = [](std::int64_t n) { return static_cast<__mmask16>((1u << n) - 1); };
    std::int64_t i = pixelsToAlignment(d, 64, pixels);
    if (i > 0)
        blend16<keepAlpha>(d, s, first(i));
    for (; i + 16 <= pixels; i += 16) {
        prefetchAhead(d + i * 4, s + i * 4);
        blend16<keepAlpha>(d + i * 4, s + i * 4, 0xFFFF);
    }
    if (i < pixels)
        blend16<keepAlpha>(d + i * 4, s + i * 4, first(pixels - i));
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

bool hasSse41() {
    static const bool yes = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
    return yes && vectorsAllowed(128);
}
#endif

} // namespace

template <bool keepAlpha> void blendRowOpaque(std::uint8_t* d, const std::uint8_t* s, std::int64_t pixels) {
#if defined(JGB_BLEND_AVX2)
    if (hasAvx512())
        return blendRowAvx512<keepAlpha>(d, s, pixels);
    if (hasAvx2())
        return blendRowAvx2<keepAlpha>(d, s, pixels);
    if (hasSse41())
        return blendRowSse41<keepAlpha>(d, s, pixels);
#endif
    blendRowBaseline<keepAlpha>(d, s, pixels);
}

template void blendRowOpaque<false>(std::uint8_t*, const std::uint8_t*, std::int64_t);
template void blendRowOpaque<true>(std::uint8_t*, const std::uint8_t*, std::int64_t);

} // namespace blendrow
} // namespace image
