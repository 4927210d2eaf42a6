#pragma once
// One row of premultiplied pixels composited source-over at full opacity: the shared inner step of
// the own blending and of the pixel layer's blending transfer.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace image::blendrow {

// x ÷ 255 for 0 ≤ x ≤ 65279, in 16 bits, so that a row can be worked in vector lanes.
inline std::uint16_t div255(std::uint16_t x) {
    return static_cast<std::uint16_t>((x + 1 + (x >> 8)) >> 8);
}

// Source-over at full opacity without grey: each byte becomes D × (255 − a) ÷ 255 + S, which is S
// for a = 255 and D for a = 0 (where S is taken as 0). A result above 255 (a colour above its
// alpha) keeps D. With keepAlpha the destination's fourth byte is left alone.
template <bool keepAlpha>
inline void blendRowOpaque(std::uint8_t* d, const std::uint8_t* s, std::int64_t pixels) {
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

} // namespace image::blendrow
