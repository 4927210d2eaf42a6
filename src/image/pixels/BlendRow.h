#pragma once
// One row of premultiplied pixels composited source-over at full opacity: the shared inner step of
// the own blending and of the pixel layer's blending transfer.
#include <cstdint>

namespace image::blendrow {

// Each byte becomes D × (255 − a) ÷ 255 + S (÷ truncating), which is S for a = 255 and D for a = 0.
// A result above 255 (a colour above its alpha) keeps D. With keepAlpha the destination's fourth
// byte is left alone. Uses the processor's wide vector units where it has them and they are
// allowed (setWideVectorRoutes); the bytes are the same either way.
template <bool keepAlpha> void blendRowOpaque(std::uint8_t* d, const std::uint8_t* s, std::int64_t pixels);

// Asks the processor to bring the n pixels from d into its second-level cache, to be blended a
// little later: a short row out of a large surface otherwise waits for each of its first cache
// lines in turn.
inline void prefetchRow(const std::uint8_t* d, std::int64_t pixels) {
    for (std::int64_t at = 0; at < pixels * 4; at += 64)
        __builtin_prefetch(d + at, 1, 2);
}

// The widest vector units the routes may use, in bits: 512, 256, 128 (SSSE3 and SSE4.1, which only
// the blending rows take) or 0 for none beyond the baseline, within what the processor has and
// setWideVectorRoutes allows (512 by default). The bytes are the same whichever;
// tests compare them.
void setWidestVectors(unsigned bits);
// Whether the routes may use vector units of the given width (setWideVectorRoutes and
// setWidestVectors): every route asks this, so that one setting holds them all.
bool vectorsAllowed(unsigned bits);

} // namespace image::blendrow
