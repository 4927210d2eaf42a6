/*
 * Keeps one process-wide limit in an atomic, so any thread may set or read it, and tests each
 * requested size against its value at that moment.
 */
#include "image/pixels/PixelMemoryLimit.h"

#include <atomic>

namespace image {

namespace {
std::atomic<std::uint64_t> limitBytes{DefaultPixelMemoryLimit};
}

void setPixelMemoryLimit(std::uint64_t bytes) {
    limitBytes.store(bytes);
}

std::uint64_t pixelMemoryLimit() {
    return limitBytes.load();
}

std::uint64_t allowedPixelBytes(std::int64_t rowBytes, std::int64_t rows) {
    if (rowBytes <= 0 || rows <= 0)
        return 0;
    const auto r = static_cast<std::uint64_t>(rowBytes);
    const auto n = static_cast<std::uint64_t>(rows);
    // Dividing detects an overflow before the product is formed; n is at least 1 here.
    if (r > UINT64_MAX / n)
        return 0;
    const std::uint64_t bytes = r * n;
    // Beyond what the address space can index, whatever the limit says.
    if (bytes > static_cast<std::uint64_t>(INT64_MAX) || bytes > pixelMemoryLimit())
        return 0;
    return bytes;
}

} // namespace image
