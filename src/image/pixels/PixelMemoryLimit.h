#pragma once
// The one limit on pixel memory that every image and pixel buffer of the component obeys.
//
// A picture file of a few dozen bytes can ask for gigabytes of pixels; every surface, image and
// pixel buffer the component creates is refused cleanly when its pixel bytes exceed this limit.
// The component reads no settings itself: the program sets the limit from its installation
// settings at start-up.
#include <cstdint>

namespace image {

inline constexpr std::uint64_t DefaultPixelMemoryLimit = 256ull * 1024 * 1024;

// Sets the largest number of pixel bytes one image or buffer may hold (0 refuses every image).
void setPixelMemoryLimit(std::uint64_t bytes);
std::uint64_t pixelMemoryLimit();

// Bytes of a rectangle of rowBytes × rows, when both are positive, the product does not overflow
// and it stays within the limit; otherwise 0.
std::uint64_t allowedPixelBytes(std::int64_t rowBytes, std::int64_t rows);

} // namespace image
