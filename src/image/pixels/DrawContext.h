#pragma once
// A drawing context over pixel memory: the component's stand-in for a memory device context.
//
// One surface at a time is selected into a context; selecting returns the surface it replaced,
// which the caller selects back when done. The transfers (copy, stretch, blend, fill) draw into the
// selected surface and read from the source's; every one clips against both the destination and
// the source surface, so no rectangle, however far it reaches past an edge, reads or writes outside
// either. Coordinates count rows from the top; sizes below 0 are refused, a size of 0 draws nothing.
// All results are exact integers.
#include "image/pixels/PixelRect.h"
#include "image/pixels/PixelSurface.h"

#include <cstdint>
#include <memory>

namespace image {

// How a stretching transfer samples its source.
enum class StretchMode {
    DropPixels = 3, // nearest pixel: the source pixel under each destination pixel's top-left
    Smooth = 4,     // averages: a box over the covered source pixels when shrinking, bilinear when enlarging
};

// Settings of a blending transfer.
struct BlendSettings {
    std::uint8_t constantAlpha = 255; // applied to every source pixel
    bool perPixelAlpha = true;        // the source's premultiplied alpha counts; false: every pixel opaque
};

class DrawContext {
  public:
    DrawContext() = default;
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

    // Selects a surface (or none) and returns the one it replaces.
    std::shared_ptr<PixelSurface> select(std::shared_ptr<PixelSurface> surface);
    PixelSurface* surface() const { return surface_.get(); }
    bool hasSurface() const { return surface_ != nullptr; }

    StretchMode stretchMode() const { return stretchMode_; }
    // Sets the mode of later stretches and answers the previous one.
    StretchMode setStretchMode(StretchMode mode);

    // Copies w × h pixels from (sx, sy) of the source to (x, y) here. Between depths the colour
    // bytes are kept; a 32-bit destination receives alpha 0 from a 24-bit source. False when
    // either side has no surface or a size is negative.
    bool copyFrom(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const DrawContext& source,
                  std::int32_t sx, std::int32_t sy);
    // The same from a surface selected nowhere (writing a bitmap's rows to a context).
    bool copyFrom(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const PixelSurface& source,
                  std::int32_t sx, std::int32_t sy);

    // Copies the source rectangle (sx, sy, sw × sh) stretched to (x, y, w × h) with this context's
    // stretch mode.
    bool stretchFrom(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                     const DrawContext& source, std::int32_t sx, std::int32_t sy, std::int32_t sw,
                     std::int32_t sh);

    // Composites the source rectangle, stretched like stretchFrom when the sizes differ, over
    // (x, y, w × h) with the source-over rule on premultiplied pixels. With a = source alpha,
    // c = constant alpha, S a source byte, D a destination byte and ÷ truncating:
    //   c = 255: a = 0 keeps D; a = 255 gives S; else D × (255 − a) ÷ 255 + S;
    //   c < 255: (D × k + S × c) ÷ 255 with k = 255 − a × c ÷ 255.
    // A 32-bit destination's alpha follows the same rule with S = a; results are at most 255.
    bool blendFrom(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const DrawContext& source,
                   std::int32_t sx, std::int32_t sy, std::int32_t sw, std::int32_t sh,
                   BlendSettings settings);

    // The blending transfer the drawing routes use: the source rectangle composited over
    // (x, y, w × h) by the rule of blendFrom, stretched by nearest pixel whatever this context's
    // stretch mode, into all four bytes of a 32-bit destination (the colour bytes of a 24-bit one);
    // what falls outside the destination is left out. False, drawing nothing, when a size is below
    // 1, either side has no surface, or the source rectangle reaches outside the source surface.
    bool alphaBlend(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const DrawContext& source,
                    std::int32_t sx, std::int32_t sy, std::int32_t sw, std::int32_t sh,
                    BlendSettings settings);

    // One row of that blending at the same size: the n 32-bit premultiplied pixels s composited
    // over the pixels from (x, y) on; what falls outside the surface is left out.
    void alphaBlendRow(std::int32_t x, std::int32_t y, const std::uint8_t* s, std::int64_t n,
                       BlendSettings settings);
    // Asks the processor early for the pixels such a row will blend (blendrow::prefetchRow).
    void prefetchRow(std::int32_t x, std::int32_t y, std::int64_t n) const;

    // Fills a rectangle with a colour (red in the low byte, then green, then blue); a 32-bit
    // surface receives alpha 0 there, as a brush leaves it.
    bool fillRect(const PixelRect& rect, std::uint32_t colour);

  private:
    std::shared_ptr<PixelSurface> surface_;
    StretchMode stretchMode_ = StretchMode::DropPixels;
};

} // namespace image
