#pragma once
// A block of pixel memory with its layout: the component's stand-in for a device-independent
// bitmap section.
//
// Rows are stored bottom-up (the first row in memory is the bottom row of the picture), each row
// padded to a multiple of 4 bytes. 32-bit surfaces hold blue, green, red, alpha; 24-bit ones blue,
// green, red. All sizes are computed in 64 bits, and every surface obeys the pixel-memory limit.
#include <cstdint>
#include <memory>

namespace image {

class PixelSurface {
  public:
    // A zero-filled surface of width × height pixels at 24 or 32 bits per pixel; nullptr when a
    // size is below 1, the depth is another value, the bytes exceed the pixel-memory limit or the
    // memory cannot be had.
    static std::shared_ptr<PixelSurface> create(std::int32_t width, std::int32_t height, int bitsPerPixel);

    // Bytes per row for a depth and width, padded to a multiple of 4: ((bits × width + 31) & ~31) / 8.
    static std::int64_t rowBytesFor(int bitsPerPixel, std::int64_t width);

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    int bitsPerPixel() const { return bitsPerPixel_; }
    int bytesPerPixel() const { return bitsPerPixel_ / 8; }
    std::int64_t stride() const { return stride_; }
    std::uint64_t byteCount() const { return byteCount_; }

    std::uint8_t* bits() { return bits_.get(); }
    const std::uint8_t* bits() const { return bits_.get(); }

    // Memory row i (0 = bottom row of the picture), 0 ≤ i < height.
    std::uint8_t* memoryRow(std::int32_t i) { return bits_.get() + std::int64_t{i} * stride_; }
    const std::uint8_t* memoryRow(std::int32_t i) const { return bits_.get() + std::int64_t{i} * stride_; }
    // Picture row y counted from the top, 0 ≤ y < height.
    std::uint8_t* row(std::int32_t y) { return memoryRow(height_ - 1 - y); }
    const std::uint8_t* row(std::int32_t y) const { return memoryRow(height_ - 1 - y); }
    // First byte of the pixel at (x, y), y from the top; both inside the surface.
    std::uint8_t* pixel(std::int32_t x, std::int32_t y) { return row(y) + std::int64_t{x} * bytesPerPixel(); }
    const std::uint8_t* pixel(std::int32_t x, std::int32_t y) const {
        return row(y) + std::int64_t{x} * bytesPerPixel();
    }

    bool contains(std::int64_t x, std::int64_t y) const {
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }

  private:
    struct FreeMemory {
        void operator()(std::uint8_t* p) const;
    };
    PixelSurface() = default;

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    int bitsPerPixel_ = 0;
    std::int64_t stride_ = 0;
    std::uint64_t byteCount_ = 0;
    std::unique_ptr<std::uint8_t, FreeMemory> bits_;
};

} // namespace image
