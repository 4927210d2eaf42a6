#pragma once
// Small helpers that build and read c32bppDIB pixels by picture coordinates (Y from the top).
#include "image/core/c32bppDIB.h"
#include "image/pixels/PixelBuffer.h"

#include <array>
#include <cstring>
#include <vector>

namespace imagetest {

using Bgra = std::array<std::uint8_t, 4>; // blue, green, red, alpha

inline void put(image::c32bppDIB& d, std::int32_t x, std::int32_t y, Bgra v) {
    std::memcpy(d.Handle()->pixel(x, y), v.data(), 4);
}

inline Bgra get(const image::c32bppDIB& d, std::int32_t x, std::int32_t y) {
    Bgra v;
    std::memcpy(v.data(), d.Handle()->pixel(x, y), 4);
    return v;
}

// Pixel (x, y) from the top of a buffer (rows bottom-up).
inline Bgra get(const image::PixelBuffer& b, std::int32_t x, std::int32_t y) {
    Bgra v;
    std::memcpy(v.data(), b.memoryRow(b.height() - 1 - y) + std::int64_t{x} * 4, 4);
    return v;
}

// An image from rows given top first.
inline void fill(image::c32bppDIB& d, const std::vector<std::vector<Bgra>>& rows) {
    d.InitializeDIB(static_cast<std::int32_t>(rows[0].size()), static_cast<std::int32_t>(rows.size()));
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            put(d, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), rows[y][x]);
}

inline void fillAll(image::c32bppDIB& d, std::int32_t w, std::int32_t h, Bgra v) {
    d.InitializeDIB(w, h);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            put(d, x, y, v);
}

// A grey opaque pixel whose value tells where it came from.
inline Bgra mark(int v) {
    const auto b = static_cast<std::uint8_t>(v);
    return {b, b, b, 255};
}

} // namespace imagetest
