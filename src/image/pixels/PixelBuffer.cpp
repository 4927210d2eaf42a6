/*
 * Allocates and frees a buffer's pixels; the size is recorded only once the bytes exist, so a
 * refused or failed create leaves an empty buffer.
 */
#include "image/pixels/PixelBuffer.h"

#include "image/pixels/PixelMemoryLimit.h"

#include <new>

namespace image {

bool PixelBuffer::create(std::int32_t width, std::int32_t height) {
    clear();
    if (width < 1 || height < 1)
        return false;
    const std::uint64_t bytes = allowedPixelBytes(std::int64_t{width} * 4, height);
    if (bytes == 0)
        return false;
    try {
        bytes_.assign(static_cast<std::size_t>(bytes), 0);
    } catch (const std::bad_alloc&) {
        clear();
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

void PixelBuffer::clear() {
    // Swapping with an empty temporary releases the memory; the vector's own clear would keep its
    // capacity.
    std::vector<std::uint8_t>().swap(bytes_);
    width_ = 0;
    height_ = 0;
    cutAtOrigin = false;
}

} // namespace image
