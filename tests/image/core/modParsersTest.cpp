/*
 * Checks the stand-alone helpers: classifying and repairing the alpha of raw pixels, grey weights,
 * scan-line and pointer arithmetic, finding zlib, turning alpha into regions of rectangles, making
 * pictures from bytes, and opening and deleting files. The alpha tests feed flat byte blocks,
 * while the region tests paint small images and compare the rectangles that come back. Rectangles
 * are left, top, right, bottom, with the right and bottom edges outside. The picture loader is a
 * shared setting, so its test installs its own and removes it at the end. The library tests need
 * libz.so.1 and libm.so.6 on the machine.
 */
#include "image/core/modParsers.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace image;
using namespace image::modParsers;

namespace {
using Px = std::array<std::uint8_t, 4>; // blue, green, red, alpha

std::vector<std::uint8_t> block(std::initializer_list<Px> pixels) {
    std::vector<std::uint8_t> b;
    for (const Px& p : pixels)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}
} // namespace

TEST(modParsers, AnalyzeAlphaClasses) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> pixels;
        std::int32_t code;
        bool hasAlpha;
    };
    // Code 1 means no usable alpha, 6 colours not yet multiplied by alpha and 7 premultiplied
    // colours. A colour byte above its alpha, such as 200 over 128, cannot be premultiplied and
    // gives 6. Colour under alpha 0 counts the same way once another alpha value occurs, before or
    // after it; with alpha 0 throughout it stays code 1.
    const Case cases[] = {
        {"all transparent, any colour", block({{1, 2, 3, 0}, {0, 0, 0, 0}}), 1, false},
        {"all opaque", block({{1, 2, 3, 255}, {200, 0, 9, 255}}), 1, false},
        {"colour above alpha", block({{0, 0, 200, 128}}), 6, true},
        {"colour under transparency, opaque after", block({{0, 0, 5, 0}, {9, 9, 9, 255}}), 6, true},
        {"colour under transparency, opaque before", block({{9, 9, 9, 255}, {0, 0, 5, 0}}), 6, true},
        {"colour under transparency, partial after", block({{0, 7, 0, 0}, {1, 1, 1, 100}}), 6, true},
        {"black under transparency and opaque", block({{0, 0, 0, 0}, {9, 9, 9, 255}}), 7, true},
        {"premultiplied partial", block({{10, 20, 30, 40}, {0, 0, 0, 0}}), 7, true},
    };
    for (const Case& c : cases) {
        auto pixels = c.pixels;
        // Starts as the opposite of the expected answer, so a call that leaves it unwritten fails.
        bool hasAlpha = !c.hasAlpha;
        std::int32_t code = 0;
        AnalyzeAlpha(pixels, false, hasAlpha, code);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(hasAlpha, c.hasAlpha) << c.what;
        EXPECT_EQ(pixels, c.pixels) << c.what;
    }
    // One premultiplied pixel at alpha 200 is reported as having no alpha, so a partial value
    // alone does not yield code 7.
    auto pixels = block({{1, 1, 1, 200}});
    bool hasAlpha = true;
    std::int32_t code = -1;
    AnalyzeAlpha(pixels, false, hasAlpha, code);
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(hasAlpha);
}

TEST(modParsers, AnalyzeAlphaFixes) {
    auto noAlpha = block({{1, 2, 3, 0}, {4, 5, 6, 0}});
    bool hasAlpha = false;
    std::int32_t code = 0;
    AnalyzeAlpha(noAlpha, true, hasAlpha, code);
    EXPECT_EQ(noAlpha, block({{1, 2, 3, 255}, {4, 5, 6, 255}}));

    // Repair premultiplies: 100 × 128 ÷ 255 is 50 and 255 × 128 ÷ 255 is 128. Colour under alpha 0
    // is cleared and the opaque pixel stays.
    auto straight = block({{100, 255, 0, 128}, {9, 9, 9, 0}, {7, 8, 9, 255}});
    AnalyzeAlpha(straight, true, hasAlpha, code);
    EXPECT_EQ(code, 6);
    EXPECT_EQ(straight, block({{50, 128, 0, 128}, {0, 0, 0, 0}, {7, 8, 9, 255}}));

    // Code 7 must be left alone, since multiplying again would darken it: 30 × 40 ÷ 255 would give
    // about 5.
    auto premultiplied = block({{10, 20, 30, 40}, {0, 0, 0, 0}});
    const auto before = premultiplied;
    AnalyzeAlpha(premultiplied, true, hasAlpha, code);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(premultiplied, before);
}

TEST(modParsers, GrayscaleWeights) {
    struct Case {
        std::int32_t formula;
        float r, g, b;
    };
    // Apart from formula -1, which leaves the channels at full weight, the three weights add up to
    // 1, so white stays white. Numbers outside the table, such as 8 and -2, fall back to formula
    // 0.
    const Case cases[] = {{-1, 1, 1, 1},
                          {0, 0.299f, 0.587f, 0.114f},
                          {1, 0.213f, 0.715f, 0.072f},
                          {2, 0.333f, 0.334f, 0.333f},
                          {3, 0.8f, 0.1f, 0.1f},
                          {4, 0.1f, 0.8f, 0.1f},
                          {5, 0.1f, 0.1f, 0.8f},
                          {6, 0.45f, 0.45f, 0.1f},
                          {7, 0.1f, 0.45f, 0.45f},
                          {8, 0.299f, 0.587f, 0.114f},
                          {-2, 0.299f, 0.587f, 0.114f}};
    for (const Case& c : cases) {
        float r = 0, g = 0, b = 0;
        GetGrayscaleWeights(c.formula, r, g, b);
        EXPECT_EQ(r, c.r) << c.formula;
        EXPECT_EQ(g, c.g) << c.formula;
        EXPECT_EQ(b, c.b) << c.formula;
    }
}

TEST(modParsers, SmallArithmetic) {
    // Rows are padded to whole 4-byte units: one 24-bit pixel takes 3 bytes and becomes 4, and 33
    // one-bit pixels take 5 bytes and become 8.
    EXPECT_EQ(AlignedScanBytes(24, 1), 4);
    EXPECT_EQ(AlignedScanBytes(1, 33), 8);
    EXPECT_EQ(AlignedScanBytes(32, 5), 20);
    EXPECT_EQ(AlignedScanBytes(24, 3), 12);
    const std::uint8_t bytes[4] = {0, 0, 0, 0x0D};
    const std::uint32_t littleEndian =
        bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
    EXPECT_EQ(SwapByteOrder(littleEndian), 13u);
    EXPECT_EQ(SwapByteOrder(0x11223344u), 0x44332211u);
    EXPECT_EQ(OffsetPointer(100, 0), 100u);
    EXPECT_EQ(OffsetPointer(100, -100), 0u);
    EXPECT_EQ(OffsetPointer(100, -101), 0u);
    EXPECT_EQ(OffsetPointer(100, 5), 105u);
    EXPECT_EQ(OffsetPointer(UINTPTR_MAX - 1, 2), 0u);
    EXPECT_FALSE(GetArrayDescriptor(std::vector<int>{}));
    EXPECT_TRUE(GetArrayDescriptor(std::vector<int>{1}));
}

TEST(modParsers, LibraryProbes) {
    EXPECT_TRUE(IsFunctionExported("libz.so.1", "crc32"));
    EXPECT_FALSE(IsFunctionExported("libz.so.1", "no_such_function_here"));
    EXPECT_FALSE(IsFunctionExported("libno-such-library.so.9", "crc32"));

    ZlibProbe probe;
    probe.isCdecl = false;
    EXPECT_TRUE(FindZlib(probe, true));
    EXPECT_EQ(probe.which, 2);
    EXPECT_EQ(probe.libraryName, "libz.so.1");
    EXPECT_TRUE(probe.compress2);
    EXPECT_FALSE(probe.isCdecl); // check-only leaves the convention as it was
    EXPECT_TRUE(FindZlib(probe, false));
    EXPECT_TRUE(probe.isCdecl);

    // The first name missing, or present without crc32: the second one counts, compress2 its own.
    ZlibProbe second;
    EXPECT_TRUE(FindZlibAmong({"libno-such-zlib.so.1", "libz.so.1"}, second, true));
    // The position counts from 0, and a failed search also leaves 0, so the return value is what
    // tells a first-name hit from no hit.
    EXPECT_EQ(second.which, 1);
    EXPECT_EQ(second.libraryName, "libz.so.1");
    ZlibProbe noCrc;
    EXPECT_TRUE(FindZlibAmong({"libm.so.6", "libz.so.1"}, noCrc, true));
    EXPECT_EQ(noCrc.which, 1);
    EXPECT_TRUE(noCrc.compress2);

    ZlibProbe none;
    // libm lacks crc32, and names that carry a folder are refused, whether relative or absolute.
    EXPECT_FALSE(FindZlibAmong({"libm.so.6", "./libz.so.1", "/usr/lib/libz.so.1"}, none, false));
    EXPECT_EQ(none.which, 0);
    EXPECT_FALSE(none.compress2);
}

#include "../ImageFixtures.h"
#include "image/TempFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace imagetest;

TEST(CreateShapedRegion, StylesOnSmallPictures) {
    struct Case {
        const char* what;
        std::vector<std::vector<Bgra>> rows;
        std::vector<PixelRect> bounds, spans, exact; // empty: no region
    };
    const Bgra o{0, 0, 0, 255}, t{0, 0, 0, 0}, one{0, 0, 0, 1};
    // Style 0 gives one bounding rectangle, style 1 one span per visible row from its first to its
    // last visible pixel, gaps included, and style 2 the exact runs. For opaque, transparent,
    // opaque, style 1 gives 0 to 3 and style 2 gives 0 to 1 and 2 to 3.
    const std::vector<Case> cases = {
        {"fully transparent", {{t, t}, {t, t}}, {}, {}, {}},
        {"single alpha 1", {{t, t, t}, {t, t, one}}, {{2, 1, 3, 2}}, {{2, 1, 3, 2}}, {{2, 1, 3, 2}}},
        {"one column",
         {{t, o, t}, {t, t, t}, {t, o, t}},
         {{1, 0, 2, 3}},
         {{1, 0, 2, 1}, {1, 2, 2, 3}},
         {{1, 0, 2, 1}, {1, 2, 2, 3}}},
        {"opaque transparent opaque",
         {{o, t, o}},
         {{0, 0, 3, 1}},
         {{0, 0, 3, 1}},
         {{0, 0, 1, 1}, {2, 0, 3, 1}}},
        {"run to the right edge", {{t, o, o}}, {{1, 0, 3, 1}}, {{1, 0, 3, 1}}, {{1, 0, 3, 1}}},
    };
    for (const Case& c : cases) {
        c32bppDIB d;
        fill(d, c.rows);
        const std::vector<PixelRect>* expected[] = {&c.bounds, &c.spans, &c.exact};
        for (std::int32_t style = 0; style < 3; ++style) {
            auto r = CreateShapedRegion(d, style);
            if (expected[style]->empty()) {
                EXPECT_FALSE(r) << c.what << " " << style;
                continue;
            }
            ASSERT_TRUE(r) << c.what << " " << style;
            EXPECT_EQ(r->rects(), *expected[style]) << c.what << " " << style;
        }
    }
    // Without alpha the whole rectangle, whatever the alpha bytes say.
    c32bppDIB d;
    // New pixels are all zero, which with alpha on would give no region.
    d.InitializeDIB(4, 3);
    d.SetAlpha(false);
    for (std::int32_t style = 0; style < 3; ++style)
        EXPECT_EQ(CreateShapedRegion(d, style)->rects(), (std::vector<PixelRect>{{0, 0, 4, 3}}));
}

TEST(CreateShapedRegion, ManyRectanglesAndBatches) {
    // A checker of single pixels: 3000 rectangles of style 2.
    c32bppDIB d;
    d.InitializeDIB(100, 60);
    for (std::int32_t y = 0; y < 60; ++y)
        for (std::int32_t x = (y % 2); x < 100; x += 2)
            put(d, x, y, {0, 0, 0, 255});
    auto r = CreateShapedRegion(d, RegionExact);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rects().size(), 3000u);
    // The last argument is the index of the final rectangle, inclusive: 2999 is accepted and 3000
    // is out of range, as is a first index above the last.
    auto batched = RegionFromRectsInBatches(r->rects(), r->rects().size() - 1);
    ASSERT_TRUE(batched);
    for (std::int32_t y = 0; y < 60; ++y)
        for (std::int32_t x = 0; x < 100; ++x) {
            ASSERT_EQ(batched->contains(x, y), (x + y) % 2 == 0);
            ASSERT_EQ(r->contains(x, y), (x + y) % 2 == 0);
        }
    EXPECT_FALSE(RegionFromRects(r->rects(), 5, 3000));
    EXPECT_FALSE(RegionFromRects(r->rects(), 6, 5));
    EXPECT_FALSE(RegionFromRectsInBatches(r->rects(), 3000));
}

TEST(Region, OffsetSaturatesAndBounds) {
    // The third rectangle has equal left and right edges, holds no pixels and is dropped.
    Region r = Region::fromRects({{0, 0, 2, 2}, {5, 5, 6, 7}, {3, 3, 3, 9}});
    EXPECT_EQ(r.rects().size(), 2u);
    EXPECT_EQ(r.bounds(), (PixelRect{0, 0, 6, 7}));
    // Moved past the 32-bit range, a rectangle saturates at its edge and falls away.
    r.offset(INT32_MAX - 3, 0);
    // The second rectangle would run from INT32_MAX + 2 to INT32_MAX + 3; both edges stop at
    // INT32_MAX, so its width becomes 0.
    EXPECT_EQ(r.rects().size(), 1u);
    EXPECT_EQ(r.bounds(), (PixelRect{INT32_MAX - 3, 0, INT32_MAX - 1, 2}));
    EXPECT_FALSE(r.contains(0, 0));
    EXPECT_TRUE(r.contains(INT32_MAX - 2, 1));
}

TEST(PictureFromBytes, RangeAndLoader) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
    // Without a loader no bytes make a picture.
    EXPECT_FALSE(PictureFromBytes(bytes, 0, 5));
    // Static, so the loader lambda can fill it without a capture.
    static std::vector<std::uint8_t> seen;
    setPictureLoader([](std::span<const std::uint8_t> b) -> std::optional<Picture> {
        seen.assign(b.begin(), b.end());
        return Picture{PictureType::Bitmap, PixelSurface::create(1, 1, 32)};
    });
    ASSERT_TRUE(PictureFromBytes(bytes, 1, 3));
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{2, 3, 4}));
    struct Case {
        std::int64_t start, length;
    };
    // Ranges must lie wholly inside the 5 bytes and hold at least one. Start and length near
    // INT64_MAX would overflow if they were simply added. The loader must not run for a refused
    // range.
    for (const Case& c : {Case{-1, 2}, Case{0, 6}, Case{4, 2}, Case{5, 1}, Case{0, 0}, Case{1, -1},
                          Case{INT64_MAX, 2}, Case{2, INT64_MAX}}) {
        seen.clear();
        EXPECT_FALSE(PictureFromBytes(bytes, c.start, c.length)) << c.start << "+" << c.length;
        EXPECT_TRUE(seen.empty());
    }
    setPictureLoader(nullptr);
    EXPECT_FALSE(PictureFromHandle(nullptr, PictureType::Icon));
    auto p = PictureFromHandle(PixelSurface::create(2, 2, 32), PictureType::Icon);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->type, PictureType::Icon);
}

TEST(FileHelpers, OpenAndDelete) {
    const image::test::TempFolder folder;
    const std::filesystem::path& dir = folder.Path();
    const auto file = dir / "图片.png";
    EXPECT_EQ(OpenFileHandle(file, true, true), -1);
    int fd = OpenFileHandle(file, false, false);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    ::chmod(file.c_str(), 0444);
    // The file is read-only by now, which must not hinder reading or, further down, deleting it.
    fd = OpenFileHandle(file, true, false);
    ASSERT_GE(fd, 0);
    char buf[4] = {};
    EXPECT_EQ(::read(fd, buf, 4), 3);
    ::close(fd);
    EXPECT_TRUE(DeleteFileByName(file, true));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(DeleteFileByName(file, true));
    EXPECT_FALSE(DeleteFileByName(dir, true)); // never a folder
}
