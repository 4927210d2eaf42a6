/*
 * Checks the effects that rewrite an image's pixels in place (checkerboard, inversion, making a
 * colour transparent, mirroring) and the drop shadow, which is returned as a new image. Small
 * pictures are painted, the effect runs, and single pixels are read back, often along with the
 * alpha flag and the image type. Colour arguments carry red in the low byte while stored pixels
 * begin with blue, so 0x0000FF reads back as {0, 0, 255, 255}.
 */
#include "../ImageFixtures.h"

#include <gtest/gtest.h>

using namespace image;
using namespace imagetest;

TEST(CreateCheckerBoard, SquaresBandsAndEdges) {
    c32bppDIB d;
    d.InitializeDIB(30, 20);
    ASSERT_TRUE(d.CreateCheckerBoard(12, 0x0000FF, 0x00FF00)); // red, green
    const Bgra red{0, 0, 255, 255}, green{0, 255, 0, 255};
    EXPECT_EQ(get(d, 0, 0), red);
    EXPECT_EQ(get(d, 11, 11), red);
    EXPECT_EQ(get(d, 12, 0), green);
    EXPECT_EQ(get(d, 24, 0), red); // the third square, 6 wide
    EXPECT_EQ(get(d, 29, 11), red);
    EXPECT_EQ(get(d, 0, 12), green); // the second band, 8 high, starts with the second colour
    EXPECT_EQ(get(d, 12, 19), red);
    EXPECT_FALSE(d.Alpha());
    EXPECT_EQ(d.ImageType(), FormatCheckerboard);
    EXPECT_FALSE(d.isSelectedInOwnDC());

    // Sizes below 1 end, as size 1.
    for (std::int32_t size : {0, -3, INT32_MIN}) {
        ASSERT_TRUE(d.CreateCheckerBoard(size, 0x0000FF, 0x00FF00));
        EXPECT_EQ(get(d, 0, 0), red);
        EXPECT_EQ(get(d, 1, 0), green);
        EXPECT_EQ(get(d, 0, 1), green);
    }
    // One square of this size covers the whole image, so its last pixel still has the first
    // colour, white by default.
    ASSERT_TRUE(d.CreateCheckerBoard(INT32_MAX));
    EXPECT_EQ(get(d, 29, 19), (Bgra{255, 255, 255, 255}));
    c32bppDIB empty;
    EXPECT_FALSE(empty.CreateCheckerBoard());
}

TEST(MakeImageInverse, PremultipliedAndTwiceRestores) {
    c32bppDIB d;
    fill(d, {{{10, 20, 30, 255}, {10, 100, 40, 128}, {5, 5, 5, 0}}});
    const c32bppDIB::PixelBytes before = [&] {
        c32bppDIB::PixelBytes b;
        d.GetDIBbits(b);
        return b;
    }();
    ASSERT_TRUE(d.MakeImageInverse());
    EXPECT_EQ(get(d, 0, 0), (Bgra{245, 235, 225, 255}));
    // Premultiplied colours are inverted against their own alpha: 128 - 10 = 118, 128 - 100 = 28,
    // 128 - 40 = 88. Doing it twice gives the old value back, as a - (a - c) = c, and the pixel
    // with alpha 0 is left as it was.
    EXPECT_EQ(get(d, 1, 0), (Bgra{118, 28, 88, 128}));
    EXPECT_EQ(get(d, 2, 0), (Bgra{5, 5, 5, 0}));
    ASSERT_TRUE(d.MakeImageInverse());
    c32bppDIB::PixelBytes after;
    d.GetDIBbits(after);
    EXPECT_EQ(after.bytes, before.bytes);
}

TEST(MakeTransparent, ClearsAndReverts) {
    c32bppDIB d;
    fill(d, {{{255, 255, 255, 255}, {1, 2, 3, 255}}, {{255, 255, 254, 255}, {255, 255, 255, 255}}});
    d.SetAlpha(false);
    d.SetImageType(FormatBitmap);
    ASSERT_TRUE(d.MakeTransparent(0xFFFFFF));
    EXPECT_EQ(get(d, 0, 0), (Bgra{0, 0, 0, 0}));
    EXPECT_EQ(get(d, 1, 1), (Bgra{0, 0, 0, 0}));
    // Matching is exact: red 254 in place of 255 keeps the pixel.
    EXPECT_EQ(get(d, 0, 1), (Bgra{255, 255, 254, 255}));
    EXPECT_TRUE(d.Alpha());
    EXPECT_EQ(d.ImageType(), FormatBitmapPremultiplied);
    // Reverting paints the cleared pixels white and opaque again and takes back the alpha flag and
    // the type.
    ASSERT_TRUE(d.MakeTransparent(0xFFFFFF, true));
    EXPECT_EQ(get(d, 0, 0), (Bgra{255, 255, 255, 255}));
    EXPECT_FALSE(d.Alpha());
    EXPECT_EQ(d.ImageType(), FormatBitmap);

    // A colour nowhere in the picture changes nothing.
    c32bppDIB other;
    fillAll(other, 2, 2, {1, 2, 3, 255});
    other.SetAlpha(false);
    other.SetImageType(FormatBitmap);
    ASSERT_TRUE(other.MakeTransparent(0x000000));
    EXPECT_FALSE(other.Alpha());
    EXPECT_EQ(other.ImageType(), FormatBitmap);
}

TEST(MirrorImage, AxesAndRefusal) {
    c32bppDIB d;
    fill(d, {{mark(1), mark(2), mark(3)}, {mark(4), mark(5), mark(6)}});
    EXPECT_FALSE(d.MirrorImage(false, false));
    EXPECT_EQ(get(d, 0, 0), mark(1));
    ASSERT_TRUE(d.MirrorImage(true, false));
    EXPECT_EQ(get(d, 0, 0), mark(3));
    EXPECT_EQ(get(d, 2, 1), mark(4));
    ASSERT_TRUE(d.MirrorImage(true, true)); // a half turn of C B A / F E D
    EXPECT_EQ(get(d, 0, 0), mark(4));
    EXPECT_EQ(get(d, 2, 0), mark(6));
    EXPECT_EQ(get(d, 0, 1), mark(1));
}

TEST(CreateDropShadow, BoxSums) {
    c32bppDIB one;
    fillAll(one, 1, 1, {255, 255, 255, 255});
    one.setGdiToken(-1);
    // Depth 1 adds a pixel on every side and averages a 3 × 3 box, so the lone alpha of 255 is
    // spread as 28 over nine pixels.
    auto s = one.CreateDropShadow(1, 0x0000FF);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Width(), 3);
    EXPECT_EQ(s->Height(), 3);
    EXPECT_TRUE(s->Alpha());
    EXPECT_EQ(s->ImageType(), FormatBitmapPremultiplied);
    EXPECT_EQ(s->gdiToken(), -1);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(get(*s, x, y), (Bgra{0, 0, 255 * 28 / 255, 28})); // 255 ÷ 9

    // Depth 0: the source's alpha with the colour premultiplied by it.
    c32bppDIB src;
    fill(src, {{{0, 0, 0, 255}, {0, 0, 0, 100}}, {{0, 0, 0, 0}, {9, 9, 9, 10}}});
    // The source's own colours play no part; just its alpha does, so 0x10 at alpha 100 becomes 6.
    s = src.CreateDropShadow(0, 0x102030);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Width(), 2);
    EXPECT_EQ(get(*s, 0, 0), (Bgra{0x10, 0x20, 0x30, 255}));
    EXPECT_EQ(get(*s, 1, 0), (Bgra{0x10 * 100 / 255, 0x20 * 100 / 255, 0x30 * 100 / 255, 100}));
    EXPECT_EQ(get(*s, 0, 1), (Bgra{0, 0, 0, 0}));

    // Depth 20 counts as 10; the box of a 10 × 10 opaque square, checked against a direct sum.
    c32bppDIB square;
    fillAll(square, 10, 10, {0, 0, 0, 255});
    // One faint pixel breaks the uniform square, so a shifted or swapped window shows in the sums.
    put(square, 3, 4, {0, 0, 0, 7});
    s = square.CreateDropShadow(20);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Width(), 30);
    EXPECT_EQ(s->Height(), 30);
    for (std::int32_t y = 0; y < 30; ++y)
        for (std::int32_t x = 0; x < 30; ++x) {
            std::uint32_t sum = 0;
            // A depth of 10 gives a box of 10 + 1 + 10 = 21, and the output's origin lies 10 left
            // of and above the source's, so output x covers source columns x - 20 to x.
            for (std::int32_t sy = y - 20; sy <= y; ++sy)
                for (std::int32_t sx = x - 20; sx <= x; ++sx)
                    if (sx >= 0 && sy >= 0 && sx < 10 && sy < 10)
                        sum += get(square, sx, sy)[3];
            ASSERT_EQ(get(*s, x, y)[3], sum / (21 * 21)) << x << "," << y;
        }

    c32bppDIB empty;
    EXPECT_FALSE(empty.CreateDropShadow());
}
