// cPNGparser against libpng: every colour type × bit depth × interlacing, pixel for pixel after
// premultiplying; the chunk rules; broken files failing cleanly.
#include "PngFixtures.h"
#include "image/TempFolder.h"
#include "image/codecs/png/ZlibBinding.h"
#include "image/codecs/png/cPNGparser.h"
#include "image/pixels/PixelMemoryLimit.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace image::test {
namespace {

// Result of one read, copied out so that it outlives the parser and the dib. `taken` and
// `hasImage` are separate because a broken PNG is still taken as PNG while giving no picture. px
// stays empty without an image.
struct Decoded {
    bool taken = false;
    bool hasImage = false;
    cPNGparser::Status status = cPNGparser::Status::Ok;
    bool alpha = false;
    int32_t type = 0;
    Rgba px;
};

// Uses a new parser and a new dib for each call, so no state of an earlier read can affect the
// result.
Decoded ours(const std::vector<uint8_t>& png) {
    c32bppDIB dib;
    cPNGparser p;
    Decoded d;
    d.taken = p.LoadStream(png, dib, 0, static_cast<int64_t>(png.size()));
    d.status = p.lastStatus();
    d.hasImage = dib.hasImage();
    d.alpha = dib.Alpha();
    d.type = dib.ImageType();
    if (d.hasImage)
        d.px = fromDib(dib);
    return d;
}

// Three bytes per entry. The count is not capped at 256, which lets a test build an oversized
// PLTE.
std::vector<uint8_t> randomPalette(int entries, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(3 * size_t(entries));
    for (auto& b : p)
        b = static_cast<uint8_t>(rng());
    return p;
}

// Without zlib the reader uses its own inflater and checks no CRC.
class NoZlib {
  public:
    // The setting lies outside the object, so the object must be alive while the picture is read;
    // the destructor then passes an empty list.
    NoZlib() { ZlibBinding::setLibraryNamesForTesting({"libno-zlib-here.so"}); }
    ~NoZlib() { ZlibBinding::setLibraryNamesForTesting({}); }
};

// Each picture is built once per inflater from the same seed, decoded by libpng and by the parser,
// and compared after premultiplying. The seed leaves out the inflater and the interlacing, so
// those variants show the same samples.
TEST(PngReader, DecodesEveryColourTypeDepthAndInterlacingLikeLibpng) {
    struct Kind {
        int type;
        std::vector<int> depths;
    };
    const Kind kinds[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    // 1x1 leaves six of the seven interlace passes empty. Widths 13 and 33 end in a partly filled
    // byte at depths 1, 2 and 4, while 8 pixels of depth 1 fill exactly one byte.
    const std::pair<int, int> sizes[] = {{1, 1}, {8, 3}, {13, 7}, {33, 17}};
    int compared = 0;
    for (bool ownInflater : {false, true})
        for (const auto& k : kinds)
            for (int depth : k.depths)
                for (int interlace : {0, 1})
                    for (bool trns : {false, true})
                        for (auto [w, h] : sizes) {
                            // Types 4 and 6 have their own alpha channel, and PNG allows no tRNS
                            // with them.
                            if (trns && (k.type == 4 || k.type == 6))
                                continue;
                            const uint32_t seed = static_cast<uint32_t>(k.type * 1000 + depth * 10 + w + h);
                            // Palettes are often shorter than the depth allows: depth 8 and width
                            // 33 give min(256, 38) = 38 entries, depth 1 gives 2.
                            const int entries = k.type == 3 ? std::min(1 << depth, 5 + w) : 0;
                            Samples s = randomSamples(w, h, depth, k.type, seed, std::max(entries, 1));
                            PngOptions o;
                            o.interlace = interlace;
                            if (k.type == 3)
                                o.palette = randomPalette(entries, seed);
                            if (trns) {
                                if (k.type == 3) {
                                    // The table is normally two entries shorter than the palette,
                                    // so entries without a stored alpha, which count as opaque,
                                    // are covered too. With 2 entries one value is still written.
                                    // The values run 0, 97, 194, 35 and so on, wrapping at 256.
                                    for (int i = 0; i < std::max(1, entries - 2); ++i)
                                        o.trns.push_back(static_cast<uint8_t>(i * 97));
                                } else {
                                    // The key is the first pixel: its colour on all bits.
                                    for (int c = 0; c < channelsOf(k.type); ++c) {
                                        // A colour key takes two bytes per channel at every depth,
                                        // high byte first.
                                        uint16_t v = s.at(0, 0, c);
                                        o.trns.push_back(static_cast<uint8_t>(v >> 8));
                                        o.trns.push_back(static_cast<uint8_t>(v));
                                    }
                                }
                            }
                            // Asks for three pieces at each of the four sizes, for instance (33 +
                            // 17) % 3 + 1 = 3, so the zlib stream has to be joined across chunks.
                            o.idatPieces = (w + h) % 3 + 1;
                            auto png = buildPng(s, o, seed);
                            Rgba want = premultiply(libpngDecode(png));
                            // Shows that libpng accepted the built file; otherwise there would be
                            // nothing to compare with.
                            ASSERT_FALSE(want.px.empty());
                            Decoded got;
                            if (ownInflater) {
                                // Lives only in this block, so the other branch is not run under
                                // it.
                                NoZlib off;
                                got = ours(png);
                            } else {
                                got = ours(png);
                            }
                            const std::string what =
                                "type " + std::to_string(k.type) + " depth " + std::to_string(depth) +
                                " interlace " + std::to_string(interlace) + " tRNS " + std::to_string(trns) +
                                " size " + std::to_string(w) + "x" + std::to_string(h);
                            // A missing picture stops the test, since its pixels cannot be
                            // compared; a wrong pixel is reported and the loop goes on.
                            ASSERT_TRUE(got.taken && got.hasImage)
                                << what << ": " << cPNGparser::message(got.status);
                            EXPECT_EQ(firstDifference(got.px, want), "") << what;
                            EXPECT_EQ(got.type, FormatPng);
                            // The flag is expected from the kind of file, a tRNS chunk or an alpha
                            // channel, and not from whether a pixel is transparent.
                            EXPECT_EQ(got.alpha, trns || k.type == 4 || k.type == 6) << what;
                            ++compared;
                        }
    EXPECT_GT(compared, 0);
}

TEST(PngReader, JoinsImageDataAcrossOtherChunks) {
    Samples s = randomSamples(20, 9, 8, 2, 8);
    PngOptions o;
    o.idatPieces = 3;
    // The reference is the parser's own reading of the unbroken sequence, because libpng refuses
    // the interleaved one. Both files use the default seed and so contain the same compressed
    // data.
    const Rgba whole = ours(buildPng(s, o)).px;
    o.textBetweenIdat = true;
    Decoded split = ours(buildPng(s, o));
    ASSERT_TRUE(split.hasImage);
    EXPECT_EQ(firstDifference(split.px, whole), "");
}

TEST(PngReader, SixteenBitColourKeyComparesAllSixteenBits) {
    // Two pixels with the same high bytes; the key is the second one's full value.
    Samples s{2, 1, 16, 2, {0x1200, 0x3400, 0x5600, 0x12ff, 0x3400, 0x5600}};
    PngOptions o;
    // The key as three big-endian values: 0x12ff, 0x3400, 0x5600. A reader comparing high bytes
    // alone would make both pixels transparent.
    o.trns = {0x12, 0xff, 0x34, 0x00, 0x56, 0x00};
    Decoded got = ours(buildPng(s, o));
    ASSERT_TRUE(got.hasImage);
    // px holds four bytes per pixel, so index 3 is the alpha of the first pixel and index 7 that
    // of the second.
    EXPECT_EQ(got.px.px[3], 255) << "the pixel that only shares the high bytes stays opaque";
    EXPECT_EQ(got.px.px[7], 0) << "the pixel equal on all 16 bits is transparent";
    Samples g{2, 1, 16, 0, {0x8001, 0x8000}};
    // The same check for grey, where the samples 0x8001 and 0x8000 differ only in the lowest bit.
    o.trns = {0x80, 0x00};
    got = ours(buildPng(g, o));
    ASSERT_TRUE(got.hasImage);
    EXPECT_EQ(got.px.px[3], 255);
    EXPECT_EQ(got.px.px[7], 0);
}

TEST(PngReader, PaletteWithoutPlteGreyWithPlteAndDefaults) {
    // A palette picture without PLTE: depth 1 black and white, other depths black.
    Samples one{2, 1, 1, 3, {0, 1}};
    // Default options carry no palette, so no PLTE is written. Index 0 must come out as opaque
    // black and index 1 as opaque white.
    Decoded got = ours(buildPng(one, {}));
    ASSERT_TRUE(got.hasImage);
    EXPECT_EQ(std::vector<uint8_t>(got.px.px.begin(), got.px.px.end()),
              (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255}));
    Samples two{2, 1, 2, 3, {0, 3}};
    got = ours(buildPng(two, {}));
    ASSERT_TRUE(got.hasImage);
    // Byte 4 is the red of the second pixel: index 3 reads as black, not white.
    EXPECT_EQ(got.px.px[4], 0);
    // A grey picture ignores PLTE.
    Samples g{1, 1, 8, 0, {77}};
    PngOptions o;
    o.palette = {1, 2, 3};
    got = ours(buildPng(g, o));
    ASSERT_TRUE(got.hasImage);
    // The grey value itself must appear; 1, 2 or 3 here would mean that the palette was applied.
    EXPECT_EQ(got.px.px[0], 77);
    EXPECT_FALSE(got.alpha);
}

// Four bytes that, appended to `prefix`, make its CRC-32 zero (CRC-32 is affine over GF(2)).
std::vector<uint8_t> crcZeroSuffix(const std::vector<uint8_t>& prefix) {
    // The CRC of the prefix followed by x, lowest byte first. The suffix built at the end must use
    // the same byte order.
    auto crcWith = [&](uint32_t x) {
        std::vector<uint8_t> d = prefix;
        for (int i = 0; i < 4; ++i)
            d.push_back(static_cast<uint8_t>(x >> (8 * i)));
        return static_cast<uint32_t>(crc32(0, d.data(), static_cast<uInt>(d.size())));
    };
    // `base` is the CRC with four zero bytes, and col[i] is the change that setting bit i of x
    // causes. The CRC for any x is base XORed with the columns of its set bits, so it is zero when
    // those columns XOR to base.
    const uint32_t base = crcWith(0);
    uint32_t col[32];
    for (int i = 0; i < 32; ++i)
        col[i] = crcWith(1u << i) ^ base;
    // Solve sum(x_i * col[i]) = base by elimination on the 32 × 32 system.
    uint32_t rows[32], rhs = base;
    // Records which bits of x were combined into each row. XORing the columns named by mapping[i]
    // gives rows[i], and each step below has to keep that true.
    uint32_t mapping[32];
    for (int i = 0; i < 32; ++i) {
        rows[i] = col[i];
        mapping[i] = 1u << i;
    }
    uint32_t x = 0;
    // Works from the highest bit down. For example, rows 11 and 01 with rhs 10: bit 1 uses the
    // first row, leaving rhs 01; bit 0 uses the second, leaving 0. Both mappings are collected, so
    // x = 3.
    for (int bit = 31; bit >= 0; --bit) {
        int pivot = -1;
        for (int i = 0; i < 32; ++i)
            if (rows[i] && (rows[i] >> bit) == 1) {
                pivot = i;
                break;
            }
        if (pivot < 0)
            continue;
        // Clears this bit in the other rows, so that a later pivot has no higher bit set. The
        // mapping gets the same XOR to stay in step with its row.
        for (int i = 0; i < 32; ++i)
            if (i != pivot && ((rows[i] >> bit) & 1)) {
                rows[i] ^= rows[pivot];
                mapping[i] ^= mapping[pivot];
            }
        // A bit still set in rhs needs this pivot; x collects the input bits that produce it.
        if ((rhs >> bit) & 1) {
            rhs ^= rows[pivot];
            x ^= mapping[pivot];
        }
        // A used row is emptied so that the search, which skips zero rows, cannot pick it again.
        rows[pivot] = 0;
    }
    std::vector<uint8_t> suffix;
    for (int i = 0; i < 4; ++i)
        suffix.push_back(static_cast<uint8_t>(x >> (8 * i)));
    return suffix;
}

TEST(PngReader, ChecksEveryCrcWithZlibAStoredZeroIncluded) {
    Samples s{4, 4, 8, 2, {}};
    // 4 × 4 pixels of 3 channels make 48 samples.
    s.v.assign(48, 100);
    auto data = zlibCompress(imageData(s, 0, 1), 6);
    // IDAT whose true CRC is 0: zlib ignores the four bytes after the stream.
    std::vector<uint8_t> typed = {'I', 'D', 'A', 'T'};
    typed.insert(typed.end(), data.begin(), data.end());
    // The suffix is computed over the type and the data together, because the chunk's CRC covers
    // both.
    auto suffix = crcZeroSuffix(typed);
    auto withSuffix = data;
    withSuffix.insert(withSuffix.end(), suffix.begin(), suffix.end());
    typed.insert(typed.end(), suffix.begin(), suffix.end());
    // Checks the solver first, so that a failure further down points to the reader and not to the
    // fixture.
    ASSERT_EQ(crc32(0, typed.data(), static_cast<uInt>(typed.size())), 0u);
    auto make = [&](const std::vector<uint8_t>& idat, const uint32_t* crc) {
        auto png = pngSignature();
        pngChunk(png, "IHDR", ihdrData(4, 4, 8, 2, 0));
        pngChunk(png, "IDAT", idat, crc);
        pngChunk(png, "IEND", {});
        return png;
    };
    const uint32_t zero = 0, wrong = 12345;
    EXPECT_TRUE(ours(make(withSuffix, &zero)).hasImage) << "true CRC 0, stored 0";
    // Without the suffix the true CRC is not 0. A reader that took a stored 0 to mean that no CRC
    // is present would wrongly show this picture.
    Decoded storedZero = ours(make(data, &zero));
    EXPECT_TRUE(storedZero.taken);
    EXPECT_FALSE(storedZero.hasImage) << "stored 0 is checked like any other CRC";
    EXPECT_EQ(storedZero.status, cPNGparser::Status::BadCrc);
    EXPECT_FALSE(ours(make(data, &wrong)).hasImage);
    // Declared after the CRC checks above, because it stays in force until the end of the test.
    NoZlib off;
    EXPECT_TRUE(ours(make(data, &wrong)).hasImage) << "without zlib no CRC is checked";
}

TEST(PngReader, WrongTrnsCrcOnlyDropsTransparency) {
    Samples s{2, 1, 8, 0, {5, 9}};
    auto png = pngSignature();
    pngChunk(png, "IHDR", ihdrData(2, 1, 8, 0, 0));
    const uint32_t wrong = 1;
    // The key is the two-byte grey value 5, equal to the first pixel. With a good CRC that pixel
    // would be transparent; with this one its alpha must stay 255.
    pngChunk(png, "tRNS", {0, 5}, &wrong);
    pngChunk(png, "IDAT", zlibCompress(imageData(s, 0, 1), 6));
    pngChunk(png, "IEND", {});
    Decoded got = ours(png);
    ASSERT_TRUE(got.hasImage);
    EXPECT_FALSE(got.alpha);
    EXPECT_EQ(got.px.px[3], 255);
}

TEST(PngReader, ZlibsBadDataVerdictIsNotOverturnedByTheOwnInflater) {
    Samples s{4, 2, 8, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    auto z = zlibCompress(imageData(s, 0, 1), 6);
    // The stream ends with its checksum, so only the checksum is damaged and the compressed data
    // before it still decode. A fallback that ignored the checksum would therefore produce a
    // picture.
    z.back() ^= 0x40; // Adler-32 wrong: zlib refuses
    auto png = pngSignature();
    pngChunk(png, "IHDR", ihdrData(4, 2, 8, 0, 0));
    pngChunk(png, "IDAT", z);
    pngChunk(png, "IEND", {});
    Decoded got = ours(png);
    EXPECT_TRUE(got.taken);
    EXPECT_FALSE(got.hasImage);
    EXPECT_EQ(got.status, cPNGparser::Status::InflateFailed);
    // From here on the same bytes go through the parser's own inflater, which has to reach the
    // same verdict.
    NoZlib off;
    EXPECT_FALSE(ours(png).hasImage) << "the own inflater refuses it as well";
}

TEST(PngReader, ReadsFilesAndRangesOfLargerArrays) {
    Samples s = randomSamples(9, 5, 8, 6, 3);
    auto png = buildPng(s, {});
    Rgba want = premultiply(libpngDecode(png));
    // A range inside a larger array.
    std::vector<uint8_t> big(100, 0xAA);
    // The picture starts at offset 100, with filler on both sides that is not PNG data, so a wrong
    // offset would miss the signature.
    big.insert(big.end(), png.begin(), png.end());
    big.resize(big.size() + 50, 0xBB);
    c32bppDIB dib;
    cPNGparser p;
    ASSERT_TRUE(p.LoadStream(big, dib, 100, static_cast<int64_t>(png.size())));
    ASSERT_TRUE(dib.hasImage());
    EXPECT_EQ(firstDifference(fromDib(dib), want), "");
    EXPECT_EQ(p.HeaderWidth(), 9);
    EXPECT_EQ(p.HeaderHeight(), 5);
    // A range outside the array is refused without reading.
    c32bppDIB none;
    // From offset 100, a length of big.size() runs 100 bytes past the end. The next call tries a
    // negative offset.
    EXPECT_FALSE(p.LoadStream(big, none, 100, static_cast<int64_t>(big.size())));
    EXPECT_FALSE(p.LoadStream(big, none, -1, 10));
    // A file, read from its first byte whatever its position.
    const image::test::TempFolder dir;
    const std::string path = (dir / "picture.png").string();
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, png.data(), png.size()), static_cast<ssize_t>(png.size()));
    // Moves the position into the file, so a reader that started from the current position would
    // miss the signature.
    lseek(fd, 17, SEEK_SET);
    c32bppDIB fromFile;
    EXPECT_TRUE(p.LoadFile(fd, path, fromFile));
    ASSERT_TRUE(fromFile.hasImage());
    EXPECT_EQ(firstDifference(fromDib(fromFile), want), "");
    close(fd);
    // Other data are not PNG.
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0};
    c32bppDIB untouched;
    // Data without the signature give false. This differs from a broken PNG, which is taken and
    // reported through its status.
    EXPECT_FALSE(p.LoadStream(gif, untouched));
    EXPECT_EQ(p.lastStatus(), cPNGparser::Status::NotPng);
}

// Broken files: each is taken as PNG (it has the signature), gives no picture and reads nothing
// outside its bytes (checked under the sanitizers).
TEST(PngReader, BrokenFilesFailCleanly) {
    Samples s = randomSamples(6, 4, 8, 3, 9, 4);
    PngOptions o;
    o.palette = randomPalette(4, 1);
    const auto good = buildPng(s, o);
    // The undamaged file must decode, so that each failure below comes from the damage and not
    // from the fixture.
    ASSERT_TRUE(ours(good).hasImage);
    const auto data = zlibCompress(imageData(s, 0, 1), 6);
    // Writes the given chunks in order with true CRCs, so a case fails for its named defect and
    // not for a checksum.
    auto png = [](std::initializer_list<std::pair<const char*, std::vector<uint8_t>>> chunks) {
        auto out = pngSignature();
        for (const auto& [t, d] : chunks)
            pngChunk(out, t, d);
        return out;
    };
    const auto ihdr = ihdrData(6, 4, 8, 3, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        cPNGparser::Status status;
    };
    // Each case names the status expected of it, so a refusal for another reason also fails the
    // test. Dropping 12 bytes removes the whole empty IEND. The 8000 × 8000 header describes
    // 256,000,000 bytes of pixels and is expected to pass the size check, then fail because the
    // data inflate to only 4 × 7 = 28 bytes.
    std::vector<Case> cases = {
        {"no IEND", std::vector<uint8_t>(good.begin(), good.end() - 12), cPNGparser::Status::ChunkOutside},
        {"IHDR not first", png({{"PLTE", o.palette}, {"IHDR", ihdr}, {"IDAT", data}, {"IEND", {}}}),
         cPNGparser::Status::IhdrNotFirst},
        {"IHDR twice",
         png({{"IHDR", ihdr}, {"IHDR", ihdr}, {"PLTE", o.palette}, {"IDAT", data}, {"IEND", {}}}),
         cPNGparser::Status::IhdrNotFirst},
        {"IHDR short",
         png({{"IHDR", std::vector<uint8_t>(ihdr.begin(), ihdr.end() - 1)}, {"IDAT", data}, {"IEND", {}}}),
         cPNGparser::Status::BadIhdr},
        {"depth 16 palette", png({{"IHDR", ihdrData(6, 4, 16, 3, 0)}, {"IDAT", data}, {"IEND", {}}}),
         cPNGparser::Status::BadIhdr},
        {"RGB depth 4", png({{"IHDR", ihdrData(6, 4, 4, 2, 0)}, {"IDAT", data}, {"IEND", {}}}),
         cPNGparser::Status::BadIhdr},
        {"width 0", png({{"IHDR", ihdrData(0, 4, 8, 3, 0)}, {"IDAT", data}, {"IEND", {}}}),
         cPNGparser::Status::BadIhdr},
        {"interlace 2", png({{"IHDR", ihdrData(6, 4, 8, 3, 2)}, {"IDAT", data}, {"IEND", {}}}),
         cPNGparser::Status::BadIhdr},
        {"huge", png({{"IHDR", ihdrData(0x7fffffff, 0x7fffffff, 8, 6, 0)}, {"IDAT", data}, {"IEND", {}}}),
         cPNGparser::Status::TooLarge},
        {"big picture from a few bytes",
         png({{"IHDR", ihdrData(8000, 8000, 8, 2, 0)}, {"IDAT", data}, {"IEND", {}}}),
         cPNGparser::Status::InflateFailed},
        {"PLTE length 4", png({{"IHDR", ihdr}, {"PLTE", {1, 2, 3, 4}}, {"IDAT", data}, {"IEND", {}}}),
         cPNGparser::Status::BadPlte},
        {"PLTE 257 entries",
         png({{"IHDR", ihdr}, {"PLTE", std::vector<uint8_t>(771, 1)}, {"IDAT", data}, {"IEND", {}}}),
         cPNGparser::Status::BadPlte},
        {"PLTE twice",
         png({{"IHDR", ihdr}, {"PLTE", o.palette}, {"PLTE", o.palette}, {"IDAT", data}, {"IEND", {}}}),
         cPNGparser::Status::BadPlte},
        {"PLTE after IDAT", png({{"IHDR", ihdr}, {"IDAT", data}, {"PLTE", o.palette}, {"IEND", {}}}),
         cPNGparser::Status::BadPlte},
        {"palette index past PLTE", png({{"IHDR", ihdr}, {"PLTE", {1, 2, 3}}, {"IDAT", data}, {"IEND", {}}}),
         cPNGparser::Status::DecodeFailed},
        {"no IDAT", png({{"IHDR", ihdr}, {"PLTE", o.palette}, {"IEND", {}}}),
         cPNGparser::Status::NoImageData},
        {"IDAT not zlib",
         png({{"IHDR", ihdr}, {"PLTE", o.palette}, {"IDAT", {1, 2, 3, 4, 5, 6}}, {"IEND", {}}}),
         cPNGparser::Status::InflateFailed},
    };
    {
        auto bad = good;
        // 8 bytes of signature, 8 of length and type and 13 of data put the first CRC byte at
        // index 29.
        bad[8 + 8 + 13] ^= 1; // IHDR CRC
        cases.push_back({"IHDR CRC", bad, cPNGparser::Status::BadCrc});
        bad = good;
        bad[8] = 0xff; // IHDR length 0xff00000d
        cases.push_back({"chunk length 2^31 or more", bad, cPNGparser::Status::ChunkTooLong});
        bad = good;
        // This changes the third length byte, giving 0x7f0d = 32525. That is below 2^31 but beyond
        // the file, so the status differs from the case before.
        bad[10] = 0x7f; // IHDR length far past the end
        cases.push_back({"chunk past the end", bad, cPNGparser::Status::ChunkOutside});
        // Filter type 5 on the third row.
        auto raw = imageData(s, 0, 1);
        // A row is one filter byte and six indices, so the third row starts at byte 14.
        raw[2 * 7] = 5;
        cases.push_back(
            {"filter type 5",
             png({{"IHDR", ihdr}, {"PLTE", o.palette}, {"IDAT", zlibCompress(raw, 6)}, {"IEND", {}}}),
             cPNGparser::Status::DecodeFailed});
    }
    for (const auto& c : cases) {
        Decoded got = ours(c.bytes);
        EXPECT_TRUE(got.taken) << c.name;
        EXPECT_FALSE(got.hasImage) << c.name;
        EXPECT_EQ(got.status, c.status) << c.name << ": " << cPNGparser::message(got.status);
    }
    // Every truncation of a good file fails cleanly.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        Decoded got = ours(cut);
        EXPECT_FALSE(got.hasImage) << "cut at " << n;
    }
}

TEST(PngReader, PixelMemoryLimitRefusesBeforeAllocating) {
    Samples s = randomSamples(64, 64, 8, 6, 4);
    auto png = buildPng(s, {});
    const auto old = pixelMemoryLimit();
    // The picture needs 64 × 64 × 4 = 16384 bytes, and the limit is set one byte lower.
    setPixelMemoryLimit(64 * 64 * 4 - 1);
    Decoded got = ours(png);
    // The limit reaches beyond this test, so it is put back straight after the read, before any
    // check.
    setPixelMemoryLimit(old);
    EXPECT_TRUE(got.taken);
    EXPECT_FALSE(got.hasImage);
    EXPECT_EQ(got.status, cPNGparser::Status::TooLarge);
}

TEST(PngReader, PaletteOfAnRgbPictureIsUnusedAndNeverFailsIt) {
    for (int type : {2, 6}) {
        const Samples s = randomSamples(5, 3, 8, type, uint32_t(type));
        const auto data = zlibCompress(imageData(s, 0, 1), 6);
        // Adds IHDR and IEND around the given chunks. With badPlteCrc set, only the PLTE gets a
        // wrong CRC, so the image data stay valid.
        auto png = [&](std::initializer_list<std::pair<const char*, std::vector<uint8_t>>> chunks,
                       bool badPlteCrc = false) {
            auto out = pngSignature();
            pngChunk(out, "IHDR", ihdrData(5, 3, 8, type, 0));
            for (const auto& [t, d] : chunks) {
                const uint32_t wrong = 1;
                pngChunk(out, t, d, badPlteCrc && std::string(t) == "PLTE" ? &wrong : nullptr);
            }
            pngChunk(out, "IEND", {});
            return out;
        };
        const Decoded plain = ours(png({{"IDAT", data}}));
        ASSERT_TRUE(plain.hasImage);
        // The picture without a PLTE is checked against libpng once, and the cases below are then
        // compared with it.
        EXPECT_EQ(firstDifference(plain.px, premultiply(libpngDecode(png({{"IDAT", data}})))), "");
        const auto palette = randomPalette(4, 2);
        struct Case {
            const char* name;
            std::vector<uint8_t> bytes;
        };
        // Apart from the first, these are faults in the palette's place, number, length or
        // checksum. Several make a palette picture fail with BadPlte in the test of broken files,
        // but here the pixels must come out unchanged.
        const Case cases[] = {
            {"before IDAT", png({{"PLTE", palette}, {"IDAT", data}})},
            {"after IDAT", png({{"IDAT", data}, {"PLTE", palette}})},
            {"twice", png({{"PLTE", palette}, {"PLTE", palette}, {"IDAT", data}})},
            {"300 entries", png({{"PLTE", randomPalette(300, 3)}, {"IDAT", data}})},
            {"7 bytes", png({{"PLTE", {1, 2, 3, 4, 5, 6, 7}}, {"IDAT", data}})},
            {"wrong CRC", png({{"PLTE", palette}, {"IDAT", data}}, true)},
        };
        for (const Case& c : cases) {
            const Decoded got = ours(c.bytes);
            ASSERT_TRUE(got.hasImage) << type << " " << c.name << ": " << cPNGparser::message(got.status);
            EXPECT_EQ(firstDifference(got.px, plain.px), "") << type << " " << c.name;
        }
    }
}

// The decompressed data of a 16-bit RGBA picture are twice its pixel memory: held to the format's
// size, not to the pixel-memory limit, as libpng holds them. 6000 × 6000 is 144 MB of pixels and
// 288 MB of data, over the default limit of 256 MB.
TEST(PngReader, LargeSixteenBitRgbaPictureDecodes) {
    const uint32_t w = 6000, h = 6000;
    // 6000 pixels of 8 bytes and one filter byte make 48001 bytes a row.
    const size_t stride = size_t(w) * 8 + 1;
    // One zlib stream made row by row: row y holds the high bytes y % 251 and 255 - y % 251.
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 1), Z_OK);
    std::vector<uint8_t> stream(1 << 20), row(stride);
    size_t produced = 0;
    for (uint32_t y = 0; y < h; ++y) {
        // Filter type 0 leaves the samples as they are, so no earlier row has to be kept.
        row[0] = 0;
        for (uint32_t x = 0; x < w; ++x) {
            // Each channel has its high byte first. Some low bytes are not 0, which shows that
            // they are dropped and not mixed into the 8-bit result.
            uint8_t* p = &row[1 + size_t(x) * 8];
            p[0] = uint8_t(y % 251); // red
            p[1] = 0x77;
            p[2] = uint8_t(255 - y % 251); // green
            p[3] = 0;
            p[4] = uint8_t(x % 256); // blue
            p[5] = 0;
            p[6] = 255; // alpha
            p[7] = 0x12;
        }
        z.next_in = row.data();
        z.avail_in = uInt(stride);
        do {
            // Keeps at least 64 KiB of room for each call. Growing may move the buffer, so
            // next_out is set again afterwards.
            if (stream.size() - produced < 65536)
                stream.resize(stream.size() * 2);
            z.next_out = stream.data() + produced;
            z.avail_out = uInt(stream.size() - produced);
            // Only the last row asks zlib to finish. The loop repeats until the row is consumed
            // and, for the last row, until a call leaves output space unused.
            ASSERT_NE(deflate(&z, y + 1 == h ? Z_FINISH : Z_NO_FLUSH), Z_STREAM_ERROR);
            // avail_out was set to all the space after `produced`, so size minus what is left is
            // the new total.
            produced = stream.size() - z.avail_out;
        } while (z.avail_in > 0 || (y + 1 == h && z.avail_out == 0));
    }
    deflateEnd(&z);
    stream.resize(produced);
    auto png = pngSignature();
    pngChunk(png, "IHDR", ihdrData(w, h, 16, 6, 0));
    pngChunk(png, "IDAT", stream);
    pngChunk(png, "IEND", {});
    // The test only means something at the default limit, so a limit left changed elsewhere stops
    // it here.
    ASSERT_EQ(pixelMemoryLimit(), DefaultPixelMemoryLimit);

    c32bppDIB dib;
    cPNGparser p;
    ASSERT_TRUE(p.LoadStream(png, dib));
    ASSERT_TRUE(dib.hasImage()) << cPNGparser::message(p.lastStatus());
    // Three corners and one inner pixel are sampled. At (300, 4321) blue is 300 % 256 = 44, red is
    // 4321 % 251 = 54 and green is 255 - 54 = 201; alpha 255 leaves them unscaled.
    for (auto [x, y] : {std::pair{0u, 0u}, {5999u, 0u}, {300u, 4321u}, {5999u, 5999u}}) {
        // Here y counts from the top row, unlike the raw order behind BitsPointer, and the bytes
        // are blue, green, red, alpha.
        const uint8_t* px = dib.Handle()->pixel(int32_t(x), int32_t(y));
        EXPECT_EQ(px[0], uint8_t(x % 256)) << x << "," << y;
        EXPECT_EQ(px[1], uint8_t(255 - y % 251)) << x << "," << y;
        EXPECT_EQ(px[2], uint8_t(y % 251)) << x << "," << y;
        EXPECT_EQ(px[3], 255) << x << "," << y;
    }
}

} // namespace
} // namespace image::test
