#pragma once
// The JPEG encoder's inner step: one 8 × 8 block of samples converted to each component that reads
// it, transformed by the Arai–Agui–Nakajima float DCT (columns, then rows) and quantised in zig-zag
// order, every value the single-precision number of the plain steps. Where the processor has the
// 256-bit units the eight samples of a block row are worked side by side; the bytes are the same.
#include <cstddef>
#include <cstdint>

namespace image::jpegblocks {

// The block's samples: row r's pixel at column c begins at rows[r] + columns[c] (blue, green, red).
// When `contiguous`, columns[c] is columns[0] + c × bytesPerPixel and the 32 bytes from each row's
// first pixel may be read.
struct Samples {
    const std::uint8_t* rows[8] = {};
    const std::size_t* columns = nullptr;
    int bytesPerPixel = 3;
    bool contiguous = false;
};

// One component reading the block: its colour conversion (red, green, blue factors and the
// constant, summed in that order), its quantisation multipliers in zig-zag order and where its 64
// coefficients go.
struct Component {
    float red = 0, green = 0, blue = 0, constant = 0;
    const float* divisors = nullptr;
    const float* divisorsByColumn = nullptr; // the same as byColumn() lays them out
    std::int16_t* out = nullptr;
};

// The 64 multipliers (zig-zag order) in the order the wide steps take them.
void byColumn(const float* divisors, float* out);

// The AAN transform of one block in natural order (row × 8 + column), in place.
void ForwardDCT(float* block);
// out[zig-zag of p] = round-half-even(block[p] × divisors[zig-zag of p]).
void QuantizeBlock(const float* block, const float* divisors, std::int16_t* out);

// Bit k set where coefficient k of the 64 is not 0.
std::uint64_t NonzeroMask(const std::int16_t* block);

// Every component of `components` (at most 3) from the one block of samples.
void encode(const Samples& samples, const Component* components, int count);

} // namespace image::jpegblocks
