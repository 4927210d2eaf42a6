/*
 * Builds a surface in a fixed order: row layout, limit check, zeroed memory, then the object that
 * takes that memory over. A failed check or allocation ends in nullptr.
 */
#include "image/pixels/PixelSurface.h"

#include "image/pixels/PixelMemoryLimit.h"

#include <cstdlib>
#include <new>

namespace image {

void PixelSurface::FreeMemory::operator()(std::uint8_t* p) const {
    // The pixels come from calloc, so they must go back through free, not delete.
    std::free(p);
}

std::int64_t PixelSurface::rowBytesFor(int bitsPerPixel, std::int64_t width) {
    // Rounds the bits up to a multiple of 32: 3 pixels at 24 bits are 72, rounded to 96, giving 12
    // bytes.
    return ((std::int64_t{bitsPerPixel} * width + 31) & ~std::int64_t{31}) / 8;
}

std::shared_ptr<PixelSurface> PixelSurface::create(std::int32_t width, std::int32_t height,
                                                   int bitsPerPixel) {
    if (width < 1 || height < 1 || (bitsPerPixel != 24 && bitsPerPixel != 32))
        return nullptr;
    const std::int64_t stride = rowBytesFor(bitsPerPixel, width);
    const std::uint64_t bytes = allowedPixelBytes(stride, height);
    if (bytes == 0 || bytes > SIZE_MAX)
        return nullptr;
    // calloc leaves untouched pages to the system's zero pages: a large blank image costs nothing
    // until it is drawn on.
    auto* memory = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(bytes), 1));
    if (memory == nullptr)
        return nullptr;
    std::shared_ptr<PixelSurface> s(new (std::nothrow) PixelSurface);
    if (!s) {
        // No surface owns the memory yet, so it is released by hand.
        std::free(memory);
        return nullptr;
    }
    s->width_ = width;
    s->height_ = height;
    s->bitsPerPixel_ = bitsPerPixel;
    s->stride_ = stride;
    s->byteCount_ = bytes;
    s->bits_.reset(memory);
    return s;
}

} // namespace image
