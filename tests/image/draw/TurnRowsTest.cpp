#include "../WideVectors.h"

#include "image/draw/TurnRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

using namespace image;

namespace {

std::uint32_t nextRandom(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed;
}

// The rule of the header, pixel by pixel over the whole row: a sample inside the rectangle takes
// the pixel under it (nearest) or the mix of the four centres around it, held at the edges
// (smooth); every other pixel keeps its bytes.
void referenceRow(const turnrows::Source& s, bool smooth, double qx0, double qy0, double stepX, double stepY,
                  std::int64_t count, std::uint8_t* out) {
    auto at = [&](std::int64_t column, std::int64_t row) { // from the top-left
        return s.bits + (s.rows - 1 - row) * s.stride + column * 4;
    };
    for (std::int64_t k = 0; k < count; ++k) {
        const double qx = qx0 + static_cast<double>(k) * stepX, qy = qy0 + static_cast<double>(k) * stepY;
        if (!(qx >= static_cast<double>(s.left) && qx < static_cast<double>(s.left + s.width) &&
              qy >= static_cast<double>(s.top) && qy < static_cast<double>(s.top + s.height)))
            continue;
        std::uint8_t* o = out + k * 4;
        if (!smooth) {
            std::memcpy(
                o, at(static_cast<std::int64_t>(std::floor(qx)), static_cast<std::int64_t>(std::floor(qy))),
                4);
            continue;
        }
        const double gx = qx - 0.5, gy = qy - 0.5;
        auto ix = static_cast<std::int64_t>(std::floor(gx)), iy = static_cast<std::int64_t>(std::floor(gy));
        double fx = gx - static_cast<double>(ix), fy = gy - static_cast<double>(iy);
        if (ix < s.left || ix >= s.left + s.width - 1) {
            ix = std::clamp(ix, s.left, s.left + s.width - 1);
            fx = 0;
        }
        if (iy < s.top || iy >= s.top + s.height - 1) {
            iy = std::clamp(iy, s.top, s.top + s.height - 1);
            fy = 0;
        }
        const std::int64_t ix1 = fx != 0 ? ix + 1 : ix, iy1 = fy != 0 ? iy + 1 : iy;
        for (int c = 0; c < 4; ++c) {
            const double sum = (1 - fx) * (1 - fy) * at(ix, iy)[c] + fx * (1 - fy) * at(ix1, iy)[c] +
                               (1 - fx) * fy * at(ix, iy1)[c] + fx * fy * at(ix1, iy1)[c];
            o[c] = static_cast<std::uint8_t>(std::min(sum + 1e-9, 255.0));
        }
    }
}

struct WidestAtEnd {
    ~WidestAtEnd() { turnrows::setWidestVectors(512); }
};

} // namespace

// Turned rows by each kernel (plain and 256 bits wide) against the rule, byte for byte: random
// pictures and sub-rectangles (at the memory's edges too, so a read past them would show under the
// sanitizers), turns of every few degrees and the quarter turns with their exact steps, scales up and
// down, rows that start and end outside the picture, and the pixels outside the picture left as they
// were; smooth rows also made in pieces.
class TurnKernel : public ::testing::TestWithParam<unsigned> {};
INSTANTIATE_TEST_SUITE_P(TurnRows, TurnKernel, ::testing::Values(0u, 256u),
                         [](const auto& info) { return imagetest::widthName(info.param); });

TEST_P(TurnKernel, FollowsTheRule) {
    const unsigned widest = GetParam();
    JGB_SKIP_WITHOUT_VECTORS(widest, imagetest::Kernels::Turning);
    WidestAtEnd widestAtEnd;
    turnrows::setWidestVectors(widest);
    std::uint32_t seed = 33;
    auto below = [&](std::uint32_t n) { return static_cast<std::int64_t>(nextRandom(seed) % n); };
    for (int round = 0; round < 400; ++round) {
        const std::int64_t columns = 1 + below(round < 300 ? 24 : 200),
                           rows = 1 + below(round < 300 ? 24 : 120);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(columns * rows * 4));
        for (std::uint8_t& b : pixels)
            b = static_cast<std::uint8_t>(nextRandom(seed) >> 24);
        const bool whole = round % 3 == 0;
        const std::int64_t width = whole ? columns : 1 + below(static_cast<std::uint32_t>(columns));
        const std::int64_t height = whole ? rows : 1 + below(static_cast<std::uint32_t>(rows));
        const turnrows::Source source{pixels.data(),
                                      rows,
                                      columns * 4,
                                      below(static_cast<std::uint32_t>(columns - width + 1)),
                                      below(static_cast<std::uint32_t>(rows - height + 1)),
                                      width,
                                      height};
        // Quarter turns take exact sines, as the drawing does.
        const int degrees = round % 5 == 0 ? 90 * static_cast<int>(below(4)) : static_cast<int>(below(360));
        double cosT = std::cos(degrees * std::numbers::pi / 180),
               sinT = std::sin(degrees * std::numbers::pi / 180);
        if (degrees % 90 == 0) {
            cosT = std::round(cosT);
            sinT = std::round(sinT);
        }
        const double scale = round % 4 == 0 ? 1.0 : 0.2 + static_cast<double>(below(300)) / 100.0;
        const double stepX = cosT / scale, stepY = -sinT / scale;
        const std::int64_t count = 1 + below(static_cast<std::uint32_t>(3 * (width + height) + 20));
        const std::int64_t lines = 1 + below(12);
        for (const bool smooth : {false, true}) {
            std::vector<std::uint8_t> out(static_cast<std::size_t>(count * 4 * lines));
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] = static_cast<std::uint8_t>(i * 7 + 1);
            std::vector<std::uint8_t> expected = out, inPieces = out;
            for (std::int64_t line = 0; line < lines; ++line) {
                // Rows of the turned square, from above the picture's centre to below it;
                // the sample of pixel centres as the drawing places them (.5 where exact).
                const double ey = static_cast<double>(line) - static_cast<double>(lines) / 2 + 0.5;
                const double ex = -static_cast<double>(count) / 2 + 0.5;
                const double qx0 = static_cast<double>(source.left) + static_cast<double>(width) / 2.0 +
                                   ex * stepX + ey * sinT / scale;
                const double qy0 = static_cast<double>(source.top) + static_cast<double>(height) / 2.0 +
                                   ex * stepY + ey * cosT / scale;
                std::uint8_t* row = out.data() + line * count * 4;
                if (smooth) {
                    turnrows::smooth(source, qx0, qy0, stepX, stepY, count, row);
                    // The same row in pieces of random lengths, as a turned drawing makes it.
                    const turnrows::SmoothRow plan =
                        turnrows::smoothRow(source, qx0, qy0, stepX, stepY, count);
                    for (std::int64_t from = 0; from < count;) {
                        const std::int64_t to = std::min(count, from + 1 + below(40));
                        turnrows::smooth(source, plan, stepX, stepY, {from, to},
                                         inPieces.data() + line * count * 4);
                        from = to;
                    }
                } else {
                    turnrows::nearest(source, qx0, qy0, stepX, stepY, count, row);
                    std::memcpy(inPieces.data() + line * count * 4, row, static_cast<std::size_t>(count * 4));
                }
                referenceRow(source, smooth, qx0, qy0, stepX, stepY, count,
                             expected.data() + line * count * 4);
            }
            const std::string where = std::to_string(columns) + "x" + std::to_string(rows) + " rect " +
                                      std::to_string(source.left) + "," + std::to_string(source.top) + " " +
                                      std::to_string(width) + "x" + std::to_string(height) + " at " +
                                      std::to_string(degrees) + " degrees, scale " + std::to_string(scale) +
                                      (smooth ? " smooth" : " nearest") + " widest " + std::to_string(widest);
            ASSERT_EQ(out, expected) << where;
            ASSERT_EQ(inPieces, expected) << where << ", in pieces";
        }
    }
}

// The smooth kernels inside the picture first work each channel out in floats and keep that byte only
// where the floats leave no doubt about the double sums' byte. Every pair of bytes the kernels can
// meet side by side (a beside b, the row below the same) and one above the other (a over c, each row
// of one value), at every fraction of a row that starts and steps by multiples of 1/128 (where the
// floats are taken as exact) and at fractions just off such multiples and off the thirds, where the
// mixes come within a hair of whole numbers: byte for byte the rule, by each kernel.
TEST_P(TurnKernel, QuickSumsKeepEveryByte) {
    const unsigned widest = GetParam();
    JGB_SKIP_WITHOUT_VECTORS(widest, imagetest::Kernels::Turning);
    WidestAtEnd widestAtEnd;
    turnrows::setWidestVectors(widest);
    // Two columns; rows 2m and 2m + 1 hold the pairs 4m .. 4m + 3, one in each channel.
    constexpr std::int64_t Pairs = 65536, Rows = Pairs / 4 * 2;
    std::vector<std::uint8_t> across(static_cast<std::size_t>(Rows * 2 * 4)), down(across.size());
    const auto at = [](std::vector<std::uint8_t>& p, std::int64_t column, std::int64_t row) {
        return p.data() + ((Rows - 1 - row) * 2 + column) * 4; // rows bottom-up
    };
    for (std::int64_t m = 0; m < Rows / 2; ++m)
        for (int c = 0; c < 4; ++c) {
            const std::int64_t pair = 4 * m + c;
            const auto first = static_cast<std::uint8_t>(pair & 0xFF),
                       second = static_cast<std::uint8_t>(pair >> 8);
            for (const std::int64_t row : {2 * m, 2 * m + 1}) {
                at(across, 0, row)[c] = first;
                at(across, 1, row)[c] = second;
                at(down, 0, row)[c] = at(down, 1, row)[c] = row == 2 * m ? first : second;
            }
        }
    std::vector<double> fractions;
    for (int j = 1; j < 128; ++j)
        fractions.push_back(j / 128.0);
    for (const double near : {0.25, 0.5, 0.75, 1.0 / 3, 2.0 / 3, 0.125, 0.875})
        for (const double off : {-0x1p-31, 0x1p-31, -0x1p-22, 0x1p-22, -3e-5, 3e-5, -1.3e-4, 1.3e-4})
            fractions.push_back(near + off);
    fractions.push_back(1e-5);
    fractions.push_back(1 - 1e-5);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(Rows / 2 * 4)), expected(out.size());
    for (const bool inRows : {true, false}) {
        std::vector<std::uint8_t>& pixels = inRows ? across : down;
        const turnrows::Source source{pixels.data(), Rows, 8, 0, 0, 2, Rows};
        for (const double f : fractions) {
            // Across: the fraction between the columns, the rows alike; down: between the rows.
            const double qx0 = 0.5 + (inRows ? f : 0.375), qy0 = 0.5 + (inRows ? 0.625 : f);
            std::fill(out.begin(), out.end(), std::uint8_t{7});
            expected = out;
            turnrows::smooth(source, qx0, qy0, 0.0, 2.0, Rows / 2, out.data());
            referenceRow(source, true, qx0, qy0, 0.0, 2.0, Rows / 2, expected.data());
            ASSERT_EQ(out, expected) << (inRows ? "side by side" : "one above the other") << " at fraction "
                                     << f << " widest " << widest;
        }
    }
}
