/*
 * Checks the image's own mirroring, lightness, scaling and blending code, first on small pictures
 * with worked values, then against slow reference sums on pseudo-random pictures. A mirrored
 * buffer can be handed on to blending, and scaling writes into a buffer or straight into a target
 * image. Pixel rows lie bottom first in memory, while get and put count rows from the top. Vector
 * width and thread limit are process-wide settings, so fixtures and small guard objects put them
 * back, even when an assertion ends a test early.
 */
#include "../ImageFixtures.h"
#include "../WideVectors.h"

#include "image/draw/ScaleRows.h"
#include "image/pixels/BlendRow.h"
#include "image/pixels/PixelMemoryLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace image;
using namespace imagetest;

namespace {

// A w × 1 image whose column x holds mark(10 × (x + 1)).
void columns(c32bppDIB& d, std::int32_t w) {
    // Marks run 10, 20, 30 and so on, so a value read back tells which column it came from: 40
    // means column 3.
    d.InitializeDIB(w, 1);
    for (std::int32_t x = 0; x < w; ++x)
        put(d, x, 0, mark(10 * (x + 1)));
}

// A 1 × h image whose row y (from the top) holds mark(10 × (y + 1)).
void rows(c32bppDIB& d, std::int32_t h) {
    d.InitializeDIB(1, h);
    for (std::int32_t y = 0; y < h; ++y)
        put(d, 0, y, mark(10 * (y + 1)));
}

// Carries what ScaleImage changes through its reference parameters: w and h go in as the requested
// size and come out as the size left after cutting, and light comes out as 0 once the lightness
// has been applied.
struct Scaled {
    bool ok;
    PixelBuffer out;
    std::int32_t w, h;
    float light;
};

Scaled scale(const c32bppDIB& d, std::int32_t sx, std::int32_t sy, std::int32_t sw, std::int32_t sh,
             std::int32_t dx, std::int32_t dy, std::int32_t dw, std::int32_t dh, float light = 0) {
    // A source size of 0 by 0 asks for the whole image, which many tests use; the mirrored buffer
    // starts empty, so the image itself is the source.
    Scaled s{false, {}, dw, dh, light};
    PixelBuffer mirrored;
    s.ok = d.ScaleImage(s.out, mirrored, nullptr, sx, sy, sw, sh, dx, dy, s.w, s.h, s.light);
    return s;
}

} // namespace

TEST(MirrorSource, ThreeByTwoTable) {
    // A B C / D E F
    c32bppDIB d;
    fill(d, {{mark(1), mark(2), mark(3)}, {mark(4), mark(5), mark(6)}});
    struct Case {
        std::int32_t dw, dh;
        std::vector<int> expected; // top row then bottom row
    };
    const Case cases[] = {
        {-3, 2, {3, 2, 1, 6, 5, 4}}, {3, -2, {4, 5, 6, 1, 2, 3}}, {-3, -2, {6, 5, 4, 3, 2, 1}}};
    for (const Case& c : cases) {
        // The size arguments are changed by the call: a negative width or height asks for a flip
        // and comes back positive, so a later step does not flip the picture again.
        std::int32_t x = 0, y = 0, dw = c.dw, dh = c.dh;
        float light = 0;
        PixelBuffer b;
        ASSERT_TRUE(d.MirrorSource(x, y, 3, 2, dw, dh, b, nullptr, light));
        EXPECT_EQ(dw, 3);
        EXPECT_EQ(dh, 2);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(get(b, i % 3, i / 3)[0], c.expected[static_cast<std::size_t>(i)])
                << c.dw << "," << c.dh;
    }
}

TEST(MirrorSource, SubRectangleAndArguments) {
    c32bppDIB d;
    columns(d, 10);
    // The rectangle is counted in the mirrored image: columns 2, 3 and 4 of it are image columns 9
    // - 2 = 7, 6 and 5, whose marks are 80, 70 and 60.
    std::int32_t x = 2, y = 0, dw = -3, dh = 1;
    float light = 0;
    PixelBuffer b;
    ASSERT_TRUE(d.MirrorSource(x, y, 3, 1, dw, dh, b, nullptr, light));
    EXPECT_EQ(get(b, 0, 0)[0], 80); // image columns 7, 6, 5
    EXPECT_EQ(get(b, 1, 0)[0], 70);
    EXPECT_EQ(get(b, 2, 0)[0], 60);
    // The buffer holds just the rectangle, so its start is moved to 0.
    EXPECT_EQ(x, 0);

    // Nothing to mirror: false and nothing changes.
    x = 2;
    y = 0;
    dw = 10;
    dh = 10;
    EXPECT_FALSE(d.MirrorSource(x, y, 3, 1, dw, dh, b, nullptr, light));
    EXPECT_EQ(x, 2);
    EXPECT_EQ(dw, 10);
    EXPECT_EQ(dh, 10);

    c32bppDIB big;
    big.InitializeDIB(10, 8);
    x = 0;
    y = 0;
    dw = -10;
    dh = -8;
    ASSERT_TRUE(big.MirrorSource(x, y, 10, 8, dw, dh, b, nullptr, light));
    EXPECT_EQ(dw, 10);
    EXPECT_EQ(dh, 8);
}

TEST(MirrorSource, RefusesRectanglesCrossingTheEdge) {
    c32bppDIB d;
    columns(d, 4);
    struct Case {
        std::int32_t x, y, w, h;
    };
    // A rectangle reaching past an edge is refused as a whole, not trimmed, and the buffer stays
    // empty. The start at INT32_MAX checks that adding the width does not wrap round to a small
    // number that would pass.
    const Case cases[] = {{2, 0, 3, 1},  {-1, 0, 2, 1}, {0, 0, 4, 2},
                          {0, -1, 1, 1}, {0, 0, 0, 1},  {INT32_MAX, 0, 1, 1}};
    for (const Case& c : cases) {
        std::int32_t x = c.x, y = c.y, dw = -c.w, dh = c.h;
        float light = 0;
        PixelBuffer b;
        EXPECT_FALSE(d.MirrorSource(x, y, c.w, c.h, dw, dh, b, nullptr, light));
        EXPECT_TRUE(b.isEmpty());
    }
}

TEST(AdjustLightness, WorkedValues) {
    struct Case {
        float lightness;
        Bgra in, out;
    };
    // The shift is a share of the pixel's alpha, and the result is held between 0 and that alpha,
    // so colours stay premultiplied. At lightness 100 and alpha 128 the shift is 128, and 50 + 128
    // is cut to 128.
    const Case cases[] = {
        {10, {250, 0, 100, 255}, {255, 25, 125, 255}}, // Lv 25.5, d = 6502 ÷ 255 = 25, 275 capped
        {-10, {20, 30, 255, 255}, {0, 5, 230, 255}},   // d = -25
        {100, {3, 50, 0, 128}, {128, 128, 128, 128}},  // white at its own coverage
        {-100, {3, 50, 128, 128}, {0, 0, 0, 128}},     // black
        {100, {0, 0, 0, 0}, {0, 0, 0, 0}},             // transparent stays
        {50, {0, 0, 0, 1}, {0, 0, 0, 1}},              // 1 × 127.5 rounds to 128, ÷ 255 = 0
    };
    for (const Case& c : cases) {
        PixelBuffer b;
        b.create(1, 1);
        std::memcpy(b.data(), c.in.data(), 4);
        // Without an image the buffer is changed in place; with one, as further down, it is sized
        // to the image and the image keeps its pixels.
        c32bppDIB::AdjustLightness(nullptr, c.lightness, b);
        EXPECT_EQ(get(b, 0, 0), c.out) << c.lightness;
    }
    // From an image into a new buffer; an image without pixels leaves the buffer as it was.
    c32bppDIB d;
    fillAll(d, 2, 1, {10, 10, 10, 255});
    PixelBuffer b;
    c32bppDIB::AdjustLightness(&d, 10, b);
    EXPECT_EQ(get(b, 1, 0), (Bgra{35, 35, 35, 255}));
    EXPECT_EQ(get(d, 1, 0), (Bgra{10, 10, 10, 255}));
    c32bppDIB empty;
    c32bppDIB::AdjustLightness(&empty, 10, b);
    EXPECT_EQ(b.width(), 2);
    EXPECT_EQ(get(b, 1, 0), (Bgra{35, 35, 35, 255}));
}

TEST(ScaleImage, NearestNeighbourTable) {
    c32bppDIB one;
    fillAll(one, 1, 1, {1, 2, 3, 4});
    for (bool smooth : {false, true}) {
        one.setHighQualityInterpolation(smooth);
        Scaled s = scale(one, 0, 0, 0, 0, 0, 0, 3, 3);
        ASSERT_TRUE(s.ok);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(get(s.out, i % 3, i / 3), (Bgra{1, 2, 3, 4}));
    }
    c32bppDIB four;
    columns(four, 4);
    // The source column is the output column times the size ratio, rounded down: for 4 to 2 the
    // step is 2 and picks columns 0 and 2; for 2 to 4 the step is 0.5 and picks 0, 0, 1, 1.
    Scaled s = scale(four, 0, 0, 0, 0, 0, 0, 2, 1);
    EXPECT_EQ(get(s.out, 0, 0)[0], 10);
    EXPECT_EQ(get(s.out, 1, 0)[0], 30);
    c32bppDIB two;
    columns(two, 2);
    s = scale(two, 0, 0, 0, 0, 0, 0, 4, 1);
    const int expected[] = {10, 10, 20, 20};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(get(s.out, x, 0)[0], expected[x]);
}

TEST(ScaleImage, BilinearColumnsAndRows) {
    c32bppDIB two;
    columns(two, 2); // 10, 20
    two.setHighQualityInterpolation(true);
    Scaled s = scale(two, 0, 0, 0, 0, 0, 0, 4, 1);
    // Sample positions are 0, 0.5, 1 and 1.5. Position 0.5 mixes 10 and 20 to 15; 1.5 lies past
    // the start of the last column, which has no right neighbour, so that column is used alone.
    const int cols[] = {10, 15, 20, 20};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(get(s.out, x, 0)[0], cols[x]) << x;

    c32bppDIB r;
    rows(r, 2); // top 10, bottom 20
    r.setHighQualityInterpolation(true);
    s = scale(r, 0, 0, 0, 0, 0, 0, 1, 4);
    // From the bottom: row 0, row 0, row 0, the even mix; the top row never alone.
    EXPECT_EQ(get(s.out, 0, 3)[0], 20);
    EXPECT_EQ(get(s.out, 0, 2)[0], 20);
    EXPECT_EQ(get(s.out, 0, 1)[0], 20);
    EXPECT_EQ(get(s.out, 0, 0)[0], 15);

    // Truncated sums: (255 + 0) / 2 = 127.5 stores 127.
    c32bppDIB t;
    fill(t, {{{255, 0, 0, 255}, {0, 0, 0, 255}}});
    t.setHighQualityInterpolation(true);
    s = scale(t, 0, 0, 0, 0, 0, 0, 4, 1);
    EXPECT_EQ(get(s.out, 1, 0)[0], 127);
}

TEST(ScaleImage, CutAtTheDeviceOrigin) {
    c32bppDIB d;
    columns(d, 10);
    // Starting at device column -3 loses the first three output columns, so seven remain and the
    // first of them is source column 3, mark 40.
    Scaled s = scale(d, 0, 0, 10, 1, -3, 0, 10, 1);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.w, 7);
    EXPECT_TRUE(s.out.cutAtOrigin);
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(get(s.out, x, 0)[0], 10 * (x + 4));

    c32bppDIB r;
    rows(r, 10);
    // Starting four rows above the origin loses the top four output rows; the six left begin at
    // source row 4, mark 50.
    s = scale(r, 0, 0, 1, 10, 0, -4, 1, 10);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.h, 6);
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(get(s.out, 0, y)[0], 10 * (y + 5)); // the bottom six rows

    s = scale(d, 0, 0, 10, 1, -10, 0, 10, 1);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.w, 10);
    EXPECT_TRUE(s.out.isEmpty());
}

TEST(ScaleImage, LightnessAndTarget) {
    c32bppDIB d;
    fillAll(d, 2, 2, {250, 250, 250, 255});
    // Lightness 20 adds 51, which takes 250 over the top and is held at 255. It comes back as 0 so
    // that a later step does not add it again.
    Scaled s = scale(d, 0, 0, 0, 0, 0, 0, 4, 4, 20);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.light, 0.0f);
    EXPECT_EQ(get(s.out, 3, 3), (Bgra{255, 255, 255, 255}));

    c32bppDIB src, target;
    columns(src, 4);
    target.InitializeDIB(2, 3);
    PixelBuffer out, mirrored;
    // With a target image and no size, the target's own 2 by 3 is taken, and the pixels go
    // straight into it while the buffer stays empty.
    std::int32_t w = 0, h = 0;
    float light = 0;
    ASSERT_TRUE(src.ScaleImage(out, mirrored, &target, 0, 0, 0, 0, 0, 0, w, h, light));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(get(target, 1, 2)[0], 30);
}

// Every sub-rectangle at every edge, both modes, enlarged and shrunk: the samples come from inside
// the rectangle only (the marks outside it are 0) and nothing outside the buffers is touched.
TEST(ScaleImage, SubRectanglesStayInside) {
    c32bppDIB d;
    d.InitializeDIB(5, 4);
    for (bool smooth : {false, true}) {
        d.setHighQualityInterpolation(smooth);
        for (std::int32_t sx = 0; sx < 5; ++sx)
            for (std::int32_t sy = 0; sy < 4; ++sy)
                for (std::int32_t sw = 1; sx + sw <= 5; ++sw)
                    for (std::int32_t sh = 1; sy + sh <= 4; ++sh) {
                        // Clears the marks of the round before, so that pixels outside the new
                        // rectangle are 0 and would pull a mixed sample below 200.
                        d.EraseDIB();
                        for (std::int32_t y = sy; y < sy + sh; ++y)
                            for (std::int32_t x = sx; x < sx + sw; ++x)
                                put(d, x, y, mark(200));
                        for (std::int32_t dw : {1, 3, 11})
                            for (std::int32_t dh : {1, 2, 9}) {
                                Scaled s = scale(d, sx, sy, sw, sh, 0, 0, dw, dh);
                                ASSERT_TRUE(s.ok);
                                for (std::int32_t y = 0; y < dh; ++y)
                                    for (std::int32_t x = 0; x < dw; ++x)
                                        ASSERT_EQ(get(s.out, x, y), mark(200))
                                            << smooth << " " << sx << sy << sw << sh << " " << dw << "x"
                                            << dh;
                            }
                    }
    }
    // Rectangles that reach past the image are refused.
    EXPECT_FALSE(scale(d, 3, 0, 3, 1, 0, 0, 4, 4).ok);
    EXPECT_FALSE(scale(d, 0, -1, 1, 1, 0, 0, 4, 4).ok);
    // INT32_MAX + 2 would overflow 32 bits, so the range check must not rely on a plain 32-bit
    // sum.
    EXPECT_FALSE(scale(d, INT32_MAX, 0, 2, 1, 0, 0, 4, 4).ok);
}

TEST(ScaleImage, OutputOverThePixelMemoryLimitIsRefused) {
    c32bppDIB d;
    d.InitializeDIB(2, 2);
    // 100000 × 100000 pixels of 4 bytes are 40 000 000 000 bytes, far above the default limit.
    // INT32_MIN cannot be made positive in 32 bits and is refused as well.
    EXPECT_FALSE(scale(d, 0, 0, 0, 0, 0, 0, 100000, 100000).ok);
    EXPECT_FALSE(scale(d, 0, 0, 0, 0, 0, 0, INT32_MIN, 5).ok);
}

namespace {
// Opacity runs up to 255 for full strength; grey is -1 for colour as it is, or the number of a
// grey formula whose weights mix the channels.
struct BlendCase {
    const char* what;
    Bgra src, dst;
    std::int32_t opacity, grey;
    Bgra expected; // on a host image
};
} // namespace

TEST(BlendToDC, TableIntoHostAndContext) {
    // At full opacity a byte becomes old × (255 - alpha) ÷ 255 + new. Below that, the source is
    // scaled by the opacity too: for alpha 160 at 200 the effective alpha is 160 × 200 ÷ 255 =
    // 125, which leaves weight 130 for the old pixel and 200 for the new one. Grey is worked out
    // first: formula 3 turns red 200 into 0.8 × 200 = 160, and formula 0 turns red 255 into 76.
    const BlendCase cases[] = {
        {"transparent source", {0, 0, 0, 0}, {10, 20, 30, 40}, 255, -1, {10, 20, 30, 40}},
        {"opaque white over black", {255, 255, 255, 255}, {0, 0, 0, 255}, 255, -1, {255, 255, 255, 255}},
        {"opaque white at 127", {255, 255, 255, 255}, {0, 0, 0, 255}, 127, -1, {127, 127, 127, 255}},
        {"half white over white", {128, 128, 128, 128}, {255, 255, 255, 255}, 255, -1, {255, 255, 255, 255}},
        {"into transparent host", {10, 60, 90, 100}, {0, 0, 0, 0}, 255, -1, {10, 60, 90, 100}},
        {"grey 0 on red", {0, 0, 255, 255}, {1, 2, 3, 4}, 255, 0, {76, 76, 76, 255}},
        {"grey 0 partial",
         {0, 0, 100, 100},
         {200, 200, 200, 255},
         255,
         0,
         {200 * 155 / 255 + 30, 200 * 155 / 255 + 30, 200 * 155 / 255 + 30, 255}},
        {"grey 3 at 100",
         {0, 0, 200, 200},
         {50, 50, 50, 255},
         100,
         3,
         {(50 * 177 + 160 * 100) / 255, (50 * 177 + 160 * 100) / 255, (50 * 177 + 160 * 100) / 255,
          (255 * 177 + 200 * 100) / 255}},
        {"partial at 200",
         {40, 80, 120, 160},
         {90, 90, 90, 90},
         200,
         -1,
         {(90 * 130 + 40 * 200) / 255, (90 * 130 + 80 * 200) / 255, (90 * 130 + 120 * 200) / 255,
          (90 * 130 + 160 * 200) / 255}},
    };
    for (const BlendCase& c : cases) {
        c32bppDIB src, host;
        fillAll(src, 1, 1, c.src);
        fillAll(host, 1, 1, c.dst);
        PixelBuffer none;
        ASSERT_TRUE(src.BlendToDC(nullptr, none, 0, 0, 0, 0, 1, 1, c.opacity, &host, c.grey, 0)) << c.what;
        EXPECT_EQ(get(host, 0, 0), c.expected) << c.what;

        // On a context only the colour bytes change.
        c32bppDIB canvas;
        fillAll(canvas, 1, 1, c.dst);
        DrawContext* dc = canvas.LoadDIBinDC(true);
        ASSERT_TRUE(src.BlendToDC(dc, none, 0, 0, 0, 0, 1, 1, c.opacity, nullptr, c.grey, 0)) << c.what;
        canvas.LoadDIBinDC(false);
        Bgra colourOnly = c.expected;
        colourOnly[3] = c.dst[3];
        EXPECT_EQ(get(canvas, 0, 0), colourOnly) << c.what;

        // A 24-bit surface behind the context: the same colours.
        DrawContext plain;
        auto surface = PixelSurface::create(1, 1, 24);
        std::memcpy(surface->bits(), c.dst.data(), 3);
        plain.select(surface);
        ASSERT_TRUE(src.BlendToDC(&plain, none, 0, 0, 0, 0, 1, 1, c.opacity, nullptr, c.grey, 0)) << c.what;
        EXPECT_EQ(0, std::memcmp(surface->bits(), c.expected.data(), 3)) << c.what;
    }
}

TEST(BlendToDC, CutsAtTheOriginAndAtTheHost) {
    c32bppDIB src;
    columns(src, 10);
    for (bool fromMirror : {false, true}) {
        c32bppDIB host;
        host.InitializeDIB(10, 1);
        PixelBuffer b;
        if (fromMirror) {
            // The mirrored buffer runs from image column 9 down to 0. Cutting five columns at the
            // origin leaves columns 4 to 0, marks 50 down to 10, where the plain image leaves
            // marks 60 up to 100.
            std::int32_t x = 0, y = 0, w = -10, h = 1;
            float light = 0;
            ASSERT_TRUE(src.MirrorSource(x, y, 10, 1, w, h, b, nullptr, light));
        }
        ASSERT_TRUE(src.BlendToDC(nullptr, b, 0, 0, -5, 0, 10, 1, 255, &host, -1, 0));
        // Blending uses the buffer up, so it comes back empty and has to be made again for another
        // draw.
        EXPECT_TRUE(b.isEmpty());
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(get(host, x, 0)[0], fromMirror ? 10 * (5 - x) : 10 * (x + 6)) << x;
        EXPECT_EQ(get(host, 5, 0)[3], 0);
    }
    // A host smaller than the drawing: only its pixels change (ASan watches the rest).
    c32bppDIB small;
    small.InitializeDIB(3, 2);
    PixelBuffer none;
    // Drawn at 1,1 on a host of 3 by 2, the picture hits just columns 1 and 2 of the lower row, so
    // marks 10 and 20 land there and the neighbours keep alpha 0.
    ASSERT_TRUE(src.BlendToDC(nullptr, none, 0, 0, 1, 1, 10, 1, 255, &small, -1, 0));
    EXPECT_EQ(get(small, 0, 1)[3], 0);
    EXPECT_EQ(get(small, 1, 1)[0], 10);
    EXPECT_EQ(get(small, 2, 1)[0], 20);
    EXPECT_EQ(get(small, 1, 0)[3], 0);
    // Nothing left after cutting.
    EXPECT_FALSE(src.BlendToDC(nullptr, none, 0, 0, -10, 0, 10, 1, 255, &small, -1, 0));
}

TEST(BlendToDC, LightnessDrawsTheSourceRectangle) {
    c32bppDIB src, host;
    columns(src, 6);
    host.InitializeDIB(2, 1);
    PixelBuffer none;
    ASSERT_TRUE(src.BlendToDC(nullptr, none, 3, 0, 0, 0, 2, 1, 255, &host, -1, 10));
    // Columns 3 and 4 (40, 50) lightened by 25.
    EXPECT_EQ(get(host, 0, 0)[0], 65);
    EXPECT_EQ(get(host, 1, 0)[0], 75);
}

// Rectangles crossing every edge of source, host and context stay inside all buffers.
TEST(BlendToDC, RectanglesCrossingEdgesStayInside) {
    c32bppDIB src;
    fillAll(src, 4, 3, {100, 100, 100, 200});
    const std::int32_t values[] = {INT32_MIN, -5, -1, 0, 1, 3, 5, INT32_MAX};
    for (std::int32_t sx : values)
        for (std::int32_t dx : values)
            for (std::int32_t w : {1, 4, 7, INT32_MAX}) {
                c32bppDIB host;
                host.InitializeDIB(3, 3);
                PixelBuffer none;
                // The result is ignored because either answer is fine here: the point is that sums
                // such as INT32_MAX + INT32_MAX do not overflow into a range that reads or writes
                // outside the buffers.
                src.BlendToDC(nullptr, none, sx, sx, dx, dx, w, w, 200, &host, 2, 0);
                c32bppDIB canvas;
                canvas.InitializeDIB(3, 2);
                DrawContext* dc = canvas.LoadDIBinDC(true);
                src.BlendToDC(dc, none, sx, 0, dx, 0, w, 2, 255, nullptr, -1, 5);
                canvas.LoadDIBinDC(false);
            }
    SUCCEED();
}

TEST(BlendToDC, IntoItself) {
    c32bppDIB d;
    columns(d, 4);
    PixelBuffer none;
    // Source and destination overlap by two columns. A plain left-to-right copy would read column
    // 1 after it was overwritten and spread mark 10 to the end; the result must come from the old
    // pixels: 10, 10, 20, 30.
    ASSERT_TRUE(d.BlendToDC(nullptr, none, 0, 0, 1, 0, 3, 1, 255, &d, -1, 0));
    EXPECT_EQ(get(d, 0, 0)[0], 10);
    EXPECT_EQ(get(d, 1, 0)[0], 10);
    EXPECT_EQ(get(d, 2, 0)[0], 20);
    EXPECT_EQ(get(d, 3, 0)[0], 30);
}

namespace {
std::uint32_t nextRandom(std::uint32_t& seed) {
    // A linear congruential step modulo 2^32: the same seed gives the same pictures on each run,
    // so a failure can be repeated. The low eight bits are dropped, as their cycle is short in
    // such generators, which leaves 24 usable bits.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// The blending table at full opacity without grey, byte by byte.
Bgra blendByTable(Bgra d, Bgra s, bool withAlpha) {
    const std::uint32_t a = s[3];
    if (a == 0)
        return d;
    for (int k = 0; k < (withAlpha ? 4 : 3); ++k) {
        const std::uint32_t v = a == 255 && k < 3 ? s[k] : d[k] * (255 - a) / 255 + s[k];
        // For a premultiplied source the sum cannot pass 255. A colour above its alpha can push it
        // past, and the old byte then stays: old 255 under colour 200 at alpha 100 gives 255 × 155
        // ÷ 255 + 200 = 355, so 255 is kept.
        if (v <= 255)
            d[k] = static_cast<std::uint8_t>(v);
    }
    return d;
}
} // namespace

// The widest vector units the routes may take, one width per case (plain, 128, 256 and 512 bits):
// skipped where the processor lacks them.
class VectorWidth : public ::testing::TestWithParam<unsigned> {
  protected:
    void SetUp() override {
        // Skips widths the processor lacks; width 0 stands for the plain route and also turns the
        // wide routes off.
        JGB_SKIP_WITHOUT_VECTORS(GetParam(), Kernels::Common);
        setWideVectorRoutes(GetParam() != 0);
        blendrow::setWidestVectors(GetParam());
    }
    void TearDown() override {
        // Both settings go back to their widest, since tests that run later in this process share
        // them.
        blendrow::setWidestVectors(512);
        setWideVectorRoutes(true);
    }
};
INSTANTIATE_TEST_SUITE_P(Routes, VectorWidth, ::testing::Values(0u, 128u, 256u, 512u),
                         [](const auto& info) { return widthName(info.param); });

// Wide rows go through the route of each width: it must give the table's integers for every byte
// value, colours above their alpha and colours under alpha 0 included.
TEST_P(VectorWidth, BlendedRowsFollowTheTable) {
    std::uint32_t seed = 7;
    // Vector groups of 128 and 512 bits hold 4 and 16 pixels. The widths give rows shorter than a
    // group, exact groups, and rows with a remainder to finish.
    for (std::int32_t w : {1, 3, 4, 5, 16, 25, 37, 100}) {
        c32bppDIB src, host, canvas;
        src.InitializeDIB(w, 64);
        host.InitializeDIB(w, 64);
        canvas.InitializeDIB(w, 64);
        for (std::int32_t y = 0; y < 64; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                const std::uint32_t r = nextRandom(seed);
                Bgra s{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8),
                       static_cast<std::uint8_t>(r >> 16), static_cast<std::uint8_t>(nextRandom(seed))};
                // Rows cycle through four kinds: a single alpha of 0 or 255, premultiplied, mostly
                // premultiplied with every third pixel left raw, and raw, where colours may lie
                // above their alpha. The mixed rows put both sorts of pixel inside one vector
                // group.
                if (y % 4 == 0)
                    s[3] = y % 8 == 0 ? 0 : 255;
                // Premultiplied rows, so whole groups of pixels take the vector steps.
                if (y % 4 == 1 || (y % 4 == 2 && x % 3 != 0))
                    for (int c = 0; c < 3; ++c)
                        s[c] = static_cast<std::uint8_t>(s[c] * s[3] / 255);
                put(src, x, y, s);
                const std::uint32_t q = nextRandom(seed);
                const Bgra d{static_cast<std::uint8_t>(q), static_cast<std::uint8_t>(q >> 8),
                             static_cast<std::uint8_t>(q >> 16), static_cast<std::uint8_t>(q >> 4)};
                put(host, x, y, d);
                put(canvas, x, y, d);
            }
        // Host and canvas start with the same pixels and both are overwritten, so one copy serves
        // as the old picture for both checks.
        c32bppDIB before;
        before.InitializeDIB(w, 64);
        std::memcpy(before.BitsPointer(), host.BitsPointer(), host.pixelByteCount());
        PixelBuffer none;
        ASSERT_TRUE(src.BlendToDC(nullptr, none, 0, 0, 0, 0, w, 64, 255, &host, -1, 0));
        DrawContext* dc = canvas.LoadDIBinDC(true);
        ASSERT_TRUE(src.BlendToDC(dc, none, 0, 0, 0, 0, w, 64, 255, nullptr, -1, 0));
        canvas.LoadDIBinDC(false);
        for (std::int32_t y = 0; y < 64; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                ASSERT_EQ(get(host, x, y), blendByTable(get(before, x, y), get(src, x, y), true))
                    << x << "," << y;
                ASSERT_EQ(get(canvas, x, y), blendByTable(get(before, x, y), get(src, x, y), false))
                    << x << "," << y;
            }
    }
}

// Bilinear results against the sampling rule written out directly, on random pixels and sizes,
// with and without the wide vector units.
class BilinearRule : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        JGB_SKIP_WITHOUT_VECTORS(GetParam() ? 256u : 0u, Kernels::Common);
        setWideVectorRoutes(GetParam());
    }
    void TearDown() override { setWideVectorRoutes(true); }
};
INSTANTIATE_TEST_SUITE_P(ScaleImage, BilinearRule, ::testing::Bool());

TEST_P(BilinearRule, MatchesTheRule) {
    std::uint32_t seed = 99;
    c32bppDIB d;
    d.InitializeDIB(13, 9);
    for (std::uint64_t i = 0; i < d.pixelByteCount(); ++i)
        d.BitsPointer()[i] = static_cast<std::uint8_t>(nextRandom(seed));
    d.setHighQualityInterpolation(true);
    struct Case {
        std::int32_t sx, sy, sw, sh, dw, dh;
    };
    for (const Case& c : {Case{0, 0, 13, 9, 29, 17}, Case{2, 3, 7, 5, 3, 11}, Case{12, 8, 1, 1, 4, 4},
                          Case{0, 0, 13, 9, 5, 4}, Case{5, 1, 8, 8, 8, 8}}) {
        Scaled s = scale(d, c.sx, c.sy, c.sw, c.sh, 0, 0, c.dw, c.dh);
        ASSERT_TRUE(s.ok);
        const double hr = double(c.sw) / c.dw, vr = double(c.sh) / c.dh;
        // Memory row of the rectangle's bottom line, since rows are stored bottom first: with top
        // 3 and height 5 in 9 rows it is 9 - 5 - 3 = 1.
        const std::int64_t R0 = 9 - c.sh - c.sy;
        const auto* bits = d.BitsPointer();
        for (std::int32_t r = 0; r < c.dh; ++r) {
            const double py = r * vr + R0;
            const auto iy = static_cast<std::int64_t>(std::floor(py));
            const double fy = py - iy;
            for (std::int32_t x = 0; x < c.dw; ++x) {
                const double px = c.sx + x * hr;
                auto ix = static_cast<std::int64_t>(std::floor(px));
                double fx = px - ix;
                // The last column of the rectangle is taken alone, so no sample reads the column
                // to its right.
                if (ix >= c.sx + c.sw - 1) {
                    ix = c.sx + c.sw - 1;
                    fx = 0;
                }
                for (int k = 0; k < 4; ++k) {
                    auto v = [&](std::int64_t col, std::int64_t row) {
                        return bits[(row * 13 + col) * 4 + k];
                    };
                    double sum = 0;
                    // At the rectangle's bottom row there is nothing underneath to mix in, so that
                    // row gets the full weight.
                    const bool oneRow = iy <= R0;
                    const double wy1 = oneRow ? 1.0 : fy, wy0 = oneRow ? 0.0 : 1.0 - fy;
                    const std::int64_t row1 = oneRow ? R0 : iy;
                    sum += (1 - fx) * wy1 * v(ix, row1);
                    if (fx != 0)
                        sum += fx * wy1 * v(ix + 1, row1);
                    if (!oneRow) {
                        sum += (1 - fx) * wy0 * v(ix, iy - 1);
                        if (fx != 0)
                            sum += fx * wy0 * v(ix + 1, iy - 1);
                    }
                    // The tiny addition lifts a sum that rounding left just under a whole number,
                    // such as 126.9999999999, so that truncating gives 127.
                    const auto expected = static_cast<int>(std::floor(sum + 1e-9));
                    ASSERT_EQ(s.out.memoryRow(r)[x * 4 + k], expected)
                        << c.sx << " " << x << "," << r << " " << k;
                }
            }
        }
    }
}

namespace {

// The bilinear sum in the implemented order, pixel by pixel with no shared work: each of the two
// rows is mixed across its two columns (w0 × p0 + w1 × p1), then the rows are mixed
// (wa × A + wb × B), a hair is added, the sum is held at 255 and truncated.
std::vector<std::uint8_t> referenceBilinear(const c32bppDIB& d, std::int64_t sx, std::int64_t sy,
                                            std::int64_t sw, std::int64_t sh, std::int64_t dx,
                                            std::int64_t dy, std::int64_t dw, std::int64_t dh,
                                            std::int64_t& W, std::int64_t& H) {
    const double hr = static_cast<double>(sw) / static_cast<double>(dw);
    const double vr = static_cast<double>(sh) / static_cast<double>(dh);
    // Output columns lost left of the device origin. Columns are sampled from c onwards, while
    // rows count from the bottom, so cutting the top just shortens the loop and needs no offset.
    const std::int64_t c = dx < 0 ? -dx : 0;
    W = dw - c;
    H = dy < 0 ? dh + dy : dh;
    const std::int64_t R0 = d.Height() - sh - sy, lastColumn = sx + sw - 1, topRow = R0 + sh - 1;
    const std::uint8_t* bits = d.BitsPointer();
    const std::int64_t rowBytes = std::int64_t{d.Width()} * 4;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(std::max<std::int64_t>(W * H * 4, 0)));
    for (std::int64_t r = 0; r < H; ++r) {
        const double py = static_cast<double>(r) * vr + static_cast<double>(R0);
        auto iy = static_cast<std::int64_t>(std::floor(py));
        double fy = py - static_cast<double>(iy);
        // Rounding in the product could push the position just past the top row. Taking the top
        // row at full weight gives the same value there, as position topRow + 1 with fraction 0
        // would put full weight on topRow, and no row beyond the rectangle is read.
        if (iy > topRow) {
            iy = topRow;
            fy = 1.0;
        }
        const bool oneRow = iy <= R0;
        const std::int64_t rowA = oneRow ? R0 : iy, rowB = oneRow ? R0 : iy - 1;
        const double wa = oneRow ? 1.0 : fy, wb = oneRow ? 0.0 : 1.0 - fy;
        for (std::int64_t x = 0; x < W; ++x) {
            const double px = static_cast<double>(sx) + static_cast<double>(c + x) * hr;
            auto ix = static_cast<std::int64_t>(std::floor(px));
            double fx = px - static_cast<double>(ix);
            if (ix >= lastColumn) {
                ix = lastColumn;
                fx = 0;
            }
            // With no fraction the second column has weight 0; pointing it at the same column
            // keeps the read inside the rectangle.
            const std::int64_t ix1 = fx == 0 ? ix : ix + 1;
            const double w0 = 1.0 - fx, w1 = fx;
            for (int k = 0; k < 4; ++k) {
                const double a0 = bits[rowA * rowBytes + ix * 4 + k],
                             a1 = bits[rowA * rowBytes + ix1 * 4 + k];
                const double b0 = bits[rowB * rowBytes + ix * 4 + k],
                             b1 = bits[rowB * rowBytes + ix1 * 4 + k];
                const double A = w0 * a0 + w1 * a1;
                const double B = w0 * b0 + w1 * b1;
                const double v = std::min(wa * A + wb * B + 1e-9, 255.0);
                out[static_cast<std::size_t>((r * W + x) * 4 + k)] = static_cast<std::uint8_t>(v);
            }
        }
    }
    return out;
}

} // namespace

// Every byte of the smooth scaling against the reference above: random pictures, sizes,
// sub-rectangles, enlarging and shrinking in either direction, cuts at the device origin, with and
// without the wide vector units.
TEST_P(BilinearRule, EveryByteMatchesTheReferenceSum) {
    std::uint32_t seed = 2024;
    // Gives 0 up to n - 1, so n must be at least 1; the callers add 1 where they need a size.
    auto below = [&](std::uint32_t n) { return static_cast<std::int64_t>(nextRandom(seed) % n); };
    for (int round = 0; round < 300; ++round) {
        const auto w = static_cast<std::int32_t>(1 + below(round < 250 ? 40 : 300));
        const auto h = static_cast<std::int32_t>(1 + below(round < 250 ? 40 : 120));
        c32bppDIB d;
        d.InitializeDIB(w, h);
        for (std::uint64_t i = 0; i < d.pixelByteCount(); ++i)
            d.BitsPointer()[i] = static_cast<std::uint8_t>(nextRandom(seed) >> 8);
        d.setHighQualityInterpolation(true);
        const std::int64_t sw = 1 + below(static_cast<std::uint32_t>(w)),
                           sh = 1 + below(static_cast<std::uint32_t>(h));
        const std::int64_t sx = below(static_cast<std::uint32_t>(w - sw + 1));
        const std::int64_t sy = below(static_cast<std::uint32_t>(h - sh + 1));
        const std::int64_t dw = 1 + below(static_cast<std::uint32_t>(round % 3 == 0 ? 4 * sw : 3 * w + 5));
        const std::int64_t dh = 1 + below(static_cast<std::uint32_t>(round % 3 == 1 ? 4 * sh : 2 * h + 5));
        // Every fifth round starts left of the origin by 0 up to dw columns. Losing all dw of them
        // is allowed, which reaches the refusal below; in the other rounds the offset is 0 to 3
        // and cuts nothing.
        const std::int64_t dx = round % 5 == 0 ? -below(static_cast<std::uint32_t>(dw + 1)) : below(4);
        const std::int64_t dy = round % 7 == 0 ? -below(static_cast<std::uint32_t>(dh + 1)) : below(4);
        std::int64_t W = 0, H = 0;
        const std::vector<std::uint8_t> expected = referenceBilinear(d, sx, sy, sw, sh, dx, dy, dw, dh, W, H);
        // A whole rectangle is also asked for with zero sizes.
        const bool whole = sx == 0 && sy == 0 && sw == w && sh == h && round % 2 == 0;
        Scaled s = scale(d, static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy),
                         whole ? 0 : static_cast<std::int32_t>(sw), whole ? 0 : static_cast<std::int32_t>(sh),
                         static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy),
                         static_cast<std::int32_t>(dw), static_cast<std::int32_t>(dh));
        const std::string where = std::to_string(w) + "x" + std::to_string(h) + " rect " +
                                  std::to_string(sx) + "," + std::to_string(sy) + " " + std::to_string(sw) +
                                  "x" + std::to_string(sh) + " to " + std::to_string(dx) + "," +
                                  std::to_string(dy) + " " + std::to_string(dw) + "x" + std::to_string(dh);
        if (W < 1 || H < 1) {
            ASSERT_FALSE(s.ok) << where;
            continue;
        }
        ASSERT_TRUE(s.ok) << where;
        ASSERT_EQ(s.w, W) << where;
        ASSERT_EQ(s.h, H) << where;
        ASSERT_EQ(s.out.bytes().size(), expected.size()) << where;
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(s.out.data()[i], expected[i]) << where << " byte " << i;
    }
}

// Scalings whose weights are all whole 128ths (by 2, 4, 8, 1/2, 3/4, 5/4 ...) take integer sums;
// every byte still equals the reference sum in doubles, for each width of the vector units, with
// sub-rectangles reaching the picture's edges and cuts at the device origin.
TEST_P(VectorWidth, WholeWeightsMatchTheReferenceSum) {
    const unsigned widest = GetParam();
    // Output size as a multiple of the source's: numerator, denominator.
    const std::int64_t ratios[][2] = {{2, 1}, {4, 1}, {8, 1}, {1, 2}, {1, 4},
                                      {3, 4}, {5, 4}, {4, 3}, {16, 5}};
    std::uint32_t seed = 4242;
    auto below = [&](std::uint32_t n) { return static_cast<std::int64_t>(nextRandom(seed) % n); };
    for (int round = 0; round < 120; ++round) {
        const auto w = static_cast<std::int32_t>(1 + below(round < 100 ? 40 : 200));
        const auto h = static_cast<std::int32_t>(1 + below(round < 100 ? 30 : 90));
        c32bppDIB d;
        d.InitializeDIB(w, h);
        for (std::uint64_t i = 0; i < d.pixelByteCount(); ++i)
            d.BitsPointer()[i] = static_cast<std::uint8_t>(nextRandom(seed) >> 8);
        d.setHighQualityInterpolation(true);
        const bool whole = round % 2 == 0;
        const std::int64_t sw = whole ? w : 1 + below(static_cast<std::uint32_t>(w));
        const std::int64_t sh = whole ? h : 1 + below(static_cast<std::uint32_t>(h));
        const std::int64_t sx = below(static_cast<std::uint32_t>(w - sw + 1));
        const std::int64_t sy = below(static_cast<std::uint32_t>(h - sh + 1));
        const auto& rx = ratios[round % 9];
        // The second index slips by one against the first after nine rounds, so the first 81
        // rounds run through the 81 pairs of horizontal and vertical ratios once: round 0 takes
        // pair 0, 0 and round 9 takes pair 0, 1.
        const auto& ry = ratios[(round / 9 + round) % 9];
        // A quarter of a narrow rectangle can divide to 0, which is raised to 1 as the smallest
        // output size.
        const std::int64_t dw = std::max<std::int64_t>(1, sw * rx[0] / rx[1]);
        const std::int64_t dh = std::max<std::int64_t>(1, sh * ry[0] / ry[1]);
        // At most dw - 1 columns are cut, so at least one is left and the scaling has to succeed
        // in each round, unlike in the random test above.
        const std::int64_t dx = round % 5 == 0 ? -below(static_cast<std::uint32_t>(dw)) : 0;
        const std::int64_t dy = round % 7 == 0 ? -below(static_cast<std::uint32_t>(dh)) : 0;
        std::int64_t W = 0, H = 0;
        const std::vector<std::uint8_t> expected = referenceBilinear(d, sx, sy, sw, sh, dx, dy, dw, dh, W, H);
        const Scaled s = scale(d, static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy),
                               static_cast<std::int32_t>(sw), static_cast<std::int32_t>(sh),
                               static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy),
                               static_cast<std::int32_t>(dw), static_cast<std::int32_t>(dh));
        const std::string where = std::to_string(w) + "x" + std::to_string(h) + " rect " +
                                  std::to_string(sx) + "," + std::to_string(sy) + " " + std::to_string(sw) +
                                  "x" + std::to_string(sh) + " to " + std::to_string(dx) + "," +
                                  std::to_string(dy) + " " + std::to_string(dw) + "x" + std::to_string(dh) +
                                  " widest " + std::to_string(widest);
        ASSERT_TRUE(s.ok) << where;
        ASSERT_EQ(s.w, W) << where;
        ASSERT_EQ(s.h, H) << where;
        ASSERT_EQ(std::vector<std::uint8_t>(s.out.bytes().begin(), s.out.bytes().end()), expected) << where;
    }
}

// One setting holds both kinds of the scaling's sums: the widest vector units they take are those
// the processor has, within setWidestVectors and setWideVectorRoutes.
TEST(ScaleImage, WidestVectorsHoldEveryKindOfSum) {
    struct WidestAtEnd {
        ~WidestAtEnd() {
            blendrow::setWidestVectors(512);
            setWideVectorRoutes(true);
        }
    } widestAtEnd;
    // The scaling has no 128-bit sums.
    const unsigned widest = widestVectors(Kernels::Common), has512 = widest >= 256 ? widest : 0,
                   has256 = std::min(has512, 256u);
    struct Case {
        bool wide;
        unsigned widest;
    } cases[] = {{true, 512}, {true, 256}, {true, 0}, {false, 512}, {false, 0}};
    for (const Case& c : cases) {
        setWideVectorRoutes(c.wide);
        blendrow::setWidestVectors(c.widest);
        const unsigned most = c.wide ? c.widest : 0;
        const scalerows::VectorWidths widths = scalerows::vectorWidths();
        EXPECT_EQ(widths.doubles, std::min(has256, most)) << "wide " << c.wide << " widest " << c.widest;
        EXPECT_EQ(widths.whole, std::min(has512, most)) << "wide " << c.wide << " widest " << c.widest;
    }
}

// A large smooth scaling is worked in bands of rows on several threads; every byte equals the same
// scaling worked by one thread, for enlarging, shrinking, sub-rectangles and cuts at the device
// origin, with and without the wide vector units.
TEST_P(BilinearRule, LargeScalingInBandsEqualsOneThread) {
    struct ThreadLimitAtEnd {
        // A limit of 0 puts the default back; the destructor does it even when an assertion
        // returns early.
        ~ThreadLimitAtEnd() { setScalingThreadLimit(0); }
    } threadLimitAtEnd;
    struct Case {
        std::int32_t w, h, sx, sy, sw, sh, dx, dy, dw, dh;
    };
    // After cutting, the third case gives 1237 - 37 = 1200 columns and 1001 - 11 = 990 rows, which
    // 8 threads cannot share evenly. The last has 7 rows, fewer than the limit of 8.
    const Case cases[] = {
        {700, 500, 0, 0, 700, 500, 0, 0, 1100, 900},      // enlarged, 990 000 pixels
        {2000, 1200, 13, 7, 1900, 1150, 0, 0, 600, 500},  // shrunk, 300 000 pixels
        {640, 480, 5, 9, 600, 400, -37, -11, 1237, 1001}, // cut at the origin, uneven bands
        {300, 2, 0, 0, 300, 2, 0, 0, 40000, 7},           // fewer rows than threads
    };
    std::uint32_t seed = 77;
    for (const Case& k : cases) {
        c32bppDIB d;
        d.InitializeDIB(k.w, k.h);
        for (std::uint64_t i = 0; i < d.pixelByteCount(); ++i)
            d.BitsPointer()[i] = static_cast<std::uint8_t>(nextRandom(seed) >> 8);
        d.setHighQualityInterpolation(true);
        const std::string where = std::to_string(k.w) + "x" + std::to_string(k.h) + " to " +
                                  std::to_string(k.dw) + "x" + std::to_string(k.dh);
        setScalingThreadLimit(1);
        const Scaled one = scale(d, k.sx, k.sy, k.sw, k.sh, k.dx, k.dy, k.dw, k.dh);
        ASSERT_TRUE(one.ok) << where;
        // The output has to hold at least 262 144 pixels, so that a changed case cannot shrink to
        // a small picture unnoticed; the smallest here has 280 000.
        ASSERT_GE(std::int64_t{one.w} * one.h, std::int64_t{256} * 1024) << where;
        for (const unsigned limit : {0u, 3u, 8u}) {
            setScalingThreadLimit(limit);
            const Scaled banded = scale(d, k.sx, k.sy, k.sw, k.sh, k.dx, k.dy, k.dw, k.dh);
            ASSERT_TRUE(banded.ok) << where << " limit " << limit;
            ASSERT_EQ(banded.w, one.w) << where << " limit " << limit;
            ASSERT_EQ(banded.h, one.h) << where << " limit " << limit;
            // std::equal in this form reads as many bytes from the second range as the first has,
            // so the sizes must match beforehand.
            ASSERT_EQ(banded.out.bytes().size(), one.out.bytes().size()) << where << " limit " << limit;
            ASSERT_TRUE(
                std::equal(one.out.bytes().begin(), one.out.bytes().end(), banded.out.bytes().begin()))
                << where << " limit " << limit;
        }
    }
}
