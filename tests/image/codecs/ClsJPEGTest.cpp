// The JPEG encoder's settings, sampling, file layout, Huffman tables and file writing.

#include "../WideVectors.h"
#include "JpegTools.h"

#include "image/codecs/jpeg/ClsJPEG.h"
#include "image/codecs/jpeg/ClsJPEGBlocks.h"
#include "image/codecs/jpeg/ClsJPEGError.h"
#include "image/codecs/jpeg/ClsJPEGFile.h"
#include "image/core/c32bppDIB.h"
#include "image/pixels/DrawContext.h"
#include "image/pixels/PixelSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <sys/stat.h>

using image::ClsJPEG;
using image::ClsJPEGError;
using namespace jpegtest;

namespace {

// The view points into the picture's own buffer, so `p` must outlive its use. Rows run top-down
// with no padding: the fourth value is the stride in bytes, the last the bytes per pixel.
ClsJPEG::Pixels View(const Picture& p) {
    return {p.Bgra.data(), p.Width, p.Height, static_cast<std::ptrdiff_t>(p.Width) * 4, 4};
}

// A 32-bit surface holding the picture, or null.
std::shared_ptr<image::PixelSurface> SurfaceOf(const Picture& p) {
    // A failed creation skips the loop and comes back as null, which the callers assert on. Rows
    // are copied one at a time through row(y), so nothing is assumed about the surface's distance
    // between rows.
    auto surface = image::PixelSurface::create(p.Width, p.Height, 32);
    for (int y = 0; surface != nullptr && y < p.Height; ++y)
        std::copy_n(p.Bgra.begin() + static_cast<std::ptrdiff_t>(y) * p.Width * 4, p.Width * 4,
                    surface->row(y));
    return surface;
}

// Samples the whole picture and encodes it with the settings `jpeg` has at that moment. The check
// is an EXPECT because gtest's ASSERT macros need a void function; after a failed sampling Encode
// raises its own error.
std::vector<std::uint8_t> Sampled(ClsJPEG& jpeg, const Picture& p) {
    EXPECT_EQ(jpeg.SamplePixels(View(p), p.Width, p.Height, 0, 0), 0);
    return jpeg.Encode();
}

// Keeps the order of the file, so index 0 is the first segment with that marker. The segments are
// moved out of the temporary list that ReadSegments returns.
std::vector<Segment> Find(const std::vector<std::uint8_t>& file, std::uint8_t marker) {
    std::vector<Segment> found;
    for (Segment& s : ReadSegments(file))
        if (s.Marker == marker)
            found.push_back(std::move(s));
    return found;
}

// Runs `f` and returns the error's description; fails the test when nothing is raised.
template <typename F> std::string RaisedBy(F&& f) {
    try {
        f();
    } catch (const ClsJPEGError& e) {
        // Errors expected through this helper carry number 1. A failed file write has the number
        // FileError instead, so its test catches the error itself.
        EXPECT_EQ(e.Number(), 1) << e.what();
        return e.Description();
    }
    // The failure is not fatal and the empty string goes back, so the caller's comparison with the
    // expected text fails as well.
    ADD_FAILURE() << "no error raised";
    return {};
}

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

} // namespace

// The scale is 200 - 2q from quality 50 up and 5000 / q below it. An entry is base * scale / 100 +
// 0.5, then rounded to even: at quality 75 the scale is 50, so base 16 gives 8.5 and becomes 8,
// while base 14 gives 7.5 and becomes 8 too. Rounding halves up would give 9 for the first.
TEST(ClsJPEG, QualityScalesTheStandardTablesWithRoundingToEven) {
    const Picture p = MakePicture(16, 16);
    struct Case {
        int Quality;
        int ZigZagIndex;
        int Luminance;   // expected value of table 0 at that index
        int Chrominance; // expected value of table 1
    };
    const Case cases[] = {
        {75, 0, 8, 9},     // base 16 → 8.5 → 8; base 17 → 9
        {75, 3, 8, 12},    // base 14 → 7.5 → 8
        {75, 2, 6, 10},    // base 12 → 6.5 → 6; base 18 → 9.5 → 10
        {50, 1, 12, 18},   // base 11 → 11.5 → 12
        {50, 14, 24, 100}, // base 99 → 99.5 → 100
        {50, 0, 16, 18},   // even bases stay: 16.5 → 16; base 17 → 18
        {3, 5, 167, 255},  // scale 1667: base 10 → 167.2; chrominance clamped
        {100, 63, 1, 1},   {1, 0, 255, 255},
    };
    for (const Case& c : cases) {
        ClsJPEG jpeg;
        jpeg.SetQuality(c.Quality);
        EXPECT_EQ(jpeg.Quality(), c.Quality);
        const auto tables = QuantTables(Sampled(jpeg, p));
        ASSERT_EQ(tables.size(), 2u);
        EXPECT_EQ(tables[0][static_cast<std::size_t>(c.ZigZagIndex)], c.Luminance) << "quality " << c.Quality;
        EXPECT_EQ(tables[1][static_cast<std::size_t>(c.ZigZagIndex)], c.Chrominance)
            << "quality " << c.Quality;
        // At the two ends the limits of an 8-bit table take over. Quality 100 scales to 0 and
        // would leave zeros, which cannot divide, so entries are raised to 1; quality 1 scales by
        // 50, and even a base of 10 gives 500, cut to 255.
        if (c.Quality == 100 || c.Quality == 1) {
            for (const auto& t : tables)
                for (int v : t)
                    EXPECT_EQ(v, c.Quality == 100 ? 1 : 255);
        }
    }
}

// A bad quality is dropped silently, unlike a bad sampling frequency, which raises an error. The
// tables are compared as well as the getter, so a value that reached only one of them would show.
TEST(ClsJPEG, QualityOutsideItsRangeIsIgnored) {
    const Picture p = MakePicture(16, 16);
    ClsJPEG reference;
    reference.SetQuality(40);
    const auto expected = QuantTables(Sampled(reference, p));
    for (int bad : {0, 101, -5}) {
        ClsJPEG jpeg;
        jpeg.SetQuality(40);
        jpeg.SetQuality(bad);
        EXPECT_EQ(jpeg.Quality(), 40);
        EXPECT_EQ(QuantTables(Sampled(jpeg, p)), expected);
    }
}

TEST(ClsJPEG, SamplingFrequenciesOutsideOneToFourAreRefusedAndChangeNothing) {
    const Picture p = MakePicture(24, 16);
    // Four zeros for the second and third components mean grey, but a single zero among them is an
    // error. The last row shows that the first component is range-checked for grey too.
    const int bad[][6] = {{1, 1, 0, 1, 0, 0}, {5, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1},
                          {1, 1, 1, 1, 1, 5}, {1, 1, 1, 0, 1, 1}, {5, 5, 0, 0, 0, 0}};
    for (const auto& f : bad) {
        ClsJPEG jpeg;
        // A valid setting that differs from plain 1x1 goes in first, so a refused call that stored
        // some of its values would show in the frame header.
        jpeg.SetSamplingFrequencies(3, 1, 1, 1, 1, 1);
        EXPECT_EQ(RaisedBy([&] { jpeg.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]); }),
                  "无效采样值");
        const auto sof = Find(Sampled(jpeg, p), 0xC0);
        ASSERT_EQ(sof.size(), 1u);
        // Precision 8, height 16 and width 24 as two bytes each, then three components of
        // identifier, sampling and table. Sampling packs the horizontal factor in the high four
        // bits: 3x1 is 0x31.
        EXPECT_EQ(sof[0].Data,
                  (std::vector<std::uint8_t>{8, 0, 16, 0, 24, 3, 1, 0x31, 0, 2, 0x11, 1, 3, 0x11, 1}));
    }
}

TEST(ClsJPEG, GreyImageHasOneComponentTableAndScan) {
    ClsJPEG jpeg;
    // The 2x2 given here is expected as 0x11 in the frame header: with one component there is
    // nothing for the factors to relate to.
    jpeg.SetSamplingFrequencies(2, 2, 0, 0, 0, 0);
    const auto file = Sampled(jpeg, MakePicture(20, 12));
    std::vector<std::uint8_t> markers;
    for (const Segment& s : ReadSegments(file))
        markers.push_back(s.Marker);
    // Start, JFIF header, fixed comment, one quantisation table, frame, two Huffman tables (DC and
    // AC), scan, end. No user comment was set, so there is one 0xFE only.
    EXPECT_EQ(markers, (std::vector<std::uint8_t>{0xD8, 0xE0, 0xFE, 0xDB, 0xC0, 0xC4, 0xC4, 0xDA, 0xD9}));
    EXPECT_EQ(Find(file, 0xC0)[0].Data, (std::vector<std::uint8_t>{8, 0, 12, 0, 20, 1, 1, 0x11, 0}));
    EXPECT_EQ(Find(file, 0xDA)[0].Data, (std::vector<std::uint8_t>{1, 1, 0x00, 0, 63, 0}));
}

// A baseline scan that interleaves components may hold at most ten blocks per MCU. 2x2 with two
// 1x1 components makes 6 and fits in one scan. 3x3 plus one makes 10, so the third component needs
// a scan of its own. 4x4 is 16 and must stand alone, which is allowed because a scan of one
// component is not interleaved.
TEST(ClsJPEG, ScansGroupComponentsByBlocksPerMcu) {
    struct Case {
        int H1, V1;
        std::vector<std::vector<std::uint8_t>> ScanHeaders;
    };
    const Case cases[] = {
        {2, 2, {{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}}},
        {4, 4, {{1, 1, 0x00, 0, 63, 0}, {2, 2, 0x11, 3, 0x11, 0, 63, 0}}},
        {3, 3, {{2, 1, 0x00, 2, 0x11, 0, 63, 0}, {1, 3, 0x11, 0, 63, 0}}},
    };
    for (const Case& c : cases) {
        ClsJPEG jpeg;
        jpeg.SetSamplingFrequencies(c.H1, c.V1, 1, 1, 1, 1);
        // A header is the component count, then identifier and table pair for each component, then
        // 0, 63, 0 for the full range of coefficients. 0x11 selects DC table 1 and AC table 1.
        std::vector<std::vector<std::uint8_t>> headers;
        for (const Segment& s : Find(Sampled(jpeg, MakePicture(16, 16)), 0xDA))
            headers.push_back(s.Data);
        EXPECT_EQ(headers, c.ScanHeaders) << c.H1 << "x" << c.V1;
    }
}

TEST(ClsJPEG, FileStartsWithJfifAndTheCommentsAndStuffsEveryFFByte) {
    ClsJPEG jpeg;
    jpeg.SetComment("记工表 2026");
    const auto file = Sampled(jpeg, MakePicture(64, 40));
    const auto segments = ReadSegments(file);
    ASSERT_GE(segments.size(), 4u);
    // The APP0 length 0x10 counts its own two bytes: 2 + 5 for "JFIF" and its zero + 2 for version
    // 1.1 + 1 for the unit + 4 for the 1:1 density + 2 for an empty thumbnail = 16.
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 20),
              (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F',
                                         0,    1,    1,    0,    0,    1,    0,   1,   0,   0}));
    // The user's comment in code page 936, then the fixed one.
    EXPECT_EQ(segments[2].Marker, 0xFE);
    // Two bytes for each of the three Chinese characters and one for each of the five others: 11
    // bytes, where UTF-8 would take 14.
    EXPECT_EQ(segments[2].Data,
              (std::vector<std::uint8_t>{0xBC, 0xC7, 0xB9, 0xA4, 0xB1, 0xED, ' ', '2', '0', '2', '6'}));
    EXPECT_EQ(segments[3].Marker, 0xFE);
    const std::string fixed(segments[3].Data.begin(), segments[3].Data.end());
    EXPECT_EQ(fixed.rfind("JPEG Encoder Class\r\n", 0), 0u);
    EXPECT_EQ(std::count(fixed.begin(), fixed.end(), '\n'), 2);
    for (const Segment& s : segments)
        for (std::size_t i = 0; i < s.Entropy.size(); ++i) {
            // In entropy-coded data an 0xFF not followed by zero would be read as a marker. at()
            // throws when an 0xFF is the very last byte, so that case fails the test as well.
            if (s.Entropy[i] == 0xFF) {
                EXPECT_EQ(s.Entropy.at(i + 1), 0x00);
            }
        }
}

// A block of one colour has a DC coefficient and no other, so its AC part is the end-of-block
// symbol alone. The optimised AC tables must then hold just that symbol.
TEST(ClsJPEG, UniformColourCodesOnlyEndOfBlock) {
    Picture p = MakePicture(16, 16);
    for (std::size_t i = 0; i < p.Bgra.size(); i += 4) {
        p.Bgra[i] = 40;
        p.Bgra[i + 1] = 160;
        p.Bgra[i + 2] = 220;
    }
    ClsJPEG jpeg;
    for (const Segment& s : Find(Sampled(jpeg, p), 0xC4)) {
        // The high four bits of a table's first byte give its class: 0 for DC, 1 for AC. DC tables
        // are passed over, since they code the differences between blocks.
        if ((s.Data[0] >> 4) != 1)
            continue;
        // One byte of class and number, sixteen counts by code length, then the symbols.
        EXPECT_EQ(s.Data.size(), 1u + 16u + 1u); // one symbol ...
        EXPECT_EQ(s.Data.back(), 0x00);          // ... the end of block
    }
}

TEST(ClsJPEG, RefusesToSaveWithoutValidSamples) {
    TempFolder dir;
    const Picture p = MakePicture(16, 16);
    ClsJPEG fresh;
    EXPECT_EQ(RaisedBy([&] { fresh.SaveFile(dir / "a.jpg"); }), "没有有效的采样数据");

    ClsJPEG changed;
    ASSERT_EQ(changed.SamplePixels(View(p), 16, 16, 0, 0), 0);
    // Setting the frequencies drops the samples even though the values are valid, because the
    // stored blocks were laid out for the old ones. Callers must set them before sampling.
    changed.SetSamplingFrequencies(1, 1, 1, 1, 1, 1);
    EXPECT_EQ(RaisedBy([&] { changed.Encode(); }), "没有有效的采样数据");

    ClsJPEG failed;
    ASSERT_EQ(failed.SamplePixels(View(p), 16, 16, 0, 0), 0);
    // A sampling that returns 1 also drops the earlier samples. A side above the limit behaves
    // differently: it raises an error and keeps them.
    EXPECT_EQ(failed.SamplePixels(View(p), 0, 16, 0, 0), 1);
    EXPECT_EQ(RaisedBy([&] { failed.SaveFile(dir / "a.jpg"); }), "没有有效的采样数据");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.jpg"));
}

// The quality counts at the moment of sampling. A later change is reported by the getter at once
// but acts only on the next sampling, so the tables written still match the coefficients.
TEST(ClsJPEG, QualityChangedAfterSamplingDoesNotChangeTheFile) {
    const Picture p = MakePicture(48, 32);
    ClsJPEG reference;
    reference.SetQuality(90);
    const auto expected = Sampled(reference, p);
    ClsJPEG jpeg;
    jpeg.SetQuality(90);
    ASSERT_EQ(jpeg.SamplePixels(View(p), p.Width, p.Height, 0, 0), 0);
    jpeg.SetQuality(10);
    EXPECT_EQ(jpeg.Encode(), expected);
    EXPECT_EQ(jpeg.Quality(), 10);
}

// A frame header has 16 bits for each side, so 65536 is the first value that does not fit. Such a
// side raises an error and leaves the state alone; sizes that pass this check but give no canvas
// return 1. Unusable buffers return 1 as well: a null pointer, 2 bytes per pixel, or a stride of
// 40 bytes where 16 pixels need 64.
TEST(ClsJPEG, SidesAboveTheBaselineLimitAreRefused) {
    const Picture p = MakePicture(16, 16);
    ClsJPEG jpeg;
    const auto before = Sampled(jpeg, p);
    EXPECT_EQ(RaisedBy([&] { jpeg.SamplePixels(View(p), 65536, 8, 0, 0); }), "无效图像尺寸");
    EXPECT_EQ(RaisedBy([&] { jpeg.SamplePixels(View(p), 8, 70000, 0, 0); }), "无效图像尺寸");
    EXPECT_EQ(jpeg.Encode(), before); // the earlier sample stands

    // The largest side is written as it is.
    ASSERT_EQ(jpeg.SamplePixels(View(p), 65535, 1, 0, 0), 0);
    // Height comes before width, so a picture 65535 wide and 1 high reads 0, 1, 0xFF, 0xFF after
    // the precision byte.
    const auto sof = Find(jpeg.Encode(), 0xC0);
    EXPECT_EQ(std::vector<std::uint8_t>(sof[0].Data.begin(), sof[0].Data.begin() + 5),
              (std::vector<std::uint8_t>{8, 0, 1, 0xFF, 0xFF}));
    // Too much working memory, an empty or negative rectangle: no canvas (result 1).
    EXPECT_EQ(jpeg.SamplePixels(View(p), 65535, 65535, 0, 0), 1);
    EXPECT_EQ(jpeg.SamplePixels(View(p), 0, 8, 0, 0), 1);
    EXPECT_EQ(jpeg.SamplePixels(View(p), 8, -1, 0, 0), 1);
    // Buffers that cannot be read safely.
    for (ClsJPEG::Pixels bad :
         {ClsJPEG::Pixels{nullptr, 16, 16, 64, 4}, ClsJPEG::Pixels{p.Bgra.data(), 16, 16, 64, 2},
          ClsJPEG::Pixels{p.Bgra.data(), 16, 16, 40, 4}})
        EXPECT_EQ(jpeg.SamplePixels(bad, 8, 8, 0, 0), 1);
}

TEST(ClsJPEG, SourceLayoutsAndRectanglesSampleTheSamePixels) {
    const Picture big = MakePicture(60, 50, 5);
    // The 40 × 30 rectangle at (13, 9), cut out by hand, as 3-byte bottom-up rows.
    Picture cut;
    cut.Width = 40;
    cut.Height = 30;
    // Row y of the cut lands in buffer row 29 - y and the fourth byte is dropped. Its first pixel,
    // (13, 9) in `big`, moves from byte (9 * 60 + 13) * 4 = 2212 to byte 29 * 40 * 3 = 3480.
    std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(40 * 3 * 30));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c)
                bottomUp[static_cast<std::size_t>(((29 - y) * 40 + x) * 3 + c)] =
                    big.Bgra[static_cast<std::size_t>(((y + 9) * 60 + x + 13) * 4 + c)];
    ClsJPEG a, b;
    ASSERT_EQ(a.SamplePixels(View(big), 40, 30, 13, 9), 0);
    // For bottom-up rows the pointer names the top row, which is last in memory, and a negative
    // stride steps back from there.
    const ClsJPEG::Pixels view{bottomUp.data() + 29 * 40 * 3, 40, 30, -40 * 3, 3};
    ASSERT_EQ(b.SamplePixels(view, 40, 30, 0, 0), 0);
    EXPECT_EQ(a.Encode(), b.Encode());

    // Outside the source is black: the rectangle at (-20, -10) of the top-left 40 × 40 of `big`.
    Picture padded = big;
    // This draws by hand what the offset (-20, -10) should give: 20 black columns on the left, 10
    // black rows on top, then the source. The last pixel (59, 49) takes (39, 39), the corner of
    // the 40 x 40 part.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x)
            for (int c = 0; c < 3; ++c)
                padded.Bgra[static_cast<std::size_t>((y * 60 + x) * 4 + c)] =
                    x < 20 || y < 10 ? 0
                                     : big.Bgra[static_cast<std::size_t>(((y - 10) * 60 + x - 20) * 4 + c)];
    Picture shifted;
    shifted.Width = 40;
    shifted.Height = 40;
    // This only gives the buffer its 6400 bytes; the loop below overwrites them all. Rows are 240
    // bytes apart in `big` but 160 here, so one straight copy would shear the picture.
    shifted.Bgra.assign(big.Bgra.begin(), big.Bgra.begin() + 40 * 4 * 40);
    for (int y = 0; y < 40; ++y)
        std::copy_n(big.Bgra.begin() + static_cast<std::ptrdiff_t>(y * 60 * 4), 40 * 4,
                    shifted.Bgra.begin() + static_cast<std::ptrdiff_t>(y * 40 * 4));
    ClsJPEG c, d;
    ASSERT_EQ(c.SamplePixels(View(padded), 60, 50, 0, 0), 0);
    // Left and top are the rectangle's place in the source, so negative values move the picture
    // right and down.
    ASSERT_EQ(d.SamplePixels(View(shifted), 60, 50, -20, -10), 0);
    EXPECT_EQ(c.Encode(), d.Encode());
}

TEST(ClsJPEG, CommentLimitCountsEncodedBytes) {
    ClsJPEG jpeg;
    // A segment's 16-bit length counts its own two bytes, which leaves 65535 - 2 = 65533 for the
    // text.
    jpeg.SetComment(std::string(65533, 'a'));
    EXPECT_EQ(jpeg.Comment().size(), 65533u);
    const auto file = Sampled(jpeg, MakePicture(8, 8));
    EXPECT_EQ(Find(file, 0xFE)[0].Data.size(), 65533u);

    std::string han;
    // 32766 characters are 98298 bytes in UTF-8 but 65532 in code page 936, so a limit applied to
    // the UTF-8 string would refuse them. One more character makes 65534 and goes over.
    for (int i = 0; i < 32766; ++i)
        han += "汉";
    jpeg.SetComment(han); // 65532 bytes in code page 936
    EXPECT_EQ(jpeg.Comment(), han);
    EXPECT_EQ(RaisedBy([&] { jpeg.SetComment(han + "汉"); }), "无效注释长度");
    EXPECT_EQ(RaisedBy([&] { jpeg.SetComment(std::string(65534, 'a')); }), "无效注释长度");
    // The first text is valid UTF-8, but its emoji has no code in page 936; the second is not
    // valid UTF-8. Neither may be cut short or replaced by a substitute.
    EXPECT_EQ(RaisedBy([&] { jpeg.SetComment("笑\xF0\x9F\x98\x80"); }), "无效注释");
    EXPECT_EQ(RaisedBy([&] { jpeg.SetComment("\xFF\xFE"); }), "无效注释");
    // Four refused calls later the last accepted comment still stands.
    EXPECT_EQ(jpeg.Comment(), han);

    jpeg.SetComment("");
    EXPECT_EQ(Find(Sampled(jpeg, MakePicture(8, 8)), 0xFE).size(), 1u); // the fixed comment alone
}

// The results are 0 for a saved file, 1 for an empty name and 2 for a name already taken; these
// cases raise no error.
TEST(ClsJPEG, SaveFileNeverReplacesAnExistingFileUnlessAskedTo) {
    TempFolder dir;
    ClsJPEG jpeg;
    const auto expected = Sampled(jpeg, MakePicture(32, 24));
    EXPECT_EQ(jpeg.SaveFile(""), 1);

    WriteFile(dir / "old.jpg", Bytes("keep me"));
    ::chmod((dir / "old.jpg").c_str(), 0444);
    // A link to nothing is the tricky case: std::filesystem::exists follows it and answers false,
    // yet the name is taken. Writing through it would create `nowhere`, which is checked below.
    std::filesystem::create_symlink(dir / "nowhere", dir / "link.jpg");
    std::filesystem::create_directory(dir / "folder.jpg");
    for (const char* name : {"old.jpg", "link.jpg", "folder.jpg"})
        EXPECT_EQ(jpeg.SaveFile(dir / name), 2) << name;
    EXPECT_EQ(ReadFile(dir / "old.jpg"), Bytes("keep me"));
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));

    EXPECT_EQ(jpeg.SaveFile(dir / "new.jpg"), 0);
    EXPECT_EQ(ReadFile(dir / "new.jpg"), expected);
    // The file was made read-only above, so for an ordinary user simply opening it for writing
    // would fail. Replacing it must work on the name in the folder.
    EXPECT_EQ(jpeg.SaveFile(dir / "old.jpg", true), 0);
    EXPECT_EQ(ReadFile(dir / "old.jpg"), expected);

    // Nothing but the files asked for: no temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no particular order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder.jpg", "link.jpg", "new.jpg", "old.jpg"}));
}

TEST(ClsJPEG, FileIsTakenExclusivelyAtTheMomentItAppears) {
    // A file that appears after SaveFile's first look is still not replaced: the last step itself
    // refuses an existing name.
    TempFolder dir;
    WriteFile(dir / "a.jpg", Bytes("first"));
    // Calling Write directly skips SaveFile's own look at the name, which stands in for a file
    // created between that look and the write.
    EXPECT_EQ(image::ClsJPEGFile::Write(dir / "a.jpg", Bytes("second"), false), image::ClsJPEGFile::Exists);
    EXPECT_EQ(ReadFile(dir / "a.jpg"), Bytes("first"));
    // One entry means that the refused write left no temporary file beside the first one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(ClsJPEG, UnwritableFileRaisesAFileError) {
    TempFolder dir;
    ClsJPEG jpeg;
    // Only the valid samples matter here. Without them SaveFile would raise the error about
    // missing samples and never reach the disk.
    Sampled(jpeg, MakePicture(8, 8));
    try {
        jpeg.SaveFile(dir / "missing" / "a.jpg");
        ADD_FAILURE() << "no error";
    } catch (const ClsJPEGError& e) {
        EXPECT_EQ(e.Number(), ClsJPEGError::FileError);
        EXPECT_NE(e.Description().find("a.jpg"), std::string::npos) << e.Description();
    }
    // The missing parent folder must not be created on the way.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(ClsJPEG, OptimalHuffmanCodesFitSixteenBitsAndAreNeverAllOnes) {
    // Fibonacci counts make the deepest possible trees; single symbols and a flat spread as well.
    std::vector<std::array<std::int64_t, 257>> cases;
    // There are 256 symbols and one extra slot, left at zero here, for the reserved entry that
    // keeps the all-ones code out of use.
    std::array<std::int64_t, 257> fib{};
    std::int64_t a = 1, b = 1;
    // Each Fibonacci count is about as large as all the smaller ones together, so an unrestricted
    // tree grows by nearly one level per symbol, to about 60 bits. The lengths must then be cut to
    // 16. The counts pass 10^12, far beyond 32 bits, but stay well inside 64.
    for (int s = 0; s < 60; ++s) {
        fib[static_cast<std::size_t>(s)] = a;
        const std::int64_t n = a + b;
        a = b;
        b = n;
    }
    cases.push_back(fib);
    std::array<std::int64_t, 257> single{};
    single[0xF0] = 12345;
    cases.push_back(single);
    std::array<std::int64_t, 257> flat{};
    for (int s = 0; s < 256; ++s)
        flat[static_cast<std::size_t>(s)] = 1000 + s % 7;
    cases.push_back(flat);

    // Taken by value because OptimizeHuffman uses its counts up; `original` keeps them for the
    // check of which symbols need a code.
    for (auto counts : cases) {
        const auto original = counts;
        ClsJPEG::HuffmanTable table;
        ClsJPEG::OptimizeHuffman(counts, table);
        for (std::int64_t c : counts)
            EXPECT_EQ(c, 0); // used up
        ClsJPEG::ExpandHuffman(table, 255);
        double kraft = 0;
        for (int s = 0; s < 256; ++s) {
            const int length = table.Length[static_cast<std::size_t>(s)];
            // A code must exist exactly for the symbols that were counted: a missing one could not
            // be written, and a spare one would waste code space.
            EXPECT_EQ(length > 0, original[static_cast<std::size_t>(s)] > 0) << s;
            EXPECT_LE(length, 16);
            if (length > 0) {
                // A code of n bits takes 2^-n of the code space, and a prefix code can never use
                // more than 1 in total. These powers of two add up exactly in a double, so the
                // strict comparison below is reliable: less than 1 means that a code is left free,
                // as the all-ones rule requires.
                kraft += std::ldexp(1.0, -length);
                EXPECT_NE(table.Code[static_cast<std::size_t>(s)], (1 << length) - 1) << "all ones";
            }
        }
        EXPECT_LT(kraft, 1.0);
    }
    ClsJPEG::HuffmanTable one;
    ClsJPEG::OptimizeHuffman(single, one);
    // Bits[0] counts the codes of one bit. Even a lone symbol needs a bit of its own, since a code
    // of length zero cannot be written.
    EXPECT_EQ(one.Bits[0], 1);
    EXPECT_EQ(one.HuffVal[0], 0xF0);
}

TEST(ClsJPEG, MalformedHuffmanTablesAreRefused) {
    // Entry i of `bits` is the number of codes of length i + 1, and `values` lists the symbols in
    // code order. Shorter lists set only the leading entries.
    const auto table = [](std::vector<int> bits, std::vector<int> values) {
        ClsJPEG::HuffmanTable t;
        for (std::size_t i = 0; i < bits.size(); ++i)
            t.Bits[i] = static_cast<std::uint8_t>(bits[i]);
        for (std::size_t i = 0; i < values.size(); ++i)
            t.HuffVal[i] = static_cast<std::uint8_t>(values[i]);
        return t;
    };
    struct Case {
        ClsJPEG::HuffmanTable Table;
        int Largest;
    };
    // The rows with {0, 2} have a sound shape, the two codes 00 and 01, so only their symbols can
    // be the reason for the refusal. Four codes of length 2 use up 00 to 11, and 11 is the
    // forbidden one.
    std::vector<Case> cases = {
        {table({3}, {0, 1, 2}), 11},        // three codes of length 1
        {table({0, 2}, {3, 12}), 11},       // a DC symbol above 11
        {table({0, 2}, {4, 4}), 255},       // a symbol twice
        {table({}, {}), 255},               // no code at all
        {table({0, 4}, {1, 2, 3, 4}), 255}, // every code of length 2: one of them all ones
    };
    for (Case& c : cases)
        EXPECT_EQ(RaisedBy([&] { ClsJPEG::ExpandHuffman(c.Table, c.Largest); }), "错误霍夫曼码表");
}

TEST(ClsJPEG, SampleHdcReadsTheSurfaceSelectedIntoTheContext) {
    const Picture p = MakePicture(70, 45, 9);
    auto surface = SurfaceOf(p);
    ASSERT_NE(surface, nullptr);
    image::DrawContext dc;
    dc.select(surface);

    struct Case {
        int W, H, Left, Top;
    };
    // The second rectangle lies wholly inside the 70 x 45 surface. The third runs 20 columns past
    // the right edge (40 + 50 = 90) and starts 8 rows above the top, so both ways of sampling must
    // fill the outside alike.
    for (const Case& c : {Case{70, 45, 0, 0}, Case{33, 21, 17, 11}, Case{50, 40, 40, -8}}) {
        ClsJPEG fromDc, fromBuffer;
        fromDc.SetSamplingFrequencies(2, 1, 1, 1, 1, 1);
        fromBuffer.SetSamplingFrequencies(2, 1, 1, 1, 1, 1);
        ASSERT_EQ(fromDc.SampleHDC(dc, c.W, c.H, c.Left, c.Top), 0);
        ASSERT_EQ(fromBuffer.SamplePixels(View(p), c.W, c.H, c.Left, c.Top), 0);
        EXPECT_EQ(fromDc.Encode(), fromBuffer.Encode())
            << c.W << "x" << c.H << " at " << c.Left << "," << c.Top;
    }

    ClsJPEG jpeg;
    EXPECT_EQ(RaisedBy([&] { jpeg.SampleHDC(dc, 65536, 1, 0, 0); }), "无效图像尺寸");
    EXPECT_EQ(jpeg.SampleHDC(dc, 0, 10, 0, 0), 1);
    // Beyond the pixel-memory limit the canvas cannot be made.
    EXPECT_EQ(jpeg.SampleHDC(dc, 65535, 65535, 0, 0), 1);
    // `jpeg` never had a successful sampling: one call raised an error and two returned 1.
    EXPECT_EQ(RaisedBy([&] { jpeg.Encode(); }), "没有有效的采样数据");
}

namespace {

// Both switches are global to the process, so the tests that follow would inherit them. A
// destructor puts them back even when an ASSERT leaves the test early.
struct WideAndThreadsAtEnd {
    ~WideAndThreadsAtEnd() {
        image::setWideVectorRoutes(true);
        image::setScalingThreadLimit(0);
    }
};

std::vector<std::uint8_t> encoded(const Sampling& s, int quality,
                                  const std::function<int(ClsJPEG&)>& sample) {
    ClsJPEG jpeg;
    // The frequencies must be set before `sample` runs, because setting them afterwards drops the
    // samples, and the quality is taken at sampling too.
    jpeg.SetSamplingFrequencies(s.H1, s.V1, s.H2, s.V2, s.H3, s.V3);
    jpeg.SetQuality(quality);
    EXPECT_EQ(sample(jpeg), 0);
    return jpeg.Encode();
}

// The file of a drawing context large enough for its copy to be split into bands is the same with
// the wide units allowed or not (each of wideRoutes) and with up to four threads or one.
void expectTheLargeContextsFileAlike(const std::vector<bool>& wideRoutes) {
    // Both sides are one more than a multiple of 16 (1601 = 100 * 16 + 1, 1313 = 82 * 16 + 1), so
    // with 2x2 sampling the last column and row of MCUs hold a single line of real pixels.
    const Picture big = MakePicture(1601, 1313, 3);
    auto surface = SurfaceOf(big);
    ASSERT_NE(surface, nullptr);
    image::DrawContext dc;
    dc.select(surface);
    const auto fromDc = [&](ClsJPEG& j) { return j.SampleHDC(dc, big.Width, big.Height, 0, 0); };
    // The first run, with four threads and the first route listed, becomes the yardstick for the
    // others.
    std::vector<std::uint8_t> first;
    for (bool wide : wideRoutes)
        for (unsigned threads : {4u, 1u}) {
            image::setWideVectorRoutes(wide);
            image::setScalingThreadLimit(threads);
            const std::vector<std::uint8_t> bytes = encoded({2, 2, 1, 1, 1, 1}, 75, fromDc);
            if (first.empty())
                first = bytes;
            else
                EXPECT_TRUE(bytes == first) << "wide " << wide << " threads " << threads;
        }
}

} // namespace

// The block step's wide vector units change no byte of the file: pictures down to one pixel and of
// odd sides, every kind of sampling (equal, shrunk by 2 or 4 a block row at a time, shrunk by 3 on a
// canvas, grey), low and high qualities, sources of four bytes per pixel, of three bottom-up (exactly
// as long as their pixels) and rectangles across the edge, and a drawing context copied in bands.
TEST(ClsJPEG, WideUnitsChangeNothing) {
    JGB_SKIP_WITHOUT_VECTORS(256, imagetest::Kernels::Common);
    WideAndThreadsAtEnd atEnd;
    const Sampling samplings[] = {{1, 1, 1, 1, 1, 1}, {2, 2, 1, 1, 1, 1}, {2, 1, 1, 1, 1, 1},
                                  {1, 2, 1, 1, 1, 1}, {4, 2, 1, 1, 1, 1}, {3, 2, 1, 1, 1, 1},
                                  {2, 2, 2, 1, 1, 2}, {1, 1, 0, 0, 0, 0}};
    const std::pair<int, int> sizes[] = {{1, 1},  {1, 37},  {37, 1}, {8, 8},  {9, 16},
                                         {13, 7}, {17, 33}, {31, 9}, {61, 45}};
    for (const auto& [w, h] : sizes) {
        const Picture p = MakePicture(w, h, static_cast<std::uint32_t>(w * 100 + h));
        // The buffer has not one byte to spare, and the top row comes last in it. Reading that
        // row's final pixel as four bytes would run past the end.
        std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(w) * 3 * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                std::copy_n(p.Bgra.begin() + (static_cast<std::ptrdiff_t>(y) * w + x) * 4, 3,
                            bottomUp.begin() + (static_cast<std::ptrdiff_t>(h - 1 - y) * w + x) * 3);
        // For 13 x 7 the stride is -39 and the top row starts at byte 6 * 39 = 234 of 273.
        const ClsJPEG::Pixels threeBytes{bottomUp.data() + static_cast<std::ptrdiff_t>(h - 1) * w * 3, w, h,
                                         -static_cast<std::ptrdiff_t>(w) * 3, 3};
        // The third source asks for 5 more columns and 3 more rows than there are, from (-3, -2):
        // black is needed for 3 columns on the left and 2 on the right, 2 rows above and 1 below.
        const std::function<int(ClsJPEG&)> sources[] = {
            [&](ClsJPEG& j) { return j.SamplePixels(View(p), w, h, 0, 0); },
            [&](ClsJPEG& j) { return j.SamplePixels(threeBytes, w, h, 0, 0); },
            [&](ClsJPEG& j) { return j.SamplePixels(View(p), w + 5, h + 3, -3, -2); },
        };
        for (const Sampling& s : samplings)
            for (int quality : {1, 50, 75, 100})
                for (std::size_t k = 0; k < std::size(sources); ++k) {
                    // The same source is encoded twice in a row with only the switch changed, so a
                    // difference can come from nothing but the route.
                    image::setWideVectorRoutes(true);
                    const std::vector<std::uint8_t> wide = encoded(s, quality, sources[k]);
                    image::setWideVectorRoutes(false);
                    EXPECT_EQ(encoded(s, quality, sources[k]), wide)
                        << w << "x" << h << " " << s.Name() << " quality " << quality << " source " << k;
                }
    }
    expectTheLargeContextsFileAlike({true, false});
}

// The bands of the drawing context's copy change no byte of the file.
TEST(ClsJPEG, BandsChangeNothing) {
    WideAndThreadsAtEnd atEnd;
    // One route is enough here: the helper itself compares four threads with one.
    expectTheLargeContextsFileAlike({true});
}

// The same for the block step alone, with multipliers so large that the last bit of each transformed
// value shows in its quantised number: the wide steps compute every single-precision value the plain
// ones do, from pixels of four bytes, of three, and gathered from repeated columns.
TEST(ClsJPEG, TheWideBlockStepComputesThePlainStepsValues) {
    namespace blocks = image::jpegblocks;
    JGB_SKIP_WITHOUT_VECTORS(256, imagetest::Kernels::Common);
    struct WideAtEnd {
        ~WideAtEnd() { image::setWideVectorRoutes(true); }
    } wideAtEnd;
    // The 32-byte alignment matches the width of a 256-bit vector.
    alignas(32) float divisors[3][64], byColumn[3][64];
    for (int k = 0; k < 3; ++k) {
        // The values run from 64 to 64 + 63 * 37 + 2 * 11 = 2417 and differ at each position of a
        // table, so a value scaled by its neighbour's entry would show up too.
        for (int z = 0; z < 64; ++z)
            divisors[k][z] = 64.0f + static_cast<float>(z * 37 + k * 11);
        blocks::byColumn(divisors[k], byColumn[k]);
    }
    // Weights for red, green and blue, then an offset. Luminance is shifted by -128 to centre it
    // on zero; for chrominance the usual +128 and that shift cancel out, which leaves 0.
    const float conversion[3][4] = {{0.299f, 0.587f, 0.114f, -128.0f},
                                    {-0.16874f, -0.33126f, 0.5f, 0.0f},
                                    {0.5f, -0.41869f, -0.08131f, 0.0f}};
    struct Layout {
        const char* what;
        int bytesPerPixel;
        bool contiguous;
        // Byte offsets of a block's eight columns within a row. The gathered layout repeats offset
        // 9, the fourth pixel, as a block does that reaches past the right edge, so its columns
        // cannot be loaded in one run.
        std::size_t columns[8];
    } layouts[] = {
        {"four bytes", 4, true, {0, 4, 8, 12, 16, 20, 24, 28}},
        {"three bytes", 3, true, {0, 3, 6, 9, 12, 15, 18, 21}},
        {"gathered", 3, false, {0, 3, 6, 9, 9, 9, 9, 9}},
    };
    // The fixed seed gives the same blocks in each run, so the block number in a failure message
    // can be reproduced.
    std::mt19937 random(5);
    // Eight rows of 64 bytes. The farthest pixel ends at byte 28 + 4 = 32 of its row, so wide
    // loads have room to spare.
    std::vector<std::uint8_t> pixels(8 * 64);
    for (int round = 0; round < 3000; ++round) {
        // One round in three uses the full range 0 to 255 for strong contrasts; the others stay
        // within 96 to 159, nearer to the smooth areas of a picture.
        for (std::uint8_t& b : pixels)
            b = static_cast<std::uint8_t>(round % 3 == 0 ? random() % 256 : 96 + random() % 64);
        for (const Layout& layout : layouts) {
            blocks::Samples samples;
            for (int r = 0; r < 8; ++r)
                samples.rows[r] = pixels.data() + r * 64;
            samples.columns = layout.columns;
            samples.bytesPerPixel = layout.bytesPerPixel;
            samples.contiguous = layout.contiguous;
            // Indexed by route, component and coefficient: 0 holds the plain step's results, 1 the
            // wide step's.
            std::int16_t out[2][3][64];
            for (int wide = 0; wide < 2; ++wide) {
                image::setWideVectorRoutes(wide == 1);
                blocks::Component components[3];
                for (int k = 0; k < 3; ++k)
                    components[k] = {conversion[k][0], conversion[k][1], conversion[k][2], conversion[k][3],
                                     divisors[k],      byColumn[k],      out[wide][k]};
                blocks::encode(samples, components, 3);
            }
            // The numbers are compared exactly, without a tolerance: a difference of one in a
            // coefficient would change the file's bytes.
            for (int k = 0; k < 3; ++k)
                ASSERT_TRUE(std::equal(out[0][k], out[0][k] + 64, out[1][k]))
                    << layout.what << ", component " << k << ", block " << round;
        }
    }
}
