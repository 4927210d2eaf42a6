// cGIFparser and cBMPparser against ImageMagick's decoding of files ImageMagick wrote from known
// pixels, and byte-built files for the format rules.
#include "PngFixtures.h"
#include "image/TempFolder.h"
#include "image/codecs/bmp/cBMPparser.h"
#include "image/codecs/gif/cGIFparser.h"
#include "image/pixels/PixelMemoryLimit.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace image::test {
namespace {

namespace fs = std::filesystem;

// Compares the pixels two parsers produce with ImageMagick's decoding of the same files, and
// checks format rules on files put together byte by byte. The fixture writes raw RGBA to a
// temporary folder, has convert turn it into a GIF or BMP, and sends that file back through
// convert for the wanted pixels. The expectation is therefore what the file holds, not the random
// source, which a palette or a lower depth may have changed. The GIF rule tests describe a file in
// GifParts and pass it through buildGif and readGif; the BMP ones patch the bytes of bmp32.
class Magick : public ::testing::Test {
  protected:
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // convert opens the file.
    static void writeFile(const fs::path& p, const std::vector<uint8_t>& b) {
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    static std::vector<uint8_t> readFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        // A file that could not be opened gives an empty vector, because its buffer reports the
        // end at the first read.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Writes `pixels` (RGBA, top row first) through ImageMagick with the given options and output.
    std::vector<uint8_t> encode(int w, int h, const std::vector<uint8_t>& rgba, const std::string& options,
                                const std::string& output) {
        writeFile(dir_ / "in.rgba", rgba);
        const std::string out = (dir_ / "out").string();
        // Raw RGBA has no header, so size and depth must come before the input. The output file
        // has no extension; the prefix in front of its name selects the format.
        std::string cmd = "convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                          " -depth 8 rgba:'" + (dir_ / "in.rgba").string() + "' " + options + " " + output +
                          ":'" + out + "' 2>/dev/null";
        // EXPECT and not ASSERT, since ASSERT returns without a value and this method returns one.
        // After a failed command the test goes on with whatever file is there.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return readFile(out);
    }
    // ImageMagick's own reading of a file as 8-bit RGBA, top row first.
    Rgba decode(const std::vector<uint8_t>& file, const std::string& format, int w, int h) {
        writeFile(dir_ / "file", file);
        const std::string out = (dir_ / "out.rgba").string();
        // The [0] takes the first image of the file, so the output holds one picture's pixels.
        std::string cmd = "convert " + format + ":'" + (dir_ / "file").string() + "[0]' -depth 8 rgba:'" +
                          out + "' 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        // The size is the caller's, not one read from the file. It has to match the picture for
        // the comparison to mean anything.
        return {w, h, readFile(out)};
    }
    TempFolder folder_;
    // Bound to the path inside folder_. Members are initialised in the order they are declared, so
    // folder_ has to stay above this line.
    const fs::path& dir_ = folder_.Path();
};

// Draws a pool of colours first and then picks each pixel from it, which caps the number of
// distinct colours so that a picture can fit a palette. The same seed gives the same picture. The
// number of colours must be at least 1, because the pick is a remainder by the pool's size.
std::vector<uint8_t> randomRgba(int w, int h, uint32_t seed, bool alpha, int colours = 300) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> pool;
    for (int i = 0; i < colours; ++i)
        pool.push_back(rng());
    std::vector<uint8_t> px;
    for (int i = 0; i < w * h; ++i) {
        uint32_t c = pool[rng() % pool.size()];
        px.push_back(static_cast<uint8_t>(c));
        px.push_back(static_cast<uint8_t>(c >> 8));
        px.push_back(static_cast<uint8_t>(c >> 16));
        // With alpha, about a third of the pixels get 0, a third 255 and a third the colour's own
        // top byte, so transparent, opaque and partly transparent pixels all occur.
        px.push_back(alpha ? static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng() % 2 ? 255 : (c >> 24)) : 255);
    }
    return px;
}

// Works on its own copy, so the caller's pixels keep their alpha.
Rgba opaque(Rgba r) {
    for (size_t i = 3; i < r.px.size(); i += 4)
        r.px[i] = 255;
    return r;
}

// ---------------------------------------------------------------- GIF

TEST_F(Magick, GifFirstImageMatchesImageMagick) {
    struct Case {
        const char* name;
        int w, h;
        bool alpha;
        int colours;
        std::string options;
    };
    // The interlaced picture has 19 rows so that all four GIF passes carry some: 3 rows from 0 in
    // steps of 8, 2 from 4 in steps of 8, 5 from 2 in steps of 4, and the 9 odd rows.
    const Case cases[] = {
        {"opaque 256 colours", 23, 11, false, 200, ""},
        {"opaque 2 colours", 9, 5, false, 2, ""},
        {"interlaced", 17, 19, false, 60, "-interlace GIF"},
        {"transparent index", 21, 8, true, 40, ""},
        {"one pixel", 1, 1, false, 1, ""},
    };
    for (const auto& c : cases) {
        auto gif = encode(c.w, c.h, randomRgba(c.w, c.h, 5, c.alpha, c.colours), c.options, "GIF");
        Rgba want = premultiply(decode(gif, "GIF", c.w, c.h));
        c32bppDIB dib;
        cGIFparser p;
        ASSERT_TRUE(p.LoadStream(gif, dib)) << c.name;
        ASSERT_TRUE(dib.hasImage()) << c.name;
        EXPECT_EQ(firstDifference(fromDib(dib), want), "") << c.name;
        EXPECT_EQ(dib.ImageType(), FormatGif);
    }
}

// GIF's LZW for a byte builder: a clear code before every few indexes, so codes keep their first size.
std::vector<uint8_t> lzwSubBlocks(const std::vector<uint8_t>& indexes, int minCode) {
    // Codes below this one stand for the indexes themselves, and the next one up ends the data.
    // For a minimum size of 2 that is clear 4, end 5, and codes 3 bits wide.
    const unsigned clear = 1u << minCode;
    std::vector<uint8_t> bytes;
    uint32_t buf = 0;
    int cnt = 0;
    // Codes are packed from the least significant bit, so one code may straddle two bytes. Up to 7
    // bits stay in buf for the next call.
    auto emit = [&](unsigned code) {
        buf |= code << cnt;
        cnt += minCode + 1;
        while (cnt >= 8) {
            bytes.push_back(static_cast<uint8_t>(buf));
            buf >>= 8;
            cnt -= 8;
        }
    };
    for (size_t i = 0; i < indexes.size(); ++i) {
        // After a clear, each index but the first adds a table entry, counting from clear + 2.
        // With clear = 4, two indexes add entry 6 alone; a third would add entry 7, fill the 3-bit
        // range and widen the codes. The minimum code size must be at least 2, or this divides by
        // zero.
        if (i % (clear - 2) == 0)
            emit(clear);
        emit(indexes[i]);
    }
    emit(clear + 1);
    // The last code seldom ends on a byte boundary; without this its remaining bits would be lost.
    if (cnt)
        bytes.push_back(static_cast<uint8_t>(buf));
    std::vector<uint8_t> blocks = {static_cast<uint8_t>(minCode)};
    // A sub-block's length is one byte, so 255 is its limit. 676 bytes of codes become blocks of
    // 255, 255 and 166.
    for (size_t at = 0; at < bytes.size(); at += 255) {
        size_t n = std::min<size_t>(255, bytes.size() - at);
        blocks.push_back(static_cast<uint8_t>(n));
        blocks.insert(blocks.end(), bytes.begin() + long(at), bytes.begin() + long(at + n));
    }
    // A block of length 0 ends the image data.
    blocks.push_back(0);
    return blocks;
}

// The defaults make a valid 2 x 2 file, so a test changes just the field it is about. Nothing ties
// w and h to the number of indexes; a test that resizes the frame must also set the indexes,
// unless the mismatch is wanted.
struct GifParts {
    std::string version = "GIF89a";
    int screenW = 2, screenH = 2;
    bool globalTable = true;
    std::vector<std::vector<uint8_t>> extensions;
    int left = 0, top = 0, w = 2, h = 2;
    std::vector<uint8_t> indexes = {0, 1, 1, 2};
};

// Four red, green, blue entries, so index 2 is 70, 80, 90. The length must agree with the flag
// byte in buildGif, whose low bits 1 mean 2^(1+1) entries, 12 bytes.
const std::vector<uint8_t> Table = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};

// Seven bytes are written before any padding: introducer, label, length, flags, two delay bytes
// and the index. A block size of 6 adds two zeros before the terminator. A size below 4 would
// announce less than is written.
std::vector<uint8_t> gcExtension(bool transparent, uint8_t index, uint8_t blockSize = 4) {
    std::vector<uint8_t> e = {0x21, 0xF9, blockSize, static_cast<uint8_t>(transparent ? 1 : 0), 0, 0, index};
    while (e.size() < size_t(3 + blockSize))
        e.push_back(0);
    e.push_back(0);
    return e;
}

// The tests patch this layout by offset: 13 bytes of signature and screen descriptor, 12 of colour
// table, the extensions, then 10 of image descriptor. Without extensions, byte 35 is therefore the
// minimum code size that starts the image data.
std::vector<uint8_t> buildGif(const GifParts& g) {
    std::vector<uint8_t> f(g.version.begin(), g.version.end());
    f.push_back(static_cast<uint8_t>(g.screenW));
    f.push_back(static_cast<uint8_t>(g.screenW >> 8));
    f.push_back(static_cast<uint8_t>(g.screenH));
    f.push_back(static_cast<uint8_t>(g.screenH >> 8));
    f.push_back(g.globalTable ? 0x81 : 0x00); // 4 entries
    f.push_back(0);
    f.push_back(0);
    if (g.globalTable)
        f.insert(f.end(), Table.begin(), Table.end());
    for (const auto& e : g.extensions)
        f.insert(f.end(), e.begin(), e.end());
    const uint8_t desc[] = {
        0x2C,         uint8_t(g.left),   uint8_t(g.left >> 8), uint8_t(g.top),    uint8_t(g.top >> 8),
        uint8_t(g.w), uint8_t(g.w >> 8), uint8_t(g.h),         uint8_t(g.h >> 8), 0};
    f.insert(f.end(), desc, desc + 10);
    auto data = lzwSubBlocks(g.indexes, 2);
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(0x3B);
    return f;
}

// Keeps LoadStream's answer apart from the presence of a picture, because a broken GIF can be
// recognised as one and still give no pixels.
struct GifResult {
    bool taken, hasImage, alpha;
    Rgba px;
};
GifResult readGif(const std::vector<uint8_t>& f) {
    c32bppDIB dib;
    cGIFparser p;
    // Values in a braced list are evaluated from left to right, so the file is loaded before the
    // image is asked about it.
    GifResult r{p.LoadStream(f, dib), dib.hasImage(), dib.Alpha(), {}};
    // Without a picture px stays empty, so a test has to check hasImage before it indexes the
    // pixels.
    if (r.hasImage)
        r.px = fromDib(dib);
    return r;
}

TEST(Gif, TransparentIndexAndGraphicControlRules) {
    GifParts g;
    g.extensions = {gcExtension(true, 0)};
    GifResult r = readGif(buildGif(g));
    ASSERT_TRUE(r.taken && r.hasImage);
    EXPECT_TRUE(r.alpha);
    // Indexes 0, 1, 1, 2 with 0 transparent: the first pixel is zero in colour as well as alpha,
    // the others are opaque table colours.
    EXPECT_EQ(r.px.px, (std::vector<uint8_t>{0, 0, 0, 0, 40, 50, 60, 255, 40, 50, 60, 255, 70, 80, 90, 255}));

    // The block still names index 0, but its transparency flag is off, so the first pixel keeps
    // its table colour 10, 20, 30.
    g.extensions = {gcExtension(false, 0)};
    r = readGif(buildGif(g));
    EXPECT_FALSE(r.alpha);
    EXPECT_EQ(r.px.px[3], 255);
    EXPECT_EQ(r.px.px[0], 10);

    // The last graphic control extension decides.
    g.extensions = {gcExtension(true, 0), gcExtension(false, 0)};
    EXPECT_FALSE(readGif(buildGif(g)).alpha);
    // Its real length is used: a 6-byte block with the index in its fourth byte.
    g.extensions = {gcExtension(true, 1, 6)};
    r = readGif(buildGif(g));
    ASSERT_TRUE(r.hasImage);
    EXPECT_EQ(r.px.px[7], 0) << "index 1 is transparent";
    EXPECT_EQ(r.px.px[3], 255);
    // Comment and application extensions and stray zero bytes are stepped over.
    g.extensions = {{0x00},
                    {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0},
                    {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0}};
    // Each extension is a chain of sub-blocks, 3 and 2 bytes in the comment, 11 and 3 in the
    // application one. A wrong step over any length would miss the image descriptor behind them.
    EXPECT_TRUE(readGif(buildGif(g)).hasImage);
}

TEST(Gif, HeaderFrameAndTableRules) {
    GifParts g;
    // The letters of the signature may be in either case, but the version has to be 87a or 89a.
    g.version = "GIF89A";
    EXPECT_TRUE(readGif(buildGif(g)).hasImage);
    g.version = "gif87a";
    EXPECT_TRUE(readGif(buildGif(g)).hasImage);
    g.version = "GIF90a";
    EXPECT_FALSE(readGif(buildGif(g)).taken);

    // A frame inside a larger screen: the image has the frame's size.
    GifParts framed;
    framed.screenW = 100;
    framed.screenH = 80;
    framed.left = 20;
    framed.top = 30;
    framed.w = 3;
    framed.h = 1;
    framed.indexes = {3, 2, 1};
    c32bppDIB dib;
    cGIFparser p;
    auto f = buildGif(framed);
    ASSERT_TRUE(p.LoadStream(f, dib));
    EXPECT_EQ(dib.Width(), 3);
    EXPECT_EQ(dib.Height(), 1);

    GifParts bare;
    // The image descriptor's flags are 0 too, so there is no local table to fall back on.
    bare.globalTable = false;
    EXPECT_FALSE(readGif(buildGif(bare)).taken) << "no colour table at all";
}

TEST(Gif, BrokenFilesFailCleanly) {
    GifParts g;
    g.w = 40;
    g.h = 30;
    // 40 x 30 indexes, enough for image data of several sub-blocks, so the cuts below fall inside
    // codes, on length bytes and between blocks.
    g.indexes.assign(1200, 1);
    const auto good = buildGif(g);
    ASSERT_TRUE(readGif(good).hasImage);
    // Cut anywhere inside the image: taken, no picture; cut before the descriptor: no picture either.
    for (size_t n = 13 + 12 + 10; n + 1 < good.size(); ++n) {
        // The shortest cut keeps the 35 bytes up to the end of the descriptor. The longest drops
        // just the closing zero block and the trailer, and even then no picture is expected.
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        GifResult r = readGif(cut);
        EXPECT_FALSE(r.hasImage) << "cut at " << n;
    }
    // Huge frame from a small file; codes that are no code; a minimum code size out of range.
    GifParts huge = g;
    huge.w = huge.h = 65535;
    const auto old = pixelMemoryLimit();
    // A frame of 65535 x 65535 has over four billion pixels, far above this limit. The limit is
    // shared by the whole process, so the old value goes back right after the read.
    setPixelMemoryLimit(16 << 20);
    GifResult r = readGif(buildGif(huge));
    setPixelMemoryLimit(old);
    EXPECT_TRUE(r.taken);
    EXPECT_FALSE(r.hasImage);
    auto bad = good;
    // Byte 35 is the minimum code size. With 12 the first codes would be 13 bits wide, beyond
    // GIF's limit of 12.
    bad[13 + 12 + 10] = 12;
    r = readGif(bad);
    EXPECT_TRUE(r.taken);
    EXPECT_FALSE(r.hasImage);
    // Indexes past the table's end render black; early end-of-data leaves the rest at index 0.
    GifParts past;
    past.indexes = {3, 3, 3, 3};
    auto f = buildGif(past);
    f[10] = 0x80; // a two-entry table: index 3 is past it
    // Takes out entries 2 and 3, six bytes, so that the image descriptor follows directly on the
    // shorter table.
    f.erase(f.begin() + 13 + 6, f.begin() + 13 + 12);
    r = readGif(f);
    ASSERT_TRUE(r.hasImage);
    EXPECT_EQ(r.px.px, (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
}

// ---------------------------------------------------------------- BMP

TEST_F(Magick, BmpPicturePathMatchesImageMagick) {
    struct Case {
        const char* name;
        std::string options, format;
    };
    const Case cases[] = {
        {"24-bit", "-type TrueColor", "BMP3"},
        {"8-bit palette", "-type Palette -compress None", "BMP3"},
        {"8-bit RLE", "-type Palette -compress RLE", "BMP3"},
        {"4-bit palette", "-colors 16 -compress None", "BMP3"},
        {"1-bit", "-colors 2 -type Bilevel", "BMP3"},
        {"16-bit 565", "-define bmp:subtype=RGB565", "BMP"},
        {"32-bit bit fields", "", "BMP"},
        {"core header 24-bit", "-type TrueColor", "BMP2"},
    };
    for (const auto& c : cases) {
        // A width of 13 makes row padding necessary at each depth below 32: 39 bytes grow to 40 at
        // 24 bits, 13 to 16 at 8 bits, and 2 to 4 at 1 bit.
        const int w = 13, h = 7;
        // Twelve colours fit the 16 of the 4-bit case. Just the bit-field case starts from pixels
        // with alpha.
        auto bmp = encode(w, h, randomRgba(w, h, 3, std::string(c.name) == "32-bit bit fields", 12),
                          c.options, c.format);
        // This path is expected to give an opaque picture, so alpha that ImageMagick reads from
        // the file is left out of the comparison.
        Rgba want = opaque(decode(bmp, "BMP", w, h));
        c32bppDIB dib;
        cBMPparser p;
        ASSERT_TRUE(p.LoadStream(bmp, dib)) << c.name;
        EXPECT_EQ(firstDifference(fromDib(dib), want), "") << c.name;
        EXPECT_FALSE(dib.Alpha()) << c.name;
        EXPECT_EQ(dib.ImageType(), FormatBitmap) << c.name;
    }
    // 32-bit uncompressed with straight alpha: the direct path premultiplies it.
    const int w = 11, h = 5;
    auto bmp = encode(w, h, randomRgba(w, h, 4, true), "-define bmp3:alpha=true", "BMP3");
    Rgba want = premultiply(decode(bmp, "BMP", w, h));
    c32bppDIB dib;
    cBMPparser p;
    ASSERT_TRUE(p.LoadStream(bmp, dib));
    EXPECT_EQ(firstDifference(fromDib(dib), want), "");
    EXPECT_TRUE(dib.Alpha());
    EXPECT_EQ(dib.ImageType(), FormatBitmapAlpha);
}

// A 32-bit uncompressed BMP of BGRA pixels, rows as stored.
std::vector<uint8_t> bmp32(int w, int h, const std::vector<uint32_t>& stored) {
    std::vector<uint8_t> f = {'B', 'M'};
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            f.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // 54 is the 14-byte file header plus the 40-byte information header; the pixels follow at
    // once, without a colour table.
    le(54 + uint32_t(stored.size()) * 4, 4);
    le(0, 4);
    le(54, 4);
    le(40, 4);
    le(uint32_t(w), 4);
    // A negative height marks rows stored from the top down. The conversion keeps its bits, so -2
    // is written as FE FF FF FF.
    le(uint32_t(h), 4);
    le(1, 2);
    le(32, 2);
    le(0, 4);
    le(uint32_t(stored.size()) * 4, 4);
    le(2835, 4);
    le(2835, 4);
    le(0, 4);
    le(0, 4);
    // A value reads 0xAARRGGBB; lowest byte first it lands as blue, green, red, alpha. Rows of
    // 4-byte pixels need no padding.
    for (uint32_t v : stored)
        le(v, 4);
    return f;
}

TEST(Bmp, DirectPathAlphaClassesAndRowOrder) {
    c32bppDIB dib;
    cBMPparser p;
    // Alpha is 0 in every pixel, which counts as no alpha at all: the picture comes out opaque and
    // not invisible.
    auto zeroAlpha = bmp32(2, 1, {0x00102030u, 0x00405060u});
    ASSERT_TRUE(p.LoadStream(zeroAlpha, dib));
    EXPECT_EQ(dib.ImageType(), FormatBitmap);
    EXPECT_FALSE(dib.Alpha());
    EXPECT_EQ(fromDib(dib).px, (std::vector<uint8_t>{0x10, 0x20, 0x30, 255, 0x40, 0x50, 0x60, 255}));

    // No colour byte is above its alpha (0x40, 0x20 and 0x10 against 0x80), so the pixels are
    // taken as premultiplied already.
    auto premultipliedAlpha = bmp32(2, 1, {0x80402010u, 0x00000000u});
    ASSERT_TRUE(p.LoadStream(premultipliedAlpha, dib));
    EXPECT_EQ(dib.ImageType(), FormatBitmapPremultiplied);

    // Top-down at an offset equals bottom-up at 0.
    auto bottomUp = bmp32(2, 2, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu});
    // The same two rows in the opposite order: red and white, the top row, are stored first here
    // and last in the bottom-up file.
    auto topDown = bmp32(2, -2, {0xFFFF0000u, 0xFFFFFFFFu, 0xFF0000FFu, 0xFF00FF00u});
    std::vector<uint8_t> padded(7, 0x55);
    padded.insert(padded.end(), topDown.begin(), topDown.end());
    c32bppDIB a, b;
    ASSERT_TRUE(p.LoadStream(bottomUp, a));
    // The pixel offset in the header counts from the start of the BMP, so it has to be added to
    // the 7 bytes in front.
    ASSERT_TRUE(p.LoadStream(padded, b, 7, static_cast<int64_t>(topDown.size())));
    EXPECT_EQ(firstDifference(fromDib(a), fromDib(b)), "");
    EXPECT_EQ(fromDib(b).px[0], 255) << "top-left is red";
}

TEST(Bmp, BrokenFilesFailCleanly) {
    const auto good = bmp32(3, 2, {1, 2, 3, 4, 5, 6});
    // Overwrites bytes in a copy and keeps its length, so the new bytes must fit between the
    // offset and the end.
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        auto f = good;
        std::copy(bytes.begin(), bytes.end(), f.begin() + long(at));
        return f;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The patched offsets are 10 for the pixel offset, 14 header size, 18 width, 22 height, 28 bit
    // count and 30 compression. The lowest 32-bit height has no positive counterpart, and a width
    // of 0x7fffffff times 4 bytes does not fit 32 bits. A full 8-bit table would need 1024 bytes
    // after the header, where the file has 24.
    std::vector<Case> cases = {
        {"width 0", with(18, {0, 0, 0, 0})},
        {"height 0", with(22, {0, 0, 0, 0})},
        {"header size 13", with(14, {13, 0, 0, 0})},
        {"header size past the data", with(14, {124, 0, 0, 0})},
        {"pixel offset past the data", with(10, {0xff, 0xff, 0, 0})},
        {"pixel data cut", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"huge", with(18, {0xff, 0xff, 0xff, 0x7f})},
        {"most negative height", with(22, {0, 0, 0, 0x80})},
        {"8-bit with its table past the end", with(28, {8, 0})},
        {"24-bit compressed with RLE8", with(28, {24, 0, 1, 0, 0, 0})},
        {"not BM", with(0, {'B', 'A'})},
    };
    // RLE8 runs that point outside the picture.
    auto rle = with(28, {8, 0, 1, 0, 0, 0});
    rle.resize(54 + 8, 0); // a two-entry table
    // Sets the number of colours used, so the table is 8 bytes and the runs begin at 62.
    rle[46] = 2;
    // In a picture 3 pixels wide: a run of 200, a jump by 250 columns and 250 rows, five literal
    // indexes with a padding byte to an even count, and an end of line.
    const uint8_t runs[] = {200, 1, 0, 2, 250, 250, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0};
    rle.insert(rle.end(), runs, runs + sizeof runs);
    rle[10] = static_cast<uint8_t>(54 + 8);
    for (const auto& c : cases) {
        c32bppDIB dib;
        cBMPparser p;
        EXPECT_FALSE(p.LoadStream(c.bytes, dib)) << c.name;
        EXPECT_FALSE(dib.hasImage()) << c.name;
    }
    c32bppDIB dib;
    cBMPparser p;
    EXPECT_TRUE(p.LoadStream(rle, dib)) << "runs are clipped to the picture";
    // Every shorter prefix, from the empty one up, must be refused. The parser has just loaded a
    // file, so nothing kept from that load may help.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        c32bppDIB d;
        EXPECT_FALSE(p.LoadStream(cut, d)) << "cut at " << n;
    }
}

} // namespace
} // namespace image::test
