/*
 * Saves a small picture from a drawing context as JPEG and checks the result by its bytes: frame
 * header, quantization table and a decode by a separate tool. The other tests cover refusals,
 * where the return value, the error text and the state of the target file must fit together. Each
 * test works in its own temporary folder with its own picture box.
 */
#include "sheet/SaveAsJpeg.h"

#include "JpegTools.h"
#include "image/pixels/DrawContext.h"
#include "image/pixels/PixelSurface.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace jpegtest;

namespace {

// A picture box: its picture selected into a drawing context.
struct Box {
    Picture Pixels = MakePicture(90, 60, 4);
    image::DrawContext Dc;

    Box() {
        auto surface = image::PixelSurface::create(Pixels.Width, Pixels.Height, 32);
        // Copied row by row, since only the source is known to be packed: a row is 90 * 4 = 360
        // bytes, so row 2 starts at byte 720, while the surface gives its own row addresses.
        for (int y = 0; y < Pixels.Height; ++y)
            std::copy_n(Pixels.Bgra.begin() + static_cast<std::ptrdiff_t>(y) * Pixels.Width * 4,
                        Pixels.Width * 4, surface->row(y));
        Dc.select(surface);
    }
};

// Goes through the file system's byte encoding, so a name with Chinese characters reaches Qt as
// the same file.
QString Q(const std::filesystem::path& p) {
    return QFile::decodeName(QByteArray::fromStdString(p.string()));
}

// 0xC0 marks a baseline frame. A file without one gives an empty vector, which fails the
// comparison instead of reading past the end.
std::vector<std::uint8_t> Sof(const std::filesystem::path& file) {
    for (const Segment& s : ReadSegments(ReadFile(file)))
        if (s.Marker == 0xC0)
            return s.Data;
    return {};
}

} // namespace

TEST(SaveAsJpeg, WritesTheBoxUnsubsampledAtTheGivenQuality) {
    TempFolder dir;
    Box box;
    const auto file = dir / "背景 图片.jpg";
    QString error;
    ASSERT_TRUE(sheet::SaveAsJpeg(Q(file), &box.Dc, 90, 60, false, 90, &error)) << error.toStdString();
    // Reads as 8 bits a sample, height 60, width 90 and 3 components, each with its id, sampling
    // factors and table number. 0x11 is 1 by 1, so colour is kept at full resolution.
    EXPECT_EQ(Sof(file), (std::vector<std::uint8_t>{8, 0, 60, 0, 90, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));
    EXPECT_EQ(QuantTables(ReadFile(file))[0][0], 4); // base 16 at quality 90: 3.7
    const ToolResult r = RunTool("djpeg", {"-outfile", (dir / "out.ppm").string(), file.string()});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;

    // A quality byte outside 1 to 100 keeps the encoder's 75.
    ASSERT_TRUE(sheet::SaveAsJpeg(Q(dir / "q.jpg"), &box.Dc, 90, 60, false, 200));
    // A larger step than the 4 of quality 90, so 200 was not cut down to 100, which would give a
    // finer one.
    EXPECT_EQ(QuantTables(ReadFile(dir / "q.jpg"))[0][0], 8);
}

TEST(SaveAsJpeg, NothingHappensWithoutANameOrAContext) {
    TempFolder dir;
    Box box;
    EXPECT_FALSE(sheet::SaveAsJpeg(QString(), &box.Dc, 90, 60, true, 75));
    EXPECT_FALSE(sheet::SaveAsJpeg(Q(dir / "a.jpg"), nullptr, 90, 60, true, 75));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.jpg"));
}

TEST(SaveAsJpeg, ReplacesAnExistingFileOnlyWithTheOverwriteFlag) {
    TempFolder dir;
    Box box;
    const auto file = dir / "a.jpg";
    WriteFile(file, {'o', 'l', 'd'});
    QString error;
    EXPECT_FALSE(sheet::SaveAsJpeg(Q(file), &box.Dc, 90, 60, false, 75, &error));
    EXPECT_EQ(error, u"文件已存在"_s);
    EXPECT_EQ(ReadFile(file), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

    EXPECT_TRUE(sheet::SaveAsJpeg(Q(file), &box.Dc, 90, 60, true, 75));
    // A JPEG file starts with the byte 0xFF, so the old text is gone.
    EXPECT_EQ(ReadFile(file).at(0), 0xFF);

    // A save that fails keeps the file it would have replaced.
    WriteFile(file, {'o', 'l', 'd'});
    // Width 0 is the only thing wrong here. Overwriting is allowed, so the old bytes survive only
    // if the target is left alone until the save can succeed.
    EXPECT_FALSE(sheet::SaveAsJpeg(Q(file), &box.Dc, 0, 60, true, 75, &error));
    EXPECT_EQ(ReadFile(file), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST(SaveAsJpeg, FailuresSayWhy) {
    TempFolder dir;
    Box box;
    QString error;
    EXPECT_FALSE(sheet::SaveAsJpeg(Q(dir / "missing" / "a.jpg"), &box.Dc, 90, 60, false, 75, &error));
    EXPECT_TRUE(error.contains(u"a.jpg"_s)) << error.toStdString();
    // JPEG stores width and height in 16 bits, so 70000 is over the limit of 65535. The refusal
    // must also leave no file behind.
    EXPECT_FALSE(sheet::SaveAsJpeg(Q(dir / "big.jpg"), &box.Dc, 70000, 60, false, 75, &error));
    EXPECT_EQ(error, u"无效图像尺寸"_s);
    EXPECT_FALSE(std::filesystem::exists(dir / "big.jpg"));
}
