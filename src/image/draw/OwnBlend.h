#pragma once
// The own blending of premultiplied rows onto a destination, worked out once for a drawing and
// then applied row by row: BlendToDC's steps, shared with the drawings that make their rows one at
// a time instead of drawing a finished picture.
#include <cstdint>

namespace image {
class c32bppDIB;
class DrawContext;
} // namespace image

namespace image::ownblend {

// Where the own blending draws, worked out once: the destination's memory (the host's pixels,
// alpha included, or the context's surface, colours only), the corner of the drawn rectangle and
// the blending's settings.
struct Target {
    std::uint8_t* bits = nullptr;
    std::int64_t stride = 0, rows = 0;
    int bytes = 4;
    bool writeAlpha = false;
    std::int64_t dx = 0, dy = 0;
    std::uint32_t op = 255;
    bool grey = false;
    float wR = 0, wG = 0, wB = 0;

    bool plain() const { return op == 255 && !grey && bytes == 4; }
    bool overlaps(const std::uint8_t* p, std::int64_t n) const {
        return p < bits + stride * rows && bits < p + n;
    }

    // Composites the n source pixels s onto row i of the drawn rectangle (from its top) from its
    // column x, by the own blending's rule.
    void blendRow(std::int64_t i, std::int64_t x, const std::uint8_t* s, std::int64_t n) const;
    // Asks the processor early for the pixels such a row will blend (blendrow::prefetchRow).
    void prefetchRow(std::int64_t i, std::int64_t x, std::int64_t n) const;
};

enum class Prepared { Fail, Nothing, Draw };

// The own blending's cuts: at the device origin (a cut buffer is placed at it instead), at the
// host's size, at the source's edges and at the destination's; then the destination itself. Fail
// (the drawing's result is false) when nothing is left of the source or there is no destination,
// Nothing (true, nothing drawn) when the rectangle lies outside the destination. (sx, sy) moves with the
// cuts; cw × ch is what is drawn.
Prepared prepare(DrawContext* destinationDC, const c32bppDIB* destHostDIB, std::int64_t srcW,
                 std::int64_t srcH, bool cut, std::int64_t& sx, std::int64_t& sy, std::int32_t destX,
                 std::int32_t destY, std::int64_t w, std::int64_t h, std::int32_t opacity,
                 std::int32_t grayScale, Target& t, std::int64_t& cw, std::int64_t& ch);

} // namespace image::ownblend
