#pragma once
// A pixel buffer in which the drawing routes hand mirrored, scaled and lightened copies to each
// other for one drawing call: blue, green, red, alpha bytes (premultiplied), rows bottom-up, each
// row exactly width × 4 bytes. Byte (b, r) is the byte b of memory row r (row 0 = bottom row).
// Every buffer obeys the pixel-memory limit.
#include <cstdint>
#include <vector>

namespace image {

class PixelBuffer {
  public:
    PixelBuffer() = default;

    // Replaces the contents with width × height zero pixels. False, leaving the buffer empty,
    // for a size below 1, beyond the pixel-memory limit or memory that cannot be had.
    bool create(std::int32_t width, std::int32_t height);
    // Frees the pixels.
    void clear();

    bool isEmpty() const { return bytes_.empty(); }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::int64_t rowBytes() const { return std::int64_t{width_} * 4; }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::vector<std::uint8_t>& bytes() { return bytes_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // Memory row r (0 = bottom).
    std::uint8_t* memoryRow(std::int32_t r) { return bytes_.data() + std::int64_t{r} * rowBytes(); }
    const std::uint8_t* memoryRow(std::int32_t r) const {
        return bytes_.data() + std::int64_t{r} * rowBytes();
    }

    // Set by the own scaling: the buffer already lacks what falls left of or above the device
    // origin, so blending places it at the origin instead of cutting it again.
    bool cutAtOrigin = false;

  private:
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::vector<std::uint8_t> bytes_;
};

} // namespace image
