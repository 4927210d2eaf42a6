// cICOparser against Qt's ico reader: every entry of icons written by ImageMagick and by the test's
// own builder decodes to the same premultiplied pixels.
#include "IconBuilder.h"
#include "PngFixtures.h"
#include "image/TempFolder.h"
#include "image/codecs/ico/cICOparser.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace image::test {
namespace {

namespace fs = std::filesystem;

// Qt's reading of entry `index` (from 0) as premultiplied RGBA, top row first.
Rgba qtDecode(const std::vector<uint8_t>& file, int index, const char* format) {
    // The buffer points at this array and the reader at the buffer, so the three have to be
    // declared in this order and live until the image is read.
    QByteArray bytes(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, format);
    if (!reader.jumpToImage(index))
        return {};
    // Converting a null image gives a null image, so the check below also covers a failed read.
    const QImage image = reader.read().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return {};
    Rgba out{image.width(), image.height(), {}};
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        out.px.insert(out.px.end(), row, row + size_t(image.width()) * 4);
    }
    return out;
}

// Qt premultiplies with rounding, the component truncates (c × a ÷ 255): a colour of a partly
// transparent pixel may be one less here. Everything else must be equal.
std::string firstDifferenceAsQt(const Rgba& ours, const Rgba& qt) {
    // With different sizes no pixel can be paired, so the general comparison words the message.
    if (ours.width != qt.width || ours.height != qt.height || ours.px.size() != qt.px.size())
        return firstDifference(ours, qt);
    for (size_t i = 0; i < ours.px.size(); i += 4) {
        bool same = ours.px[i + 3] == qt.px[i + 3];
        for (int c = 0; c < 3 && same; ++c) {
            const int d = int(qt.px[i + c]) - int(ours.px[i + c]);
            // 151 at alpha 130 is 76.98: Qt rounds to 77 and the parser cuts to 76, so d is 1. The
            // reverse, -1, is a failure. At alpha 0 and 255 there is nothing to round, so there
            // the values must be equal.
            same = d == 0 || (d == 1 && ours.px[i + 3] != 0 && ours.px[i + 3] != 255);
        }
        if (!same) {
            // Cuts the four bytes of the differing pixel out of both pictures. Width and height
            // are then set to 1 to agree with the four bytes left in px.
            Rgba a{ours.width, ours.height, {ours.px.begin() + long(i), ours.px.begin() + long(i) + 4}};
            Rgba b{ours.width, ours.height, {qt.px.begin() + long(i), qt.px.begin() + long(i) + 4}};
            a.width = b.width = 1;
            a.height = b.height = 1;
            // i counts bytes, so i / 4 is the pixel's number: in a picture 16 wide, i = 72 is
            // pixel 18, reported as 2,1.
            return "pixel " + std::to_string(i / 4 % size_t(ours.width)) + "," +
                   std::to_string(i / 4 / size_t(ours.width)) + ": " + firstDifference(a, b);
        }
    }
    return {};
}

// Decodes every entry both ways; the wanted size and depth of an entry choose it.
void expectEveryEntryAsQt(const std::vector<uint8_t>& file, const std::string& what, int type = 1) {
    cICOparser ico;
    // With no image to fill, this call reads the directory alone, which gives the loop its count,
    // sizes and depths.
    ASSERT_TRUE(ico.LoadStream(file, 0, 0, nullptr)) << what;
    ASSERT_GT(ico.IconCount(), 0) << what;
    for (int i = 1; i <= ico.IconCount(); ++i) {
        c32bppDIB dib;
        // No call here takes an entry number, so the entry is picked by asking for its own size
        // and depth. Two entries alike in all three would break the check below, which expects
        // entry i itself.
        ASSERT_TRUE(ico.LoadStream(file, ico.Width(i), ico.Height(i), &dib, 0, 0, ico.bitDepth(i))) << what;
        ASSERT_EQ(ico.SelectBestEntry(ico.Width(i), ico.Height(i), ico.bitDepth(i)), i) << what;
        ASSERT_TRUE(dib.hasImage()) << what << " entry " << i;
        // The parser counts entries from 1, Qt from 0.
        const Rgba qt = qtDecode(file, i - 1, type == 1 ? "ico" : "cur");
        ASSERT_GT(qt.width, 0) << what << " entry " << i << ": Qt read nothing";
        EXPECT_EQ(firstDifferenceAsQt(fromDib(dib), qt), "")
            << what << " entry " << i << " (" << ico.Width(i) << "x" << ico.Height(i) << ", "
            << ico.bitDepth(i) << " bits)";
        if (ico.IsIconPNG(i)) {
            EXPECT_EQ(dib.ImageType(), FormatPngIcon) << what;
        }
    }
}

// Makes icon files with convert from random pictures. The temporary folder has to be declared
// before the reference to its path.
class IcoAgainstQt : public ::testing::Test {
  protected:
    // An icon ImageMagick writes from a random picture of `size` with the given options.
    std::vector<uint8_t> magick(int size, const std::string& options, const std::string& sizes) {
        // The seed comes from the size and the length of the options, so a case gets the same
        // picture in each run.
        std::mt19937 rng(uint32_t(size) * 31 + uint32_t(options.size()));
        std::vector<uint8_t> rgba;
        for (int i = 0; i < size * size; ++i) {
            const uint32_t v = rng();
            rgba.push_back(uint8_t(v));
            rgba.push_back(uint8_t(v >> 8));
            rgba.push_back(uint8_t(v >> 16));
            // The remainder of the top byte picks the kind of alpha: 90 gives 0, 91 gives 255, and
            // 92 stays 92.
            const unsigned a = (v >> 24) % 3 == 0 ? 0 : (v >> 24) % 3 == 1 ? 255 : (v >> 24);
            rgba.push_back(uint8_t(a));
        }
        const fs::path in = dir_ / "in.rgba", out = dir_ / "out.ico";
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
        // The auto-resize list yields one entry for each size named, all scaled from the same
        // picture.
        const std::string cmd = "convert -size " + std::to_string(size) + "x" + std::to_string(size) +
                                " -depth 8 rgba:'" + in.string() + "' " + options +
                                " -define icon:auto-resize=" + sizes + " ico:'" + out.string() +
                                "' 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream f(out, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    TempFolder folder_;
    const fs::path& dir_ = folder_.Path();
};

TEST_F(IcoAgainstQt, IconsWrittenByImageMagick) {
    struct Case {
        const char* name;
        int size;
        const char* options;
        const char* sizes;
    };
    const Case cases[] = {
        {"32-bit entries with a 256 PNG entry", 256, "", "256,48,32,16"},
        {"odd sizes", 64, "", "64,24,20"},
        {"16 colours (4-bit)", 32, "-colors 16", "32"},
        {"200 colours (8-bit)", 32, "-colors 200", "32"},
        {"two colours (1-bit)", 32, "-alpha off -type bilevel", "32"},
        {"opaque", 48, "-alpha off", "48,16"},
    };
    for (const Case& c : cases) {
        const auto file = magick(c.size, c.options, c.sizes);
        // After a failed convert there may be no file, which reads as empty; stopping here keeps
        // that apart from a parser error.
        ASSERT_FALSE(file.empty()) << c.name;
        expectEveryEntryAsQt(file, c.name);
    }
}

TEST_F(IcoAgainstQt, IconsOfTheOwnBuilder) {
    // Qt reads no 16-bit entries and leaves 24-bit ones opaque whatever their mask says (Windows
    // draws them with it); the own tests check those.
    for (int depth : {1, 4, 8, 24, 32})
        for (auto [w, h] : {std::pair{16, 16}, {23, 17}, {1, 1}}) {
            // The last argument is false for 24 bits, so that mask has no bit set and Qt's opaque
            // reading agrees with the parser's. At 23 pixels wide, colour rows below 32 bits and
            // mask rows need padding.
            const auto entry = bitmapEntry(randomBitmap(w, h, depth, uint32_t(depth * w), depth != 24));
            const std::string what =
                std::to_string(depth) + " bits, " + std::to_string(w) + "x" + std::to_string(h);
            expectEveryEntryAsQt(buildIcon({entry}), what);
            expectEveryEntryAsQt(buildIcon({entry}, 2), what + ", cursor", 2);
        }
    // Two entries of different shapes in one file, so that swapped width and height, or a wrong
    // data offset for the second entry, would show.
    expectEveryEntryAsQt(
        buildIcon({bitmapEntry(randomBitmap(48, 32, 8, 3)), bitmapEntry(randomBitmap(17, 5, 4, 4))}),
        "non-square");
}

} // namespace
} // namespace image::test
