#pragma once
// A region: a union of rectangles in picture coordinates (Y = 0 at the top), used as the hit area
// of a picture. The component's stand-in for a GDI region.
#include "image/pixels/PixelRect.h"

#include <cstdint>
#include <vector>

namespace image {

class Region {
  public:
    Region() = default;
    // The region of one rectangle (empty when the rectangle is).
    static Region rectangle(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    // The union of rectangles; empty ones are left out.
    static Region fromRects(const std::vector<PixelRect>& rects);

    // Adds another region to this one.
    void unite(const Region& other);
    // Moves the region; coordinates saturate at the 32-bit range.
    void offset(std::int64_t dx, std::int64_t dy);

    bool contains(std::int32_t x, std::int32_t y) const;
    bool isEmpty() const { return rects_.empty(); }
    // The smallest rectangle holding the region (all 0 when empty).
    PixelRect bounds() const { return bounds_; }
    const std::vector<PixelRect>& rects() const { return rects_; }

  private:
    void add(const PixelRect& r);

    std::vector<PixelRect> rects_;
    PixelRect bounds_;
};

} // namespace image
