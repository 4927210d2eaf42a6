// cPNGwriter: the colour type it chooses, its chunks, and round trips read back by libpng and by
// cPNGparser.
#include "PngFixtures.h"
#include "image/TempFolder.h"
#include "image/codecs/png/ZlibBinding.h"
#include "image/codecs/png/cPNGparser.h"
#include "image/codecs/png/cPNGwriter.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace image::test {
namespace {

// An image from premultiplied pixels given as 0xAARRGGBB, top row first.
void fill(c32bppDIB& dib, int w, int h, const std::vector<uint32_t>& px, bool alpha) {
    // A failed ASSERT_TRUE returns from fill alone; the calling test is marked as failed but
    // carries on. The pixel list must hold at least w × h values.
    ASSERT_TRUE(dib.InitializeDIB(w, h));
    // Memory holds the bottom row first, so picture row y is copied to memory row h - 1 - y. With
    // h = 2, row 0 lands in the second memory row.
    for (int y = 0; y < h; ++y)
        std::memcpy(dib.BitsPointer() + size_t(h - 1 - y) * w * 4, px.data() + size_t(y) * w, size_t(w) * 4);
    dib.SetAlpha(alpha);
}

struct Parsed {
    // Keyed by type, so a repeated type keeps its last data here, while order records both. The
    // rows are therefore complete when the picture has a single IDAT.
    std::map<std::string, std::vector<uint8_t>> chunks;
    std::vector<std::string> order;
    std::vector<uint8_t> rows; // IDAT decompressed
    bool crcsOk = true;
};

// Walks the chunks after the 8-byte signature, then inflates IDAT. A bad signature records a
// failure without stopping the walk, and CRC mismatches are gathered in crcsOk for the test to
// check.
Parsed parse(const std::vector<uint8_t>& png) {
    Parsed p;
    EXPECT_TRUE(png.size() > 8 && std::equal(png.begin(), png.begin() + 8, pngSignature().begin()));
    // A chunk without data still takes 12 bytes: length, type and CRC, 4 each. An IHDR with 13
    // data bytes moves the position from 8 to 33.
    for (size_t at = 8; at + 12 <= png.size();) {
        uint32_t len =
            uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
        std::string type(png.begin() + static_cast<long>(at + 4), png.begin() + static_cast<long>(at + 8));
        std::vector<uint8_t> data(png.begin() + static_cast<long>(at + 8),
                                  png.begin() + static_cast<long>(at + 8 + len));
        uint32_t stored = uint32_t(png[at + 8 + len]) << 24 | uint32_t(png[at + 9 + len]) << 16 |
                          uint32_t(png[at + 10 + len]) << 8 | png[at + 11 + len];
        // The CRC covers the type and the data but not the length field, so it starts 4 bytes into
        // the chunk and runs over len + 4 bytes.
        p.crcsOk = p.crcsOk && stored == crc32(0, png.data() + at + 4, len + 4);
        p.chunks[type] = data;
        p.order.push_back(type);
        at += 12 + len;
    }
    auto z = p.chunks["IDAT"];
    p.rows = zlibUncompress(z, 1 << 24).out;
    return p;
}

std::vector<uint8_t> save(const c32bppDIB& dib, int* type = nullptr) {
    cPNGwriter w;
    std::vector<uint8_t> out;
    EXPECT_TRUE(w.SavePNG(dib, out));
    if (type)
        *type = w.colourType();
    return out;
}

// A failed load gives an empty Rgba, so a comparison with the expected pixels fails instead of
// reading from an image that has none.
Rgba readBack(const std::vector<uint8_t>& png) {
    c32bppDIB dib;
    cPNGparser p;
    EXPECT_TRUE(p.LoadStream(png, dib));
    EXPECT_TRUE(dib.hasImage());
    return dib.hasImage() ? fromDib(dib) : Rgba{};
}

TEST(PngWriter, TwoOpaqueColoursBecomeAPaletteInValueOrder) {
    c32bppDIB dib;
    // Both have alpha 255, so the order rests on the colour: 0xFF0000FF is below 0xFFFF0000, which
    // gives blue index 0 and red index 1 although red comes first in the picture.
    fill(dib, 2, 1, {0xFFFF0000u, 0xFF0000FFu}, false);
    auto p = parse(save(dib));
    EXPECT_EQ(p.order, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
    EXPECT_TRUE(p.crcsOk);
    EXPECT_EQ(p.chunks["IHDR"], ihdrData(2, 1, 8, 3, 0));
    EXPECT_EQ(p.chunks["PLTE"], (std::vector<uint8_t>{0, 0, 255, 255, 0, 0}));
    // The leading 0 is the row's filter byte; then come red as index 1 and blue as index 0.
    // Indexes take a whole byte even with two palette entries, matching the bit depth of 8 in
    // IHDR.
    EXPECT_EQ(p.rows, (std::vector<uint8_t>{0, 1, 0}));
}

TEST(PngWriter, GreyPicturesWithAndWithoutKey) {
    c32bppDIB dib;
    fill(dib, 3, 1, {0xFF101010u, 0xFF202020u, 0xFF101010u}, false);
    auto p = parse(save(dib));
    // Byte 9 of IHDR is the colour type, after 4 bytes of width, 4 of height and 1 of bit depth.
    // Type 0 is greyscale.
    EXPECT_EQ(p.chunks["IHDR"][9], 0);
    EXPECT_EQ(p.chunks.count("tRNS"), 0u);
    EXPECT_EQ(p.rows, (std::vector<uint8_t>{0, 0x10, 0x20, 0x10}));

    // Opaque greys 0, 1 and 2 are taken, so the transparent pixel needs another grey as its key.
    // The lowest free one is 3, written to tRNS as a 16-bit sample and stored in the row in place
    // of the pixel's own 0.
    fill(dib, 4, 1, {0, 0xFF000000u, 0xFF010101u, 0xFF020202u}, true);
    p = parse(save(dib));
    EXPECT_EQ(p.chunks["IHDR"][9], 0);
    EXPECT_EQ(p.chunks["tRNS"], (std::vector<uint8_t>{0, 3}));
    EXPECT_EQ(p.rows, (std::vector<uint8_t>{0, 3, 0, 1, 2}));

    // With no opaque pixel at all, grey 0 is free and becomes the key. The six zeros are two rows
    // of one filter byte and two samples.
    fill(dib, 2, 2, {0, 0, 0, 0}, true);
    p = parse(save(dib));
    EXPECT_EQ(p.chunks["tRNS"], (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(p.rows, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
}

TEST(PngWriter, SemiTransparentColoursTakeTheFirstIndexes) {
    c32bppDIB dib;
    // Two partial colours (alpha 128 and 64) among two opaque ones.
    fill(dib, 4, 1, {0x80400000u, 0x40002000u, 0xFF00FF00u, 0xFFFFFFFFu}, true);
    auto p = parse(save(dib));
    EXPECT_EQ(p.chunks["IHDR"][9], 3);
    // Not opaque first, ascending as signed 32-bit values: alpha 128 (a negative value) before alpha 64.
    EXPECT_EQ(p.chunks["tRNS"], (std::vector<uint8_t>{128, 64}));
    ASSERT_EQ(p.chunks["PLTE"].size(), 12u);
    // Un-premultiplied: red 64 at alpha 128 and green 32 at alpha 64 both become 127.
    EXPECT_EQ(p.chunks["PLTE"][0], 127);
    // Offset 4 is the green byte of entry 1. The division truncates: 32 × 255 / 64 is 127.5 and
    // gives 127.
    EXPECT_EQ(p.chunks["PLTE"][4], 127);
    // Opaque values from the last index down: green (the smaller signed value) last, white before it.
    EXPECT_EQ(std::vector<uint8_t>(p.chunks["PLTE"].begin() + 6, p.chunks["PLTE"].end()),
              (std::vector<uint8_t>{255, 255, 255, 0, 255, 0}));
    // After the filter byte, the partial colours are indexes 0 and 1, green is 3 and white is 2.
    EXPECT_EQ(p.rows, (std::vector<uint8_t>{0, 0, 1, 3, 2}));
}

// Red and green together number the pixel, so the n colours are distinct while i / 200 fits in a
// byte. For i = 205 red is 5, green is 1 and blue is 206 or 205. With blueZeroFree blue runs from
// 1 to 250, which leaves black unused; without it, pixel 0 is black.
std::vector<uint32_t> manyColours(int n, bool blueZeroFree) {
    std::vector<uint32_t> px;
    for (int i = 0; i < n; ++i)
        px.push_back(0xFF000000u | uint32_t(i % 200) << 16 | uint32_t(i / 200) << 8 |
                     (blueZeroFree ? 1 + i % 250 : i % 256));
    return px;
}

TEST(PngWriter, TrueColourWithKeyOrAlpha) {
    c32bppDIB dib;
    auto px = manyColours(600, true);
    // No opaque pixel is black here, so black can serve as the key. 598 opaque colours are too
    // many for a palette, and transparency is all or nothing, which colour type 2 with tRNS can
    // express.
    px[5] = px[77] = 0; // fully transparent
    fill(dib, 30, 20, px, true);
    auto p = parse(save(dib));
    EXPECT_EQ(p.chunks["IHDR"][9], 2);
    EXPECT_EQ(p.chunks["tRNS"], (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
    Rgba back = readBack(save(dib));
    // Pixel 5 must come back transparent through the key, while its neighbour, pixel 6, stays
    // opaque.
    EXPECT_EQ(back.px[5 * 4 + 3], 0);
    EXPECT_EQ(back.px[6 * 4 + 3], 255);

    px = manyColours(600, false);
    // A single partly transparent pixel rules out a key, which can mark pixels as fully
    // transparent but not as half so. Four channels, colour type 6, are needed. Dividing by alpha
    // gives 128 × 255 / 128 = 255, 64 × 255 / 128 = 127 and 32 × 255 / 128 = 63.
    px[0] = 0x80804020u; // alpha 128, red 128, green 64, blue 32
    fill(dib, 30, 20, px, true);
    p = parse(save(dib));
    EXPECT_EQ(p.chunks["IHDR"][9], 6);
    EXPECT_EQ(p.chunks.count("tRNS"), 0u);
    // First row, Paeth filter; the first pixel has no neighbours, so it is stored as is.
    EXPECT_EQ(std::vector<uint8_t>(p.rows.begin(), p.rows.begin() + 5),
              (std::vector<uint8_t>{4, 255, 127, 63, 128}));
}

TEST(PngWriter, RoundTripsReadBackByLibpngAndOurReaderIdentically) {
    // The fixed seed makes the random colours the same on each run, so a failing pixel can be
    // reproduced.
    std::mt19937 rng(17);
    struct Picture {
        const char* name;
        int w, h;
        bool alpha;
        std::function<uint32_t(int, int)> px;
    };
    // Truncation keeps each channel at or below alpha, as the writer needs. For example, (10, 20,
    // 30) at alpha 100 becomes (3, 7, 11).
    auto premul = [](unsigned r, unsigned g, unsigned b, unsigned a) {
        return a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
    };
    std::vector<Picture> pictures = {
        {"photo", 61, 47, false,
         [&](int x, int y) {
             return 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | uint32_t(rng() & 255);
         }},
        {"icon with alpha", 32, 32, true,
         [&](int x, int y) {
             // Here x + y reaches 62, so alpha runs from 0 to 248 and is never 255. This picture
             // mostly tests partial alpha through the comparison of the two readers.
             return premul(200, unsigned(x * 8), unsigned(y * 8), unsigned((x + y) * 4 % 256));
         }},
        {"cut-out", 40, 30, true,
         [&](int x, int y) {
             // A disc of random opaque colours on a fully transparent ground, with no partial
             // alpha in between.
             return (x - 20) * (x - 20) + (y - 15) * (y - 15) < 150 ? 0xFF000000u | uint32_t(rng() & 0xffffff)
                                                                    : 0u;
         }},
        {"few colours", 50, 10, true,
         [&](int x, int) { return x % 3 == 0   ? 0u
                                  : x % 3 == 1 ? 0xFF336699u
                                               : premul(10, 20, 30, 100); }},
        {"grey", 17, 9, false,
         [&](int x, int y) {
             unsigned g = unsigned(x * 15 + y) & 255;
             return 0xFF000000u | g << 16 | g << 8 | g;
         }},
    };
    for (const auto& pic : pictures) {
        std::vector<uint32_t> px;
        // Pixels are made top row first, the order fill expects, and the random generator is drawn
        // from in that order.
        for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < pic.w; ++x)
                px.push_back(pic.px(x, y));
        c32bppDIB dib;
        fill(dib, pic.w, pic.h, px, pic.alpha);
        auto png = save(dib);
        // The libpng result is multiplied by alpha first, so that both sides of the comparison
        // hold premultiplied colours.
        Rgba libpng = premultiply(libpngDecode(png));
        ASSERT_FALSE(libpng.px.empty()) << pic.name;
        Rgba ours = readBack(png);
        EXPECT_EQ(firstDifference(ours, libpng), "") << pic.name;
        // Opaque and fully transparent pixels come back exactly.
        Rgba original = fromDib(dib);
        for (size_t i = 0; i < original.px.size(); i += 4) {
            // Without the alpha flag, a pixel counts as opaque whatever its alpha byte says.
            // Partial alpha is not compared with the original, because dividing by alpha and
            // multiplying back both round.
            const uint8_t a = pic.alpha ? original.px[i + 3] : 255;
            if (a == 0 || a == 255) {
                EXPECT_EQ(ours.px[i + 3], a) << pic.name;
                if (a == 255) {
                    EXPECT_TRUE(std::equal(ours.px.begin() + long(i), ours.px.begin() + long(i + 3),
                                           original.px.begin() + long(i)))
                        << pic.name << " pixel " << i / 4;
                }
            }
        }
    }
}

TEST(PngWriter, APixelWhoseColourExceedsItsAlphaFailsTheSave) {
    // More than 256 colours, one of them not premultiplied (red 200 at alpha 100).
    auto px = manyColours(600, false);
    px[3] = 0x64C80000u;
    c32bppDIB dib;
    fill(dib, 30, 20, px, true);
    cPNGwriter w;
    // The two starting bytes show that this failure clears the output, unlike a save refused for
    // want of an image or of zlib.
    std::vector<uint8_t> out = {9, 9};
    EXPECT_FALSE(w.SavePNG(dib, out));
    EXPECT_TRUE(out.empty());
    // Every good output starts with the signature and a 13-byte IHDR and ends with IEND.
    px[3] = 0xFF000000u;
    // The same writer is used again, so a failed save must not spoil the next one.
    fill(dib, 30, 20, px, true);
    ASSERT_TRUE(w.SavePNG(dib, out));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.begin() + 16),
              (std::vector<uint8_t>{0, 0, 0, 13, 'I', 'H', 'D', 'R'}));
    // An empty chunk is 12 bytes long: a zero length, the type and the CRC of the type alone.
    EXPECT_EQ(std::vector<uint8_t>(out.end() - 12, out.end()),
              (std::vector<uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(PngWriter, WithoutZlibOrImageNothingIsWrittenAndOldFilesSurvive) {
    namespace fs = std::filesystem;
    const image::test::TempFolder folder;
    const fs::path& dir = folder.Path();
    // The old content is plain text, so any write to the file during the failed saves would show.
    const fs::path file = dir / "picture.png";
    { std::ofstream(file) << "old picture"; }

    c32bppDIB empty;
    std::vector<uint8_t> out = {1, 2, 3};
    cPNGwriter w;
    EXPECT_FALSE(w.SavePNG(empty, out));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));

    c32bppDIB dib;
    fill(dib, 2, 2, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF000000u}, false);
    // With a library name that cannot be loaded, both the memory save and the file save must fail
    // before touching their targets.
    ZlibBinding::setLibraryNamesForTesting({"libno-zlib-here.so"});
    EXPECT_FALSE(w.SavePNG(dib, out));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(w.SavePNGFile(dib, file.string()));
    // The names must be reset before the saves below, which need a working zlib.
    ZlibBinding::setLibraryNamesForTesting({});
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "old picture");

    // A save into a folder that does not exist fails; a good save replaces the old file whole.
    EXPECT_FALSE(w.SavePNGFile(dib, (dir / "missing" / "x.png").string()));
    ASSERT_TRUE(w.SavePNGFile(dib, file.string()));
    std::ifstream png(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    EXPECT_EQ(firstDifference(readBack(bytes), fromDib(dib)), "");
    // The folder has seen failed and successful saves by now, so one entry means that picture.png
    // is all they left.
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

} // namespace
} // namespace image::test
