// cICOparser on icons and cursors of the test's own builder: directory checks, entry choice, every
// bitmap depth with its mask, PNG entries, and the icon picture object.
#include "../ImageFixtures.h"
#include "IconBuilder.h"
#include "PngFixtures.h"
#include "image/codecs/ico/cICOparser.h"

#include <array>
#include <gtest/gtest.h>

namespace image::test {
namespace {

// Feeds the icon parser files assembled in memory and checks both what it reports about the
// directory and the pixels it delivers. Entries come from random bitmaps or from pngEntry, which
// stores a size as its low byte, so 256 becomes 0. A test may patch directory fields or header
// bytes before buildIcon joins the entries. Two outcomes are kept apart throughout: a refused file
// returns false and leaves the image alone, while a sound directory without a readable entry
// returns true and gives no picture. The last test converts picture objects without a file.
IconEntry pngEntry(int w, int h, int type = 6, uint32_t seed = 3) {
    const auto png = buildPng(randomSamples(w, h, 8, type, seed), {});
    return {w & 0xff, h & 0xff, 0, 1, 32, png};
}

// An image that a refused load must leave as it was.
void preload(c32bppDIB& dib) {
    // No icon in these tests is 3 x 2, so a width of 3 afterwards shows that the image was not
    // replaced.
    imagetest::fillAll(dib, 3, 2, imagetest::mark(7));
    dib.SetImageType(FormatBitmap);
}

// ---------------------------------------------------------------- directory

TEST(IcoDirectory, RefusedFilesLeaveTheImageAsItWas) {
    const IconEntry good = bitmapEntry(randomBitmap(16, 16, 32, 1));
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    // Each case starts from a fresh copy of the good entry, so one change cannot leak into the
    // next.
    auto withEntry = [&](auto change) {
        IconEntry e = good;
        change(e);
        return buildIcon({e});
    };
    // Drops bytes from the end and leaves the directory's fields as they were, so they promise
    // more than the file holds.
    auto cut = [](std::vector<uint8_t> f, size_t n) {
        f.resize(f.size() - n);
        return f;
    };
    const auto second = bitmapEntry(randomBitmap(32, 32, 8, 2));
    // The cut directory keeps 21 of its 22 bytes, 6 of header and 16 of entry. A count of 0x8001
    // is negative as a signed 16-bit number.
    const std::vector<Case> cases = {
        {"five bytes", {0, 0, 1, 0, 1}},
        {"reserved 1", buildIcon({good}, 1, 1)},
        {"type 3", buildIcon({good}, 3)},
        {"type 0", buildIcon({good}, 0)},
        {"count 0", buildIcon({good}, 1, 0, 0)},
        {"count negative", buildIcon({good}, 1, 0, 0x8001)},
        {"directory cut", cut(buildIcon({good}), good.data.size() + 1)},
        {"last entry one byte short", cut(buildIcon({second, good}), 1)},
        {"offset past the end", withEntry([](IconEntry& e) { e.offsetField = 0x7ffffff0; })},
        {"size past the end", withEntry([](IconEntry& e) { e.sizeField = int64_t(e.data.size()) + 1; })},
        {"size near 2^32", withEntry([](IconEntry& e) { e.sizeField = 0xffffffffu; })},
        {"offset plus size wraps 32 bits", withEntry([](IconEntry& e) {
             // The sum is 0x100000010, which 32-bit arithmetic would turn into 0x10, a place
             // inside the file. The bounds check needs a wider type.
             e.offsetField = 0xfffffff0u;
             e.sizeField = 0x20;
         })},
        {"no bit count anywhere", withEntry([](IconEntry& e) {
             // Clears the bit count in the directory and in the bitmap header at bytes 14 and 15,
             // so no source for the depth is left.
             e.bitCount = 0;
             e.data[14] = e.data[15] = 0;
         })},
    };
    for (const Case& c : cases) {
        c32bppDIB dib;
        preload(dib);
        cICOparser ico;
        EXPECT_FALSE(ico.LoadStream(c.file, 32, 32, &dib)) << c.name;
        EXPECT_EQ(dib.Width(), 3) << c.name;
        EXPECT_EQ(dib.ImageType(), FormatBitmap) << c.name;
    }
}

TEST(IcoDirectory, SizesSumBesideTheDirectoryEvenWhenTheChosenEntryIsWhole) {
    // Two entries that share their data: each lies inside the file, their sum does not.
    IconEntry a = bitmapEntry(randomBitmap(16, 16, 32, 1));
    IconEntry b = a;
    // Points the second entry at the first one's data, which begins after the 6-byte header and
    // two 16-byte directory entries.
    b.offsetField = 6 + 32;
    auto file = buildIcon({a, b});
    // Removes the second copy of the data. Each entry alone still ends exactly at the end of the
    // file, but directory plus both sizes exceeds it.
    file.resize(file.size() - b.data.size());
    c32bppDIB dib;
    cICOparser ico;
    EXPECT_FALSE(ico.LoadStream(file, 16, 16, &dib));
    EXPECT_FALSE(dib.hasImage());
}

TEST(IcoDirectory, WithoutAnImageOnlyTheDirectoryIsRead) {
    const auto file = buildIcon({bitmapEntry(randomBitmap(16, 16, 4, 1)),
                                 bitmapEntry(randomBitmap(48, 32, 24, 2)), pngEntry(256, 256)});
    cICOparser ico;
    // A null image asks for the directory alone; the parser can then be questioned about each
    // entry.
    ASSERT_TRUE(ico.LoadStream(file, 32, 32, nullptr));
    ASSERT_EQ(ico.IconCount(), 3);
    EXPECT_EQ(ico.type(), 1);
    const int w[] = {16, 48, 256}, h[] = {16, 32, 256}, depth[] = {4, 24, 32};
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(ico.Width(i), w[i - 1]) << i;
        EXPECT_EQ(ico.Height(i), h[i - 1]) << i;
        EXPECT_EQ(ico.bitDepth(i), depth[i - 1]) << i;
        EXPECT_EQ(ico.IsIconPNG(i), i == 3) << i;
        EXPECT_TRUE(ico.isUsable(i)) << i;
    }
    EXPECT_EQ(ico.ColorCount(1), 16);
    // A 24-bit entry has no colour table, hence 0 colours.
    EXPECT_EQ(ico.ColorCount(2), 0);
    // 158 in all: the file header, three directory entries, the entry's bitmap header and 16
    // colours of 4 bytes.
    EXPECT_EQ(ico.ColorByteOffset(1), 6 + 3 * 16 + 40 + 64);
    // Entries are numbered from 1 to the count. Numbers just outside that range answer 0.
    EXPECT_EQ(ico.Width(0), 0);
    EXPECT_EQ(ico.Width(4), 0);
}

// ---------------------------------------------------------------- choice of entry

TEST(IcoChoice, TwoPasses) {
    struct Case {
        const char* name;
        std::vector<std::array<int, 3>> entries; // width, height, depth
        int w, h, d;
        int chosen;
    };
    // For a wanted 32 x 32, a larger entry is expected to win over a smaller one, and among
    // smaller ones the largest. When no entry is large enough, 32 bits are preferred even though 8
    // were asked for. A single entry is taken whatever the request.
    const std::vector<Case> cases = {
        {"exact size wins at once", {{16, 16, 32}, {32, 32, 32}, {48, 48, 32}}, 32, 32, 32, 2},
        {"larger beats smaller: -64 against 32", {{16, 16, 32}, {48, 48, 32}}, 32, 32, 32, 2},
        {"all smaller: second pass 64 against 32", {{16, 16, 32}, {24, 24, 32}}, 32, 32, 32, 2},
        {"first of two equal scores", {{40, 40, 32}, {40, 40, 32}}, 32, 32, 32, 1},
        {"wanted 0 x 0 is 32 x 32", {{16, 16, 32}, {32, 32, 32}}, 0, 0, 32, 2},
        {"depth counts", {{32, 32, 32}, {32, 32, 8}}, 32, 32, 8, 2},
        {"second pass prefers 32 bits", {{16, 16, 8}, {16, 16, 32}}, 32, 32, 8, 2},
        {"non-square", {{32, 48, 32}, {48, 32, 32}}, 48, 32, 32, 2},
        {"a single entry", {{16, 16, 4}}, 256, 256, 32, 1},
    };
    for (const Case& c : cases) {
        std::vector<IconEntry> entries;
        for (size_t i = 0; i < c.entries.size(); ++i)
            entries.push_back(
                bitmapEntry(randomBitmap(c.entries[i][0], c.entries[i][1], c.entries[i][2], uint32_t(i))));
        const auto file = buildIcon(entries);
        cICOparser ico;
        ASSERT_TRUE(ico.LoadStream(file, c.w, c.h, nullptr)) << c.name;
        // LoadStream turns a wanted size below 1 into 32 itself; here the test does so before it
        // asks for the choice directly.
        EXPECT_EQ(ico.SelectBestEntry(c.w < 1 ? 32 : c.w, c.h < 1 ? 32 : c.h, c.d), c.chosen) << c.name;
        c32bppDIB dib;
        // The load must reach the same choice. The picture's size cannot tell entries of equal
        // size apart; in those cases the check above decides.
        ASSERT_TRUE(ico.LoadStream(file, c.w, c.h, &dib, 0, 0, c.d)) << c.name;
        EXPECT_EQ(dib.Width(), c.entries[size_t(c.chosen - 1)][0]) << c.name;
        EXPECT_EQ(dib.Height(), c.entries[size_t(c.chosen - 1)][1]) << c.name;
    }
}

TEST(IcoChoice, AnEntryThatCannotBeReadIsNeverChosen) {
    IconEntry badPng = pngEntry(32, 32);
    badPng.data[1] = 'X'; // the signature no longer holds; "IHDR" still marks it as PNG
    IconEntry depth2 = bitmapEntry(randomBitmap(32, 32, 4, 5));
    // Says 2 bits per pixel in the bitmap header, a depth the parser does not accept.
    depth2.data[14] = 2;
    IconEntry colourBitsCut = bitmapEntry(randomBitmap(32, 32, 24, 6));
    // A row of 32 pixels at 3 bytes is 96 bytes, so this keeps the header and all the colour data
    // but its last byte.
    colourBitsCut.data.resize(40 + 32 * 96 - 1);
    const IconEntry small = bitmapEntry(randomBitmap(16, 16, 32, 7));
    for (const IconEntry& bad : {badPng, depth2, colourBitsCut}) {
        // The bad entry has the wanted 32 x 32 and would win on size. Both orders are tried so
        // that the position cannot be what decides.
        for (bool badFirst : {true, false}) {
            const auto file = badFirst ? buildIcon({bad, small}) : buildIcon({small, bad});
            cICOparser ico;
            c32bppDIB dib;
            ASSERT_TRUE(ico.LoadStream(file, 32, 32, &dib));
            EXPECT_FALSE(ico.isUsable(badFirst ? 1 : 2));
            EXPECT_EQ(dib.Width(), 16);
            EXPECT_EQ(dib.ImageType(), FormatIconAlpha);
        }
        // Alone, it gives no picture, yet the file is an icon.
        cICOparser ico;
        c32bppDIB dib;
        EXPECT_TRUE(ico.LoadStream(buildIcon({bad}), 32, 32, &dib));
        EXPECT_FALSE(dib.hasImage());
    }
}

// ---------------------------------------------------------------- bitmap entries

TEST(IcoBitmaps, EveryDepthWithItsMask) {
    for (int depth : {1, 4, 8, 16, 24, 32})
        for (auto [w, h] : {std::pair{16, 16}, {13, 7}, {48, 32}, {1, 1}}) {
            const IconBitmap b = randomBitmap(w, h, depth, uint32_t(depth * 100 + w));
            for (int type : {1, 2}) {
                c32bppDIB dib;
                cICOparser ico;
                ASSERT_TRUE(ico.LoadStream(buildIcon({bitmapEntry(b)}, type), 32, 32, &dib));
                ASSERT_TRUE(dib.hasImage()) << depth << " " << w << "x" << h;
                const Rgba want{w, h, expectedRgba(b)};
                EXPECT_EQ(firstDifference(fromDib(dib), want), "") << depth << " " << w << "x" << h;
                // Works out the expected type and alpha from the source bitmap. One nonzero alpha
                // in a 32-bit entry makes it an alpha icon or cursor; otherwise the type is the
                // plain one, and alpha depends on whether a mask bit is set.
                bool ownAlpha = false, masked = false;
                for (size_t i = 0; i < b.pixels.size(); ++i) {
                    ownAlpha = ownAlpha || (depth == 32 && b.pixels[i] >> 24);
                    masked = masked || b.mask[i];
                }
                const int32_t code = ownAlpha ? (type == 1 ? FormatIconAlpha : FormatCursorAlpha)
                                              : (type == 1 ? FormatIcon : FormatCursor);
                EXPECT_EQ(dib.ImageType(), code) << depth;
                EXPECT_EQ(dib.Alpha(), ownAlpha || masked) << depth;
            }
        }
}

TEST(IcoBitmaps, AlphaFollowsTheMaskBits) {
    for (bool anyBit : {true, false}) {
        // The last argument says whether the mask has any bit set. A mask of zeros hides nothing,
        // so the image must not be flagged as having alpha.
        const IconBitmap b = randomBitmap(16, 16, 4, 9, anyBit);
        c32bppDIB dib;
        cICOparser ico;
        ASSERT_TRUE(ico.LoadStream(buildIcon({bitmapEntry(b)}), 16, 16, &dib));
        EXPECT_EQ(dib.ImageType(), FormatIcon);
        EXPECT_EQ(dib.Alpha(), anyBit);
    }
}

TEST(IcoBitmaps, ThirtyTwoBitEntryWithoutAlphaFallsBackToItsMask) {
    IconBitmap b = randomBitmap(16, 16, 32, 11);
    // Clears the alpha byte of each pixel, which leaves the mask as the sole source of
    // transparency.
    for (uint32_t& p : b.pixels)
        p &= 0xffffff;
    c32bppDIB dib;
    cICOparser ico;
    ASSERT_TRUE(ico.LoadStream(buildIcon({bitmapEntry(b)}), 16, 16, &dib));
    EXPECT_EQ(firstDifference(fromDib(dib), Rgba{16, 16, expectedRgba(b)}), "");
    EXPECT_EQ(dib.ImageType(), FormatIcon);
    EXPECT_TRUE(dib.Alpha());

    // Without a mask it is opaque.
    b.withMask = false;
    c32bppDIB bare;
    ASSERT_TRUE(ico.LoadStream(buildIcon({bitmapEntry(b)}), 16, 16, &bare));
    EXPECT_EQ(firstDifference(fromDib(bare), Rgba{16, 16, expectedRgba(b)}), "");
    EXPECT_FALSE(bare.Alpha());
}

TEST(IcoBitmaps, ThirtyTwoBitEntryIgnoresItsMaskAndMayLackIt) {
    IconBitmap b = randomBitmap(8, 8, 32, 12);
    // Makes one pixel opaque so that the entry surely has alpha of its own, whatever the random
    // pixels hold.
    b.pixels[0] |= 0xff000000u;
    const auto want = expectedRgba(b); // from its alpha alone
    for (bool mask : {true, false}) {
        b.withMask = mask;
        c32bppDIB dib;
        cICOparser ico;
        ASSERT_TRUE(ico.LoadStream(buildIcon({bitmapEntry(b)}), 8, 8, &dib));
        EXPECT_EQ(firstDifference(fromDib(dib), Rgba{8, 8, want}), "") << mask;
    }
}

TEST(IcoBitmaps, DirectorySizeRulesOverTheHeader) {
    // The header claims 64 × 64; the directory's 48 × 32 is the picture, read from the entry's bytes.
    const IconBitmap b = randomBitmap(48, 32, 8, 13);
    IconEntry e = bitmapEntry(b);
    // Bytes 4 and 8 of the bitmap header are width and height. The height counts colour and mask
    // rows together, so 128 stands for 64. Rows read at 64 pixels instead of 48 would shift the
    // picture from the second row on.
    setLe32(e.data, 4, 64);
    setLe32(e.data, 8, 128);
    c32bppDIB dib;
    cICOparser ico;
    ASSERT_TRUE(ico.LoadStream(buildIcon({e}), 48, 32, &dib));
    EXPECT_EQ(ico.Width(1), 48);
    EXPECT_EQ(ico.Height(1), 32);
    EXPECT_EQ(firstDifference(fromDib(dib), Rgba{48, 32, expectedRgba(b)}), "");
}

TEST(IcoBitmaps, HeaderWithoutBitCountTakesTheDirectorys) {
    const IconBitmap b = randomBitmap(16, 16, 8, 14);
    IconEntry e = bitmapEntry(b);
    // Bytes 14 and 15 are the header's bit count; at 0 the 8 in the directory entry has to serve.
    e.data[14] = e.data[15] = 0;
    c32bppDIB dib;
    cICOparser ico;
    ASSERT_TRUE(ico.LoadStream(buildIcon({e}), 16, 16, &dib));
    EXPECT_EQ(firstDifference(fromDib(dib), Rgba{16, 16, expectedRgba(b)}), "");
    // A cursor has no bit count in its directory (the field is the hot spot): refused.
    EXPECT_FALSE(ico.LoadStream(buildIcon({e}, 2), 16, 16, &dib));
}

TEST(IcoBitmaps, HeaderSizeIsOneBoundedValue) {
    struct Case {
        uint32_t headerSize;
        bool usable;
    };
    // The header size is a 32-bit value: 296 (0x128) has 40 in its first byte.
    for (Case c : {Case{40, true}, {296, false}, {39, false}, {0xffffffffu, false}, {12, false}}) {
        IconEntry e = bitmapEntry(randomBitmap(16, 16, 24, 15));
        setLe32(e.data, 0, c.headerSize);
        cICOparser ico;
        c32bppDIB dib;
        // The directory is whole, so the load succeeds for every header size. A bad one makes the
        // entry unusable and leaves the image empty.
        ASSERT_TRUE(ico.LoadStream(buildIcon({e}), 16, 16, &dib)) << c.headerSize;
        EXPECT_EQ(ico.isUsable(1), c.usable) << c.headerSize;
        EXPECT_EQ(dib.hasImage(), c.usable) << c.headerSize;
    }
}

// Entries compressed with RLE or stored with bit fields go through the same bitmap decoding as BMP
// files: the colour data are what lies between the colour table (or masks) and the AND mask.
TEST(IcoBitmaps, RunLengthAndBitFieldEntries) {
    auto header = [](int w, int h, int depth, uint32_t compression) {
        std::vector<uint8_t> d;
        le32(d, 40);
        le32(d, uint32_t(w));
        // The stored height is doubled because the mask's rows follow the colour rows.
        le32(d, uint32_t(2 * h));
        le16(d, 1);
        le16(d, uint32_t(depth));
        le32(d, compression);
        // The five remaining fields are zero, the image size and the number of colours among them.
        // The colour table then has its full length, 256 or 16 entries.
        for (int i = 0; i < 5; ++i)
            le32(d, 0);
        return d;
    };
    const std::vector<uint8_t> mask4x2 = {0x80, 0, 0, 0, 0, 0, 0, 0}; // bottom row's first pixel
    // RLE8 4 x 2: bottom row four of index 5, top row 1, 1, 2, 2.
    auto rle8 = header(4, 2, 8, 1);
    for (int i = 0; i < 256; ++i)
        le32(rle8, uint32_t(i * 0x010203));
    // Read in pairs: 4 of index 5, end of line, 2 of index 1, 2 of index 2, end of bitmap.
    for (uint8_t b : {4, 5, 0, 0, 2, 1, 2, 2, 0, 1})
        rle8.push_back(b);
    rle8.insert(rle8.end(), mask4x2.begin(), mask4x2.end());
    // RLE4 4 x 2: bottom row indexes 3, 4, 3, 4; top row 1, 1, 1, 1.
    auto rle4 = header(4, 2, 4, 2);
    for (int i = 0; i < 16; ++i)
        le32(rle4, uint32_t(i * 0x010203));
    // One byte holds two indexes that take turns, so 4, 0x34 gives 3, 4, 3, 4. Then come end of
    // line, four of index 1 and end of bitmap.
    for (uint8_t b : {4, 0x34, 0, 0, 4, 0x11, 0, 1})
        rle4.push_back(b);
    rle4.insert(rle4.end(), mask4x2.begin(), mask4x2.end());
    // 16-bit 5-6-5 bit fields, 2 x 2: red, green / blue, white (top row first).
    auto fields = header(2, 2, 16, 3);
    // With compression 3 the red, green and blue masks stand where a colour table would be.
    for (uint32_t m : {0xf800u, 0x07e0u, 0x001fu})
        le32(fields, m);
    for (uint32_t v : {0x001fu, 0xffffu, 0xf800u, 0x07e0u}) { // bottom row first, each row 4 bytes
        le16(fields, v);
    }
    // The mask: two rows of 2 bits, each padded to 4 bytes, with no pixel hidden.
    for (int i = 0; i < 8; ++i)
        fields.push_back(0);

    // Colour i of both tables. The value i × 0x010203 is stored lowest byte first, so index 5 is
    // blue 15, green 10, red 5. This holds up to index 85, where 3 × i reaches 255.
    auto grey = [](unsigned i) { return imagetest::Bgra{uint8_t(3 * i), uint8_t(2 * i), uint8_t(i), 255}; };
    const imagetest::Bgra clear{0, 0, 0, 0};
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        int depth;
        std::vector<std::vector<imagetest::Bgra>> rows; // top row first
    };
    // In both run-length pictures the mask hides the first pixel of the bottom row, so that pixel
    // is clear and not index 5 or 3.
    const Case cases[] = {
        {"RLE8", rle8, 8, {{grey(1), grey(1), grey(2), grey(2)}, {clear, grey(5), grey(5), grey(5)}}},
        {"RLE4", rle4, 4, {{grey(1), grey(1), grey(1), grey(1)}, {clear, grey(4), grey(3), grey(4)}}},
        {"bit fields 5-6-5",
         fields,
         16,
         {{{0, 0, 255, 255}, {0, 255, 0, 255}}, {{255, 0, 0, 255}, {255, 255, 255, 255}}}},
    };
    for (const Case& c : cases) {
        const int w = int(c.rows[0].size()), h = int(c.rows.size());
        c32bppDIB dib;
        cICOparser ico;
        ASSERT_TRUE(ico.LoadStream(buildIcon({IconEntry{w, h, 0, 1, c.depth, c.data}}), w, h, &dib))
            << c.name;
        ASSERT_TRUE(dib.hasImage()) << c.name;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(imagetest::get(dib, x, y), c.rows[size_t(y)][size_t(x)])
                    << c.name << " " << x << "," << y;
    }
}

TEST(IcoBitmaps, FromAnOffsetInsideALargerArray) {
    const IconBitmap b = randomBitmap(16, 16, 4, 16);
    const auto file = buildIcon({bitmapEntry(b)});
    // Filler on both sides of the icon; a parser that took offsets from the start of the array
    // would read it as data.
    std::vector<uint8_t> bytes(37, 0xAB);
    bytes.insert(bytes.end(), file.begin(), file.end());
    bytes.resize(bytes.size() + 21, 0xCD);
    c32bppDIB dib;
    cICOparser ico;
    ASSERT_TRUE(ico.LoadStream(bytes, 16, 16, &dib, 37, int64_t(file.size())));
    EXPECT_EQ(ico.dataLength(), int64_t(file.size()));
    EXPECT_EQ(firstDifference(fromDib(dib), Rgba{16, 16, expectedRgba(b)}), "");
    // Counted from offset 37, this length runs 37 bytes past the end of the array, so the call
    // must be refused.
    EXPECT_FALSE(ico.LoadStream(bytes, 16, 16, &dib, 37, int64_t(bytes.size())));
}

// ---------------------------------------------------------------- PNG entries

TEST(IcoPng, EntriesGoThroughThePngReader) {
    // A size beyond the directory's reach is told as the directory's byte tells it (0 is 256);
    // the picture is decoded at the stream's own size.
    struct Case {
        int w, h, widthByte, heightByte;
        int reportedWidth, reportedHeight;
    };
    // The width byte of 300 is 300 - 256 = 44, so the directory reports 44 while the picture is
    // 300 wide. 512 leaves 0, which is read as 256.
    for (const Case c : {Case{256, 256, 0, 0, 256, 256}, Case{48, 32, 48, 32, 48, 32},
                         Case{300, 20, 44, 20, 44, 20}, Case{512, 300, 0, 0, 256, 256}}) {
        IconEntry e = pngEntry(c.w, c.h);
        e.widthByte = c.widthByte;
        e.heightByte = c.heightByte;
        c32bppDIB dib;
        cICOparser ico;
        ASSERT_TRUE(ico.LoadStream(buildIcon({e}), 32, 32, &dib));
        EXPECT_TRUE(ico.IsIconPNG(1));
        EXPECT_EQ(ico.Width(1), c.reportedWidth) << c.w << "x" << c.h;
        EXPECT_EQ(ico.Height(1), c.reportedHeight) << c.w << "x" << c.h;
        EXPECT_EQ(ico.bitDepth(1), 32);
        EXPECT_EQ(dib.ImageType(), FormatPngIcon);
        EXPECT_EQ(dib.Width(), c.w);
        EXPECT_EQ(firstDifference(fromDib(dib), premultiply(libpngDecode(e.data))), "") << c.w << "x" << c.h;

        // The kept file's entry sizes say the same.
        c32bppDIB kept;
        ASSERT_TRUE(kept.LoadPicture_Stream(buildIcon({e}), 32, 32, 0, 0, true));
        std::vector<std::array<std::int32_t, 4>> sizes;
        ASSERT_EQ(kept.SourceIconSizes(sizes), 1);
        EXPECT_EQ(sizes[0][0], c.reportedWidth);
        EXPECT_EQ(sizes[0][1], c.reportedHeight);
    }
}

TEST(IcoPng, DepthFromTheDirectoryOrTheHeader) {
    struct Case {
        int colourType, sampleDepth, directoryBits, fileType;
        int depth;
    };
    // With no bit count in the directory, the depth follows from the PNG header: three samples of
    // 8 bits make 24, while 16-bit grey and grey with alpha count as 32. A directory value of 8
    // overrides the 24. In a cursor that field is the hot spot, so the header decides again.
    for (Case c : {Case{6, 8, 0, 1, 32},
                   {2, 8, 0, 1, 24},
                   {0, 4, 0, 1, 4},
                   {3, 8, 0, 1, 8},
                   {0, 16, 0, 1, 32},
                   {4, 8, 0, 1, 32},
                   {2, 8, 8, 1, 8},
                   {2, 8, 8, 2, 24}}) {
        IconEntry e = pngEntry(16, 16, 2, 1);
        // Sample depth and colour type are bytes 24 and 25: 8 of signature, 8 of chunk length and
        // name, then 8 of width and height. The chunk's checksum no longer fits, which does not
        // matter here because no image is decoded.
        e.data[24] = uint8_t(c.sampleDepth);
        e.data[25] = uint8_t(c.colourType);
        e.bitCount = c.directoryBits;
        cICOparser ico;
        ASSERT_TRUE(ico.LoadStream(buildIcon({e}, c.fileType), 16, 16, nullptr));
        EXPECT_EQ(ico.bitDepth(1), c.depth) << c.colourType << "/" << c.sampleDepth;
    }
}

TEST(IcoPng, AFailedPngEntryLeavesNoOldPicture) {
    IconEntry e = pngEntry(16, 16);
    // The signature takes 8 bytes and the whole header chunk 25, so 40 bytes end 7 bytes into the
    // next chunk.
    e.data.resize(40); // signature and IHDR intact, the rest cut
    c32bppDIB dib;
    preload(dib);
    cICOparser ico;
    // The file counts as an icon although its one entry fails to decode. Unlike a refused file, it
    // must clear the preloaded picture.
    EXPECT_TRUE(ico.LoadStream(buildIcon({e}), 16, 16, &dib));
    EXPECT_FALSE(dib.hasImage());
}

// ---------------------------------------------------------------- icon picture objects

TEST(IcoPicture, IconPictureObjects) {
    auto surface = PixelSurface::create(2, 1, 32);
    const uint8_t straight[8] = {200, 100, 50, 128, 10, 20, 30, 255}; // blue, green, red, alpha
    std::memcpy(surface->bits(), straight, 8);
    cICOparser ico;
    c32bppDIB dib;
    ASSERT_TRUE(ico.ConvertstdPicTo32bpp(Picture{PictureType::Icon, surface}, dib));
    EXPECT_EQ(dib.ImageType(), FormatIconAlpha);
    EXPECT_TRUE(dib.Alpha());
    // Premultiplied by 128 and cut to whole numbers: 200 × 128 ÷ 255 is 100.4, so 100, and
    // likewise 50 and 25. The opaque pixel keeps its colour.
    EXPECT_EQ(imagetest::get(dib, 0, 0), (imagetest::Bgra{100, 50, 25, 128}));
    EXPECT_EQ(imagetest::get(dib, 1, 0), (imagetest::Bgra{10, 20, 30, 255}));
    EXPECT_EQ(ico.IconCount(), 1);
    EXPECT_EQ(ico.Width(1), 2);
    EXPECT_EQ(ico.bitDepth(1), 32);

    // Alpha 0 everywhere: the mask covers every pixel.
    auto masked = PixelSurface::create(2, 2, 32);
    std::memset(masked->bits(), 0x40, size_t(masked->byteCount()));
    // The alpha is the fourth byte of each pixel. The colour bytes stay 0x40, so zeros in the
    // result show that the mask removed the colour too.
    for (size_t i = 3; i < masked->byteCount(); i += 4)
        masked->bits()[i] = 0;
    ASSERT_TRUE(ico.ConvertstdPicTo32bpp(Picture{PictureType::Icon, masked}, dib));
    EXPECT_EQ(dib.ImageType(), FormatIcon);
    EXPECT_TRUE(dib.Alpha());
    EXPECT_EQ(imagetest::get(dib, 1, 1), (imagetest::Bgra{0, 0, 0, 0}));
    EXPECT_EQ(ico.bitDepth(1), 1);

    // Drawn by its mask: the mask's bits (alpha 0), not the alpha values, decide; a cursor takes the
    // cursor types.
    struct Case {
        std::shared_ptr<PixelSurface> pixels;
        bool cursor, byMask;
        std::int32_t type;
        bool alpha;
    };
    for (const Case& c :
         {Case{surface, false, true, FormatIcon, false}, Case{masked, true, true, FormatCursor, true},
          Case{surface, true, false, FormatCursorAlpha, true}}) {
        // The same image and parser serve all the cases, so each conversion must replace type and
        // alpha from the one before.
        ASSERT_TRUE(ico.ConvertstdPicTo32bpp(Picture{PictureType::Icon, c.pixels, c.cursor, c.byMask}, dib));
        EXPECT_EQ(dib.ImageType(), c.type);
        EXPECT_EQ(dib.Alpha(), c.alpha);
        EXPECT_EQ(ico.type(), c.cursor ? 0 : 1);
    }
    // Drawn by its mask, a pixel the mask leaves is opaque, its colour as it is.
    ASSERT_TRUE(ico.ConvertstdPicTo32bpp(Picture{PictureType::Icon, surface, false, true}, dib));
    EXPECT_EQ(imagetest::get(dib, 0, 0), (imagetest::Bgra{200, 100, 50, 255}));

    // Not an icon, or nothing in it: refused, the image as it was.
    c32bppDIB kept;
    preload(kept);
    // A bitmap picture is refused even though its surface converted well as an icon above, so the
    // picture's type is checked as well as its pixels.
    EXPECT_FALSE(ico.ConvertstdPicTo32bpp(Picture{PictureType::Bitmap, surface}, kept));
    EXPECT_FALSE(ico.ConvertstdPicTo32bpp(Picture{PictureType::Icon, nullptr}, kept));
    EXPECT_EQ(kept.Width(), 3);
}

} // namespace
} // namespace image::test
