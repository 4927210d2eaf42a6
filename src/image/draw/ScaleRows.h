#pragma once
// The own scaling's rows: the sampling of one scaling worked out once, then any band of output rows
// made from it, into whatever memory the caller hands over row by row (a whole output buffer, or a
// short piece that is blended straight into the destination).
//
// Nearest neighbour copies the source pixel of each output pixel. Bilinear mixes up to two rows (iy
// with fy, iy − 1 with 1 − fy) and two columns (ix with 1 − fx, ix + 1 with fx): each channel is
// ⌊wa × (w0 × a0 + w1 × a1) + wb × (w0 × b0 + w1 × b1) + 1e−9⌋, in doubles, held at 255. Where every
// weight of the scaling is a whole multiple of 1/128 (enlarging or shrinking by 2, 4, 4/3 ...) those
// doubles are exact and the same bytes come from 16- and 32-bit integer sums.
#include <cstdint>
#include <vector>

namespace image::scalerows {

// Premultiplied pixels, rows bottom-up, width × 4 bytes per row.
struct Source {
    const std::uint8_t* data = nullptr;
    std::int64_t width = 0;
    std::int64_t height = 0;
    const std::uint8_t* memoryRow(std::int64_t r) const { return data + r * width * 4; }
};

// Where the rows go: place() gives the memory for n pixels of output row `row` (memory rows, 0 the
// bottom one) from column x0; done() follows once they are written there.
class RowSink {
  public:
    virtual std::uint8_t* place(std::int64_t row, std::int64_t x0, std::int64_t n) = 0;
    virtual void done(std::int64_t row, std::int64_t x0, std::int64_t n, std::uint8_t* pixels) = 0;

  protected:
    ~RowSink() = default;
};

// The pieces a sink is asked for are at most this many pixels long, except for nearest neighbour,
// which hands over whole rows.
inline constexpr std::int64_t StripPixels = 256;

struct Geometry {
    std::int64_t srcX = 0;      // first column of the source rectangle
    std::int64_t bottomRow = 0; // memory row of its bottom row
    std::int64_t srcWidth = 0;  // its size
    std::int64_t srcHeight = 0;
    double hr = 0, vr = 0;           // source pixels per output pixel
    std::int64_t skippedColumns = 0; // output columns left out on the left
    std::int64_t skippedRows = 0;    // output rows left out at the bottom
    std::int64_t width = 0;          // output size made
    std::int64_t height = 0;
};

// One output column of a bilinear scaling, and the same weights in 128ths for the integer sums.
struct Column {
    std::int64_t offset0, offset1; // byte offsets of ix and ix + 1 (ix again when its weight is 0)
    double w0, w1;                 // weights of ix and ix + 1
};
struct WholeColumn {
    std::int32_t offset0; // ix + 1 follows at offset0 + 4 where w1 is not 0
    std::int32_t weights; // w0 in the low half, w1 in the high one
};
// One output row: the memory rows mixed (the same one where a weight is 0) and their weights.
struct Row {
    std::int64_t rowA, rowB;
    double wa, wb;
};

// The widest vector units, in bits, the kernels take as things stand (what the processor has,
// setWideVectorRoutes and setWidestVectors): for the sums in doubles and for those in 128ths. A test
// hook; the kernels are chosen by the same tests.
struct VectorWidths {
    unsigned doubles = 0, whole = 0;
};
VectorWidths vectorWidths();

class Plan {
  public:
    // Throws std::bad_alloc when its tables cannot be had.
    Plan(const Source& source, bool smooth, const Geometry& g);

    // What one thread needs to make rows; made before the bands start, so a band never fails.
    struct Scratch {
        std::vector<double> mixed[2];
        std::vector<std::int16_t> whole[2];
    };
    void prepare(Scratch& scratch) const;

    // Makes output rows first .. end − 1 (memory rows).
    void makeRows(std::int64_t first, std::int64_t end, Scratch& scratch, RowSink& sink) const;

  private:
    void makeNearest(std::int64_t first, std::int64_t end, RowSink& sink) const;
    void makeSmooth(std::int64_t first, std::int64_t end, Scratch& scratch, RowSink& sink) const;

    Source source_;
    bool smooth_ = false;
    bool whole_ = false;          // every weight a multiple of 1/128
    std::int64_t wholePairs_ = 0; // the first columns, whose pixel pair lies inside the source row
    std::int64_t width_ = 0, height_ = 0;
    std::vector<std::int64_t> nearestColumns_, nearestRows_;
    std::vector<Column> columns_;
    std::vector<WholeColumn> wholeColumns_;
    std::vector<Row> rows_;
    std::vector<bool> copyStrips_; // per strip: every column takes one pixel
};

} // namespace image::scalerows
