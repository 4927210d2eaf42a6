/*
 * Keeps a union as a plain list of rectangles that may overlap or repeat, beside one bounding box.
 * Rectangles enter the list through add, which drops empty ones and widens the box; hit tests try
 * the box before the list.
 */
#include "image/pixels/Region.h"

#include <algorithm>

namespace image {

Region Region::rectangle(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    Region r;
    r.add({left, top, right, bottom});
    return r;
}

Region Region::fromRects(const std::vector<PixelRect>& rects) {
    Region r;
    r.rects_.reserve(rects.size());
    for (const PixelRect& rect : rects)
        r.add(rect);
    return r;
}

void Region::add(const PixelRect& r) {
    if (r.isEmpty())
        return;
    // The first rectangle replaces the box: merging {5, 5, 9, 9} with the initial zeros would give
    // {0, 0, 9, 9}.
    if (rects_.empty()) {
        bounds_ = r;
    } else {
        bounds_ = {std::min(bounds_.left, r.left), std::min(bounds_.top, r.top),
                   std::max(bounds_.right, r.right), std::max(bounds_.bottom, r.bottom)};
    }
    rects_.push_back(r);
}

void Region::unite(const Region& other) {
    rects_.reserve(rects_.size() + other.rects_.size());
    for (const PixelRect& r : other.rects_)
        add(r);
}

void Region::offset(std::int64_t dx, std::int64_t dy) {
    auto move = [](std::int32_t v, std::int64_t d) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v + d, INT32_MIN, INT32_MAX));
    };
    std::vector<PixelRect> moved;
    moved.reserve(rects_.size());
    for (const PixelRect& r : rects_)
        moved.push_back({move(r.left, dx), move(r.top, dy), move(r.right, dx), move(r.bottom, dy)});
    // With the list empty, the next rectangle kept starts the box anew. One that saturation has
    // pressed flat against the 32-bit range is empty and drops out.
    rects_.clear();
    for (const PixelRect& r : moved)
        add(r);
}

bool Region::contains(std::int32_t x, std::int32_t y) const {
    if (rects_.empty() || !bounds_.contains(x, y))
        return false;
    return std::any_of(rects_.begin(), rects_.end(), [&](const PixelRect& r) { return r.contains(x, y); });
}

} // namespace image
