/*
 * Checks, byte for byte, how a c32bppDIB gives out its pixels, takes them in, saves them as BMP
 * and turns them into regions. The tests build tiny images with the fixture helpers, which count y
 * from the top, while the image's memory starts with the bottom row. Pixels are listed as blue,
 * green, red, alpha, with the colours already multiplied by alpha. GetDIBbits and SetDIBbits share
 * their rectangle rules: a width or height of 0 reaches to the edge, a larger one is cut there,
 * and a negative value or a start outside the image is refused.
 */
#include "../ImageFixtures.h"

#include "image/core/modParsers.h"

#include <gtest/gtest.h>

using namespace image;
using namespace imagetest;

namespace {
// The top byte is widened to unsigned before the shift, since a value of 128 or more moved up by
// 24 bits would not fit a signed int.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}
} // namespace

TEST(GetPixel, ReadsFromTheTopAndDividesBack) {
    c32bppDIB d;
    d.InitializeDIB(2, 2);
    put(d, 0, 0, {64, 32, 16, 128});
    put(d, 1, 1, {200, 10, 10, 100}); // blue above its alpha
    // (0, 0) is the first pixel of the last memory row.
    EXPECT_EQ(d.BitsPointer()[8], 64);
    // An odd starting value shows that GetPixel really writes the alpha.
    std::int32_t a = -7;
    // The result holds red in the low byte and blue in the third, the reverse of the order in
    // which put takes them.
    EXPECT_EQ(d.GetPixel(0, 0, a, true), 16 | 32 << 8 | 64 << 16);
    EXPECT_EQ(a, 128);
    // Passing false divides by alpha and truncates: 16 × 255 / 128 gives 31, 32 gives 63 and 64
    // gives 127.
    EXPECT_EQ(d.GetPixel(0, 0, a, false), 31 | 63 << 8 | 127 << 16);
    // Blue would be 200 × 255 / 100 = 510. Without the clamp to 255 its extra bit would run into
    // the byte above.
    EXPECT_EQ(d.GetPixel(1, 1, a, false), 25 | 25 << 8 | 255 << 16); // clamped, no spill
    // One step past each of the four edges. A real colour fills 24 bits and is never negative, so
    // -1 cannot be mistaken for one, and alpha is set to 0 rather than left at 100.
    for (auto [x, y] : {std::pair{-1, 0}, {2, 0}, {0, 2}, {0, -1}}) {
        EXPECT_EQ(d.GetPixel(x, y, a, true), -1);
        EXPECT_EQ(a, 0);
    }
}

TEST(GetDIBbits, LayoutsTable) {
    c32bppDIB d;
    // Top row: (1,2,3,255) (4,5,6,255) (7,8,9,255); bottom row: (10,20,40,128) and so on.
    fill(d,
         {{{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}}, {{10, 20, 40, 128}, {0, 0, 0, 0}, {1, 1, 1, 1}}});
    struct Case {
        bool bgr, is32, aligned, bottomUp, premultiplied;
        std::int64_t rowBytes;
        std::vector<std::uint8_t> firstRow;
    };
    // The 24-bit rows take 9 bytes, padded with zeros to 12 when aligned. The fourth case starts
    // with the top row and swaps red and blue. The last divides by alpha: 10, 20, 40 at alpha 128
    // become 19, 39, 79, and 1 at alpha 1 becomes 255, while a fully transparent pixel stays zero.
    const Case cases[] = {
        {true, true, true, true, true, 12, {10, 20, 40, 128, 0, 0, 0, 0, 1, 1, 1, 1}},
        {true, false, true, true, true, 12, {10, 20, 40, 0, 0, 0, 1, 1, 1, 0, 0, 0}},
        {true, false, false, true, true, 9, {10, 20, 40, 0, 0, 0, 1, 1, 1}},
        {false, true, true, false, true, 12, {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255}},
        {true, true, true, true, false, 12, {19, 39, 79, 128, 0, 0, 0, 0, 255, 255, 255, 1}},
    };
    for (const Case& c : cases) {
        c32bppDIB::PixelBytes out;
        ASSERT_TRUE(
            d.GetDIBbits(out, true, c.bgr, c.is32, c.aligned, c.bottomUp, 0, 0, 0, 0, c.premultiplied));
        EXPECT_EQ(out.rowBytes, c.rowBytes);
        EXPECT_EQ(out.rows, 2);
        ASSERT_EQ(out.bytes.size(), static_cast<std::size_t>(c.rowBytes * 2));
        EXPECT_EQ(std::vector<std::uint8_t>(out.bytes.begin(), out.bytes.begin() + c.rowBytes), c.firstRow);
    }
    // All defaults: exactly the image's memory.
    c32bppDIB::PixelBytes all;
    ASSERT_TRUE(d.GetDIBbits(all));
    EXPECT_TRUE(all.twoDimensional);
    // 24 bytes are 3 × 2 pixels of 4 bytes, in the same bottom-up order as memory.
    EXPECT_EQ(0, std::memcmp(all.bytes.data(), d.BitsPointer(), 24));
}

TEST(GetDIBbits, RectanglesAndRefusals) {
    c32bppDIB d;
    fill(d, {{mark(1), mark(2), mark(3)}, {mark(4), mark(5), mark(6)}});
    c32bppDIB::PixelBytes out;
    // (1, 0) to the edge, top row first: 2 × 2 pixels.
    ASSERT_TRUE(d.GetDIBbits(out, false, true, true, true, false, 1, 0, 100, 0));
    // The width of 100 is cut to the 2 pixels right of x = 1, and the height of 0 stands for both
    // rows.
    EXPECT_EQ(out.rowBytes, 8);
    EXPECT_EQ(out.rows, 2);
    EXPECT_EQ(out.bytes[0], 2);
    // Byte 8 starts the second output row. It comes from the lower image row because the top row
    // was asked for first.
    EXPECT_EQ(out.bytes[8], 5);
    // Refusals leave the output untouched.
    out.bytes = {42};
    struct Case {
        std::int32_t x, y, w, h;
    };
    // Starts at x = 3 and y = 2 lie just past the last column and row, so they are refused rather
    // than giving an empty result.
    for (const Case& c : {Case{-1, 0, 0, 0}, Case{3, 0, 0, 0}, Case{0, 2, 0, 0}, Case{0, 0, -1, 0},
                          Case{0, 0, 0, -2}, Case{INT32_MIN, 0, 0, 0}}) {
        EXPECT_FALSE(d.GetDIBbits(out, true, true, true, true, true, c.x, c.y, c.w, c.h));
        EXPECT_EQ(out.bytes, std::vector<std::uint8_t>{42});
    }
    c32bppDIB empty;
    EXPECT_FALSE(empty.GetDIBbits(out));
    // Width reaching past the edge at the far corner: one pixel.
    ASSERT_TRUE(d.GetDIBbits(out, true, true, true, true, true, 2, 1, INT32_MAX, INT32_MAX));
    // Adding the start to INT32_MAX would overflow 32 bits, so the cut has to be worked out
    // without that sum wrapping.
    EXPECT_EQ(out.bytes.size(), 4u);
    EXPECT_EQ(out.bytes[0], 6);
}

TEST(SetDIBbits, CopiesAndFixesAlpha) {
    c32bppDIB d;
    d.InitializeDIB(2, 2);
    // Opaque, RGB order, top row first.
    std::vector<std::uint8_t> in = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
    ASSERT_TRUE(d.SetDIBbits(in, false, true, true, false));
    // The input bytes 1, 2, 3 are red, green, blue, and are stored in reverse.
    EXPECT_EQ(get(d, 0, 0), (Bgra{3, 2, 1, 255}));
    EXPECT_EQ(get(d, 1, 1), (Bgra{12, 11, 10, 255}));
    // All the input alphas are 255, so the image is not marked as having alpha.
    EXPECT_FALSE(d.Alpha());

    // Straight alpha is premultiplied and Alpha becomes true.
    std::vector<std::uint8_t> straight = {100, 255, 0, 128, 0, 0, 0, 0, 9, 9, 9, 255, 9, 9, 9, 255};
    // Set beforehand to show that loading new pixels keeps the image type.
    d.SetImageType(FormatPng);
    ASSERT_TRUE(d.SetDIBbits(straight));
    EXPECT_TRUE(d.Alpha());
    // 100 × 128 / 255 gives 50, and a full 255 becomes 128, equal to the alpha.
    EXPECT_EQ(get(d, 0, 1), (Bgra{50, 128, 0, 128})); // first input row is the bottom row
    EXPECT_EQ(d.ImageType(), FormatPng);

    // 24-bit rows of one pixel into (1, 0): the alpha bytes keep their values.
    std::vector<std::uint8_t> one = {50, 60, 70, 0, 0, 0, 0, 0};
    ASSERT_TRUE(d.SetDIBbits(one, true, false, true, true, 1, 0, 1, 1));
    // The 255 was left by the previous load; 24-bit input has no alpha to replace it.
    EXPECT_EQ(get(d, 1, 0), (Bgra{50, 60, 70, 255}));
    EXPECT_EQ(get(d, 0, 1), (Bgra{50, 128, 0, 128}));

    // The input must cover row length × the full height, even for one row.
    std::vector<std::uint8_t> shortInput(4, 0);
    // The 4 bytes would cover the one row asked for, but 4 × 2 are required.
    EXPECT_FALSE(d.SetDIBbits(shortInput, true, false, true, true, 1, 1, 1, 1));
    EXPECT_FALSE(d.SetDIBbits({}, true));
    EXPECT_FALSE(d.SetDIBbits(in, true, true, true, true, -1, 0));
    EXPECT_FALSE(d.SetDIBbits(in, true, true, true, true, 0, 2));
    EXPECT_FALSE(d.SetDIBbits(in, true, true, true, true, 0, 0, -1, 0));
}

TEST(SaveToStream, BmpBytes) {
    for (bool alpha : {false, true}) {
        c32bppDIB d;
        fill(d, {{{1, 2, 3, 255}, {4, 5, 6, 255}}, {{7, 8, 9, 255}, {10, 11, 12, 255}}});
        d.SetAlpha(alpha);
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(d.SaveToStream(out));
        // 14 bytes of file header, 40 of info header and 16 of pixels. The size is the same for
        // both depths, because a 24-bit row of 6 bytes is padded to 8, the length of a 32-bit row.
        ASSERT_EQ(out.size(), 70u);
        EXPECT_EQ(out[0], 'B');
        EXPECT_EQ(out[1], 'M');
        EXPECT_EQ(le32(out, 2), 70u);
        EXPECT_EQ(le32(out, 6), 0u);
        EXPECT_EQ(le32(out, 10), 54u);
        EXPECT_EQ(le32(out, 14), 40u);
        EXPECT_EQ(le32(out, 18), 2u);
        // A positive height means that the rows are stored bottom first, as the pixel bytes below
        // confirm.
        EXPECT_EQ(le32(out, 22), 2u);
        EXPECT_EQ(out[26] | out[27] << 8, 1);
        // The alpha flag picks the depth, even though the pixels here are all opaque.
        EXPECT_EQ(out[28] | out[29] << 8, alpha ? 32 : 24);
        EXPECT_EQ(le32(out, 30), 0u);
        EXPECT_EQ(le32(out, 34), 16u);
        for (std::size_t i = 38; i < 54; ++i)
            EXPECT_EQ(out[i], 0);
        const std::vector<std::uint8_t> rows =
            alpha ? std::vector<std::uint8_t>{7, 8, 9, 255, 10, 11, 12, 255, 1, 2, 3, 255, 4, 5, 6, 255}
                  : std::vector<std::uint8_t>{7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0};
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 54, out.end()), rows);
    }
    c32bppDIB empty;
    std::vector<std::uint8_t> out{1};
    EXPECT_FALSE(empty.SaveToStream(out));
}

TEST(CreateRegion, StylesAndOffsets) {
    c32bppDIB d;
    // Row 0: opaque, transparent, opaque; row 1: alpha 1 in the middle.
    fill(d, {{{0, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 0, 255}}, {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}}});
    auto exact = d.CreateRegion(modParsers::RegionExact);
    ASSERT_TRUE(exact);
    // Rectangles are left, top, right, bottom, with right and bottom exclusive. An alpha of 1 is
    // enough to count as part of the region.
    EXPECT_EQ(exact->rects(), (std::vector<PixelRect>{{0, 0, 1, 1}, {2, 0, 3, 1}, {1, 1, 2, 2}}));
    EXPECT_FALSE(exact->contains(1, 0));
    auto spans = d.CreateRegion(modParsers::RegionRowSpans);
    // One rectangle runs from the first to the last visible pixel of a row, so the gap at (1, 0)
    // is covered here.
    EXPECT_EQ(spans->rects(), (std::vector<PixelRect>{{0, 0, 3, 1}, {1, 1, 2, 2}}));
    auto bounds = d.CreateRegion(modParsers::RegionBounds, 10, -5);
    // The whole box (0, 0, 3, 2) is moved by (10, -5).
    EXPECT_EQ(bounds->rects(), (std::vector<PixelRect>{{10, -5, 13, -3}}));
    // The styles in use lie between these two values; an unknown one gives no region.
    EXPECT_FALSE(d.CreateRegion(3));
    EXPECT_FALSE(d.CreateRegion(-1));
    c32bppDIB empty;
    EXPECT_FALSE(empty.CreateRegion(0));
}

// Rectangles reaching past the right and bottom edges are cut there, on the way in and out.
TEST(SetDIBbits, RectanglesCrossingTheEdgeAreCut) {
    c32bppDIB d;
    d.InitializeDIB(3, 3);
    // cutW and cutH are the size left after cutting: from (1, 1) in a 3 × 3 image, 100 × 100
    // shrinks to 2 × 2.
    struct Case {
        std::int32_t x, y, w, h;
        std::int32_t cutW, cutH;
    };
    for (const Case& c :
         {Case{1, 1, 100, 100, 2, 2}, Case{2, 0, INT32_MAX, 1, 1, 1}, Case{0, 2, 0, 0, 3, 1}}) {
        // Clears what the previous case wrote, so that pixels outside the rectangle must read as
        // alpha 0.
        d.EraseDIB();
        // One input row per image row, each as long as the cut rectangle's row.
        std::vector<std::uint8_t> in(static_cast<std::size_t>(c.cutW) * 4 * 3, 200);
        ASSERT_TRUE(d.SetDIBbits(in, true, true, true, false, c.x, c.y, c.w, c.h));
        for (std::int32_t y = 0; y < 3; ++y)
            for (std::int32_t x = 0; x < 3; ++x) {
                const bool inside = x >= c.x && x < c.x + c.cutW && y >= c.y && y < c.y + c.cutH;
                // Alpha alone is compared, since the straight colours are multiplied by it on the
                // way in.
                EXPECT_EQ(get(d, x, y)[3], inside ? 200 : 0) << x << "," << y;
            }
        c32bppDIB::PixelBytes out;
        ASSERT_TRUE(d.GetDIBbits(out, true, true, false, false, true, c.x, c.y, c.w, c.h, false));
        // Unaligned 24-bit rows have no padding, so a cut width of 2 gives exactly 6 bytes.
        EXPECT_EQ(out.rowBytes, c.cutW * 3);
        EXPECT_EQ(out.rows, c.cutH);
    }
}
