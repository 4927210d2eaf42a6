#pragma once
// The inner step of the own turned drawing: one row of the square filled from the source.
//
// Along a row the sample point (column, row from the top, in source pixels) moves linearly from
// (qx0, qy0) by (stepX, stepY) per square pixel. A pixel whose sample lies inside the source
// rectangle receives the source pixel under it (nearest) or the bilinear mix of the four pixel
// centres around it, held inside the rectangle at its edges (smooth); the others are left as they
// are. Only the part of the row whose samples can lie inside is visited.
#include <cstdint>

namespace image::turnrows {

struct Source {
    const std::uint8_t* bits = nullptr;                    // premultiplied pixels, rows bottom-up
    std::int64_t rows = 0;                                 // rows of the pixel memory
    std::int64_t stride = 0;                               // bytes per memory row
    std::int64_t left = 0, top = 0, width = 0, height = 0; // the rectangle, from the top-left
};

// The widest vector units the kernels (and every other route) may use, in bits: 512, 256, 128 or 0
// for none beyond the baseline (within what the processor has and setWideVectorRoutes allows;
// blendrow::setWidestVectors). The bytes are the same whichever; tests compare.
void setWidestVectors(unsigned bits);

// The steps of a row that received a sample: first .. end − 1 (none when end is first).
struct Span {
    std::int64_t first = 0, end = 0;
};

Span nearest(const Source& source, double qx0, double qy0, double stepX, double stepY, std::int64_t count,
             std::uint8_t* out);
// Each channel is ⌊Σ weight × value⌋ over the four neighbours in doubles (products summed in the
// order 00, 10, 01, 11, plus 1e−9 against rounding, at most 255).
Span smooth(const Source& source, double qx0, double qy0, double stepX, double stepY, std::int64_t count,
            std::uint8_t* out);

// A smooth row made in pieces: where its samples lie, found once for all of them.
struct SmoothRow {
    double qx0 = 0, qy0 = 0;
    Span span;          // the steps that receive a sample
    Span inside;        // those whose samples lie well inside the rectangle's centres
    bool exact = false; // the start and steps are small multiples of 1/128
};
SmoothRow smoothRow(const Source& source, double qx0, double qy0, double stepX, double stepY,
                    std::int64_t count);
// The samples of the row's steps within `steps`, the same bytes as smooth() makes them; the steps
// that received one back.
Span smooth(const Source& source, const SmoothRow& row, double stepX, double stepY, Span steps,
            std::uint8_t* out);

} // namespace image::turnrows
