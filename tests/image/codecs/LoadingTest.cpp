// Loading a c32bppDIB from files, byte arrays, resources, picture objects, handles and the
// clipboard, with GDI+ present and absent; the kept source bytes; drops and pastes.
#include "../GdiplusSwitch.h"
#include "../ImageFixtures.h"
#include "IconBuilder.h"
#include "support/NoRegularFiles.h"
#include "support/Watchdog.h"

#include "image/codecs/bmp/cBMPparser.h"
#include "image/codecs/ico/cICOparser.h"
#include "image/core/c32bppDIB.h"
#include "image/core/modParsers.h"
#include "image/qt/DropData.h"
#include "image/system/ImageServices.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>

using namespace image;
using imagetest::Bgra;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encoded(const QImage& picture, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(95);
    EXPECT_TRUE(writer.write(picture)) << format;
    return {bytes.begin(), bytes.end()};
}

// A 16 × 12 picture: opaque colour blocks, and with alpha a transparent left column.
QImage sample(bool alpha) {
    QImage p(16, 12, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            p.setPixel(x, y,
                       alpha && x == 0 ? qRgba(0, 0, 0, 0) : qRgb(x < 8 ? 240 : 20, y < 6 ? 200 : 40, 90));
    return p;
}

// A complete 32-bit BMP of an image, through the component's own writer.
Bytes bmp32(const c32bppDIB& d) {
    Bytes out;
    EXPECT_TRUE(d.SaveToStream(out));
    return out;
}

class Files {
  public:
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

  private:
    QTemporaryDir dir_;
};

// A 1 × 1 GIF89a (red) with a comment that brings it past the smallest picture size.
Bytes gif() {
    Bytes g = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 255, 0, 0, 0, 0, 255, 0x21, 0xFE, 30};
    g.resize(g.size() + 30, 'c');
    for (std::uint8_t b : {0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B})
        g.push_back(b);
    return g;
}

bool isPng(const Bytes& b) {
    return b.size() > 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
}

class Loading : public imagetest::GdiplusOnOff {};

} // namespace

TEST_P(Loading, EveryFormatByFileWithItsKeptBytes) {
    c32bppDIB alphaBlocks;
    imagetest::fillAll(alphaBlocks, 5, 4, Bgra{10, 20, 30, 255});
    imagetest::put(alphaBlocks, 0, 0, Bgra{0, 0, 0, 0});
    imagetest::put(alphaBlocks, 1, 0, Bgra{10, 10, 10, 128});
    struct Case {
        const char* name;
        Bytes bytes;
        bool loads;        // with GDI+ absent too
        std::int32_t type; // -1: GDI+'s type 10 when present, nothing when absent
        bool alpha;
        bool keptIsFile; // else the kept bytes are a PNG
    } cases[] = {
        {"PNG with alpha", encoded(sample(true), "png"), true, FormatPng, true, true},
        {"opaque PNG", encoded(sample(false), "png"), true, FormatPng, false, true},
        {"JPEG", encoded(sample(false), "jpeg"), true, FormatBitmap, false, true},
        {"24-bit BMP", encoded(sample(false), "bmp"), true, FormatBitmap, false, true},
        {"32-bit BMP with alpha", bmp32(alphaBlocks), true, FormatBitmapPremultiplied, true, true},
        {"GIF", gif(), true, FormatGif, false, true},
        {"ICO", encoded(sample(true), "ico"), true, FormatIconAlpha, true, true},
        {"PPM (GDI+ only)", encoded(sample(false), "ppm"), false, -1, false, false},
    };
    Files files;
    for (const Case& c : cases) {
        const std::string path = files.write(c.name, c.bytes);
        c32bppDIB d;
        const bool expectLoad = c.loads || gdiplus();
        ASSERT_EQ(d.LoadPicture_File(path, 0, 0, true), expectLoad) << c.name;
        if (!expectLoad) {
            EXPECT_EQ(d.ImageType(), FormatNone) << c.name;
            EXPECT_TRUE(d.OriginalBytes().empty());
            continue;
        }
        EXPECT_EQ(d.ImageType(), c.type == -1 ? FormatPng : c.type) << c.name;
        EXPECT_EQ(d.Alpha(), c.alpha) << c.name;
        if (c.keptIsFile)
            EXPECT_EQ(d.OriginalBytes(), c.bytes) << c.name;
        else
            EXPECT_TRUE(isPng(d.OriginalBytes())) << c.name;
        EXPECT_GT(d.Width(), 0);

        c32bppDIB notKept;
        ASSERT_TRUE(notKept.LoadPicture_File(path, 0, 0, false)) << c.name;
        EXPECT_TRUE(notKept.OriginalBytes().empty());
        EXPECT_EQ(notKept.pixelByteCount(), d.pixelByteCount());
    }
}

TEST_P(Loading, TheSmallestPictureIs57Bytes) {
    c32bppDIB one;
    imagetest::fillAll(one, 1, 1, Bgra{1, 2, 3, 255});
    const Bytes bmp = bmp32(one); // 54 bytes of headers and one pixel
    ASSERT_EQ(bmp.size(), 58u);
    Files files;
    c32bppDIB d;
    ASSERT_TRUE(d.LoadPicture_File(files.write("58.bmp", bmp)));
    EXPECT_EQ(imagetest::get(d, 0, 0), (Bgra{1, 2, 3, 255}));

    // 56 bytes: refused before any reader, the image as it was.
    const Bytes cut56(bmp.begin(), bmp.begin() + 56);
    EXPECT_FALSE(d.LoadPicture_File(files.write("56.bmp", cut56)));
    EXPECT_FALSE(d.LoadPicture_Stream(cut56));
    EXPECT_EQ(d.ImageType(), FormatBitmap);
    // 57 bytes reach the readers: the image is replaced by what they make of them.
    imagetest::fillAll(d, 2, 2, Bgra{9, 9, 9, 255});
    const Bytes cut57(bmp.begin(), bmp.begin() + 57);
    d.LoadPicture_Stream(cut57);
    EXPECT_NE(d.Width(), 2);
}

TEST(LoadingFiles, SizesBeyondTheReadersAreRefusedNotCut) {
    // A sparse file whose size does not fit the readers' 32-bit lengths, beginning like a PNG: cut
    // to 32 bits it would read as a small file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.png"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const Bytes png = encoded(sample(false), "png");
    f.write(reinterpret_cast<const char*>(png.data()), static_cast<qint64>(png.size()));
    ASSERT_TRUE(f.resize((qint64{1} << 32) + static_cast<qint64>(png.size())));
    f.close();
    c32bppDIB d;
    imagetest::fillAll(d, 2, 2, Bgra{9, 9, 9, 255});
    EXPECT_FALSE(d.LoadPicture_File(path.toStdString()));
    EXPECT_EQ(d.Width(), 2);
    EXPECT_FALSE(d.LoadPicture_File(dir.filePath(QStringLiteral("missing.png")).toStdString()));
    EXPECT_FALSE(d.LoadPicture_File(dir.path().toStdString())) << "a folder";
    EXPECT_EQ(d.Width(), 2);
}

TEST(LoadingFiles, AFifoOrADeviceFailsAtOnce) {
    // Opened as a file is opened, a FIFO waits for a writer that never comes, and /dev/zero never ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto refused = [](const std::string& path) {
        c32bppDIB d;
        imagetest::fillAll(d, 2, 2, Bgra{9, 9, 9, 255});
        EXPECT_FALSE(d.LoadPicture_File(path));
        EXPECT_EQ(d.Width(), 2);
        EXPECT_EQ(modParsers::OpenFileHandle(path, true, false), -1);
    };
    support::forEachNoRegularFile(dir.path(), [&](const QString& path) { refused(path.toStdString()); });
    SCOPED_TRACE("/dev/null");
    const support::Watchdog watchdog("loading /dev/null", std::chrono::seconds(10));
    refused("/dev/null");
}

TEST_P(Loading, StreamRangesAndTheWholeArrayKept) {
    const Bytes png = encoded(sample(true), "png");
    Bytes array(10 + png.size() + 7, 0xEE);
    std::copy(png.begin(), png.end(), array.begin() + 10);
    c32bppDIB d;
    ASSERT_TRUE(d.LoadPicture_Stream(array, 0, 0, 10, static_cast<std::int64_t>(png.size()), true));
    EXPECT_EQ(d.Width(), 16);
    EXPECT_EQ(d.OriginalBytes(), array);

    // From an offset to the end, a negative start counts from 0.
    Bytes tail(3 + png.size(), 0);
    std::copy(png.begin(), png.end(), tail.begin() + 3);
    EXPECT_TRUE(d.LoadPicture_Stream(tail, 0, 0, 3, 0));
    EXPECT_TRUE(d.LoadPicture_Stream(png, 0, 0, -4, 0));

    struct Bad {
        std::int64_t start, length;
    } bad[] = {{10, static_cast<std::int64_t>(png.size()) + 8},
               {static_cast<std::int64_t>(array.size()), 0},
               {0, -1},
               {5, INT64_MAX}};
    for (const Bad& b : bad) {
        EXPECT_FALSE(d.LoadPicture_Stream(array, 0, 0, b.start, b.length)) << b.start << "+" << b.length;
        EXPECT_EQ(d.Width(), 16) << "refused before the load: the image stays";
    }
    EXPECT_FALSE(d.LoadPicture_Stream({}));
    EXPECT_EQ(d.Width(), 16);

    // A picture only GDI+ opens, inside a larger array: GDI+ decodes the range, not the array.
    const Bytes ppm = encoded(sample(false), "ppm");
    Bytes around(5 + ppm.size() + 9, 0x33);
    std::copy(ppm.begin(), ppm.end(), around.begin() + 5);
    EXPECT_EQ(d.LoadPicture_Stream(around, 0, 0, 5, static_cast<std::int64_t>(ppm.size())), gdiplus());
    if (gdiplus()) {
        EXPECT_EQ(d.Width(), 16);
    }
}

TEST_P(Loading, KeptBytesLoadAgain) {
    const Bytes png = encoded(sample(true), "png");
    c32bppDIB d;
    ASSERT_TRUE(d.LoadPicture_Stream(png));
    EXPECT_FALSE(d.LoadPicture_FromOrignalFormat(0, 0, 32)) << "nothing kept";
    EXPECT_EQ(d.Width(), 16);
    Bytes out{1};
    EXPECT_FALSE(d.GetOrginalFormat(out));
    EXPECT_TRUE(out.empty());

    d.SetOriginalFormat(png);
    ASSERT_TRUE(d.LoadPicture_FromOrignalFormat(0, 0, 32));
    EXPECT_EQ(d.OriginalBytes(), png);
    ASSERT_TRUE(d.GetOrginalFormat(out));
    EXPECT_EQ(out, png);
    // The image's own kept bytes handed back as a stream.
    ASSERT_TRUE(d.LoadPicture_Stream(d.OriginalBytes(), 0, 0, 0, 0, true));
    EXPECT_EQ(d.OriginalBytes(), png);
}

TEST_P(Loading, IconSizesOfTheKeptFile) {
    QImage big = sample(true).scaled(48, 48);
    const Bytes ico = encoded(big, "ico");
    c32bppDIB d;
    ASSERT_TRUE(d.LoadPicture_Stream(ico, 0, 0, 0, 0, true));
    std::vector<std::array<std::int32_t, 4>> sizes;
    ASSERT_EQ(d.SourceIconSizes(sizes), 1);
    EXPECT_EQ(sizes[0][0], 48);
    EXPECT_EQ(sizes[0][1], 48);
    EXPECT_EQ(sizes[0][3], sizes[0][2] == 32 ? -1 : sizes[0][3]);

    c32bppDIB notKept;
    ASSERT_TRUE(notKept.LoadPicture_Stream(ico));
    ASSERT_EQ(notKept.SourceIconSizes(sizes), 1);
    EXPECT_EQ(sizes[0], (std::array<std::int32_t, 4>{48, 48, 32, -1}));

    c32bppDIB png;
    ASSERT_TRUE(png.LoadPicture_Stream(encoded(sample(true), "png"), 0, 0, 0, 0, true));
    EXPECT_EQ(png.SourceIconSizes(sizes), 0);

    // Files of several entries, kept: every entry in directory order, whichever was loaded.
    using Row = std::array<std::int32_t, 4>;
    struct Case {
        const char* file;
        std::int32_t cx, cy;
        std::vector<Row> rows;
    } cases[] = {
        {"magick-3.ico", 16, 16, {{48, 48, 32, -1}, {32, 32, 32, -1}, {16, 16, 32, -1}}},
        {"depths-1-4-8.ico", 0, 0, {{16, 16, 1, 2}, {16, 16, 4, 16}, {16, 16, 8, 256}}},
    };
    for (const Case& c : cases) {
        c32bppDIB icon;
        ASSERT_TRUE(icon.LoadPicture_File(std::string(JGB_ICO_CORPUS) + "/" + c.file, c.cx, c.cy, true))
            << c.file;
        ASSERT_EQ(icon.SourceIconSizes(sizes), static_cast<std::int32_t>(c.rows.size())) << c.file;
        EXPECT_EQ(sizes, c.rows) << c.file;
    }
}

TEST_P(Loading, PicturesHandlesClipboardAndResources) {
    c32bppDIB d;
    EXPECT_FALSE(d.LoadPicture_StdPicture(nullptr));
    EXPECT_EQ(d.ImageType(), FormatNone);

    // A bitmap handle of 24 bits: opaque; of 32 bits with straight alpha: premultiplied.
    std::shared_ptr<PixelSurface> rgb = PixelSurface::create(3, 2, 24);
    rgb->pixel(0, 0)[2] = 200;
    ASSERT_TRUE(d.LoadPicture_ByHandle(rgb));
    EXPECT_EQ(d.ImageType(), FormatBitmap);
    EXPECT_FALSE(d.Alpha());
    EXPECT_EQ(imagetest::get(d, 0, 0), (Bgra{0, 0, 200, 255}));
    std::shared_ptr<PixelSurface> argb = PixelSurface::create(2, 2, 32);
    const std::uint8_t straight[4] = {200, 100, 50, 128};
    std::memcpy(argb->pixel(1, 1), straight, 4);
    ASSERT_TRUE(d.LoadPicture_ByHandle(argb));
    EXPECT_EQ(d.ImageType(), FormatBitmapAlpha);
    EXPECT_TRUE(d.Alpha());
    EXPECT_EQ(imagetest::get(d, 1, 1), (Bgra{100, 50, 25, 128}));
    EXPECT_FALSE(d.LoadPicture_ByHandle(nullptr));

    // The clipboard: text gives false and leaves the image; a picture loads.
    imagetest::fillAll(d, 2, 2, Bgra{1, 1, 1, 255});
    QGuiApplication::clipboard()->setText(QStringLiteral("只是文字"));
    EXPECT_FALSE(d.LoadPicture_ClipBoard());
    EXPECT_EQ(d.Width(), 2);
    QGuiApplication::clipboard()->setImage(sample(false));
    ASSERT_TRUE(d.LoadPicture_ClipBoard());
    EXPECT_EQ(d.Width(), 16);
    EXPECT_EQ(d.ImageType(), FormatBitmap);
    EXPECT_TRUE(d.OriginalBytes().empty());

    // Resources of the program: by type name as bytes, by kind as a picture object.
    ASSERT_TRUE(d.LoadPicture_Resource("login.png", std::string("PNG")));
    EXPECT_EQ(d.Width(), 656);
    EXPECT_EQ(d.Height(), 417);
    EXPECT_EQ(d.ImageType(), FormatPng);
    EXPECT_TRUE(d.OriginalBytes().empty()) << "resources are never kept";
    ASSERT_TRUE(d.LoadPicture_Resource("1", 1));
    EXPECT_EQ(d.Width(), 16);
    // None by that name gives false, also while an earlier picture is there.
    EXPECT_FALSE(d.LoadPicture_Resource("missing.png", std::string("PNG")));
    EXPECT_FALSE(d.LoadPicture_Resource("2", 1));
    EXPECT_FALSE(d.LoadPicture_Resource("1", 7));
    EXPECT_FALSE(d.LoadPicture_Resource("../x", std::string("PNG")));
}

TEST_P(Loading, SavedPngDecodesToTheSamePixels) {
    c32bppDIB d;
    imagetest::fillAll(d, 6, 3, Bgra{0, 0, 0, 0});
    imagetest::put(d, 2, 1, Bgra{40, 80, 120, 255});
    Bytes png;
    ASSERT_TRUE(d.SaveToStream_PNG(png));
    ASSERT_TRUE(isPng(png));
    c32bppDIB back;
    ASSERT_TRUE(back.LoadPicture_Stream(png));
    ASSERT_EQ(back.pixelByteCount(), d.pixelByteCount());
    EXPECT_EQ(0, std::memcmp(back.BitsPointer(), d.BitsPointer(), d.pixelByteCount()));
    c32bppDIB none;
    EXPECT_FALSE(none.SaveToStream_PNG(png));
}

JGB_GDIPLUS_ON_OFF(Loading);

// Icon and cursor pictures of the system's picture loader (a resource or a picture object): an
// entry drawn with its AND mask is an icon (3) or a cursor (5), with transparency only where a mask
// bit is set; one with alpha of its own is 8 or 12.
TEST(IconPictures, TypesOfIconsAndCursors) {
    using namespace image::test;
    IconBitmap masked = randomBitmap(16, 16, 4, 5);
    IconBitmap unmasked = randomBitmap(16, 16, 4, 6, false);
    IconBitmap alpha = randomBitmap(16, 16, 32, 7);
    struct Case {
        const char* name;
        IconBitmap bitmap;
        int fileType;
        std::int32_t type;
        bool alpha;
    } cases[] = {
        {"4-bit icon with mask bits", masked, 1, FormatIcon, true},
        {"4-bit icon without any", unmasked, 1, FormatIcon, false},
        {"4-bit cursor", masked, 2, FormatCursor, true},
        {"32-bit icon", alpha, 1, FormatIconAlpha, true},
        {"32-bit cursor", alpha, 2, FormatCursorAlpha, true},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = buildIcon({bitmapEntry(c.bitmap)}, c.fileType);
        const std::optional<Picture> picture =
            modParsers::PictureFromBytes(file, 0, static_cast<std::int64_t>(file.size()));
        ASSERT_TRUE(picture) << c.name;
        ASSERT_EQ(picture->type, PictureType::Icon) << c.name;
        c32bppDIB d;
        ASSERT_TRUE(d.LoadPicture_StdPicture(&*picture)) << c.name;
        EXPECT_EQ(d.ImageType(), c.type) << c.name;
        EXPECT_EQ(d.Alpha(), c.alpha) << c.name;
        // The pixels are the entry's, as the own reader shows it.
        const std::vector<uint8_t> expected = expectedRgba(c.bitmap);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint8_t* e = &expected[size_t(y * 16 + x) * 4];
                const Bgra got = imagetest::get(d, x, y);
                EXPECT_EQ(got[3], e[3]) << c.name << " at " << x << "," << y;
                if (e[3] == 255) {
                    EXPECT_EQ(got, (Bgra{e[2], e[1], e[0], 255})) << c.name << " at " << x << "," << y;
                }
            }
    }
}

// An icon or cursor picture object of the system's picture loader shows its file's first entry
// exactly as the component's own reader shows that entry: transparency from the AND mask for 24-bit
// entries and for 32-bit ones whose alpha bytes are all 0, from the alpha bytes otherwise.
TEST(IconPictures, SamePixelsAsTheOwnReader) {
    using namespace image::test;
    IconBitmap zeroAlpha = randomBitmap(16, 16, 32, 21);
    for (std::uint32_t& p : zeroAlpha.pixels)
        p &= 0xffffff;
    const IconBitmap trueColour = randomBitmap(16, 16, 24, 22);
    const IconBitmap ownAlpha = randomBitmap(16, 16, 32, 23);
    const IconEntry png{16, 12, 0, 1, 32, encoded(sample(true), "png")};
    QFile yes(QStringLiteral(":/ICON/1"));
    ASSERT_TRUE(yes.open(QIODevice::ReadOnly));
    const QByteArray yesBytes = yes.readAll();
    struct Case {
        const char* name;
        Bytes file;
        std::int32_t type; // what the own reader makes of the first entry
    } cases[] = {
        {"24-bit icon", buildIcon({bitmapEntry(trueColour)}), FormatIcon},
        {"24-bit cursor", buildIcon({bitmapEntry(trueColour)}, 2), FormatCursor},
        {"32-bit icon without alpha", buildIcon({bitmapEntry(zeroAlpha)}), FormatIcon},
        {"32-bit cursor without alpha", buildIcon({bitmapEntry(zeroAlpha)}, 2), FormatCursor},
        {"32-bit icon", buildIcon({bitmapEntry(ownAlpha), bitmapEntry(trueColour)}), FormatIconAlpha},
        {"PNG icon", buildIcon({png}), FormatPngIcon},
        {"the program's icon", Bytes(yesBytes.begin(), yesBytes.end()), FormatIconAlpha},
    };
    for (const Case& c : cases) {
        c32bppDIB own;
        cICOparser reader;
        ASSERT_TRUE(reader.LoadStream(c.file, 0, 0, nullptr)) << c.name;
        ASSERT_TRUE(own.LoadPicture_Stream(c.file, reader.Width(1), reader.Height(1), 0, 0, false,
                                           reader.bitDepth(1)))
            << c.name;
        ASSERT_EQ(own.ImageType(), c.type) << c.name;
        const std::optional<Picture> picture =
            modParsers::PictureFromBytes(c.file, 0, static_cast<std::int64_t>(c.file.size()));
        ASSERT_TRUE(picture) << c.name;
        ASSERT_EQ(picture->type, PictureType::Icon) << c.name;
        c32bppDIB d;
        ASSERT_TRUE(d.LoadPicture_StdPicture(&*picture)) << c.name;
        EXPECT_EQ(d.ImageType(), own.ImageType()) << c.name;
        EXPECT_EQ(d.Alpha(), own.Alpha()) << c.name;
        ASSERT_EQ(d.Width(), own.Width()) << c.name;
        ASSERT_EQ(d.Height(), own.Height()) << c.name;
        for (std::int32_t y = 0; y < own.Height(); ++y)
            for (std::int32_t x = 0; x < own.Width(); ++x)
                ASSERT_EQ(imagetest::get(d, x, y), imagetest::get(own, x, y))
                    << c.name << " at " << x << "," << y;
    }
    // A resource of the icon kind comes as such a picture object.
    c32bppDIB resource;
    ASSERT_TRUE(resource.LoadPicture_Resource("1", 1));
    c32bppDIB own;
    ASSERT_TRUE(own.LoadPicture_Stream(Bytes(yesBytes.begin(), yesBytes.end()), 16, 16));
    ASSERT_EQ(resource.pixelByteCount(), own.pixelByteCount());
    EXPECT_EQ(0, std::memcmp(resource.BitsPointer(), own.BitsPointer(), own.pixelByteCount()));
}

TEST(BmpPicturePath, HimetricToPixels) {
    struct Case {
        std::int32_t himetric, pixels;
    } cases[] = {{2540, 96}, {0, 0}, {26, 1}, {13, 0}, {-2540, -96}, {4233, 160}};
    for (const Case& c : cases)
        EXPECT_EQ(cBMPparser::HimetricToPixels(c.himetric, true), c.pixels) << c.himetric;
    // Picture objects tell their size in HiMetric units and come back at their pixel size.
    for (std::int32_t px : {1, 15, 96, 1000, 4097}) {
        Picture p{PictureType::Bitmap, PixelSurface::create(px, 1, 32)};
        EXPECT_EQ(cBMPparser::HimetricToPixels(p.Width(), true), px);
    }
}

TEST(DroppedFiles, LocalFileNamesExactlyAndInOrder) {
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(QStringLiteral("/home/工头/记工 表.png")),
                  QUrl(QStringLiteral("https://example.org/a.png")),
                  QUrl::fromLocalFile(QStringLiteral("/home/工头/ß/ファイル.ico"))});
    DropDataObject object = qt::dropDataObject(&drop);
    object.Files = {"stale"};
    ASSERT_TRUE(c32bppDIB::GetDroppedFileNames(&object));
    EXPECT_EQ(object.Files,
              (std::vector<std::string>{"/home/工头/记工 表.png", "/home/工头/ß/ファイル.ico"}));

    QMimeData text;
    text.setText(QStringLiteral("/home/工头/a.png"));
    DropDataObject textObject = qt::dropDataObject(&text);
    textObject.Files = {"kept"};
    EXPECT_FALSE(c32bppDIB::GetDroppedFileNames(&textObject));
    EXPECT_EQ(textObject.Files, std::vector<std::string>{"kept"});
    EXPECT_FALSE(c32bppDIB::GetDroppedFileNames(nullptr));

    QMimeData webOnly;
    webOnly.setUrls({QUrl(QStringLiteral("https://example.org/a.png"))});
    DropDataObject webObject = qt::dropDataObject(&webOnly);
    EXPECT_FALSE(c32bppDIB::GetDroppedFileNames(&webObject));
}

TEST(PastedFiles, TheClipboardsFileList) {
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(QStringLiteral("/home/工头/一.png")),
                    QUrl::fromLocalFile(QStringLiteral("/home/工头/二.gif"))});
    QGuiApplication::clipboard()->setMimeData(files);
    std::vector<std::string> list;
    ASSERT_EQ(c32bppDIB::GetPastedFileNames(list), 2);
    EXPECT_EQ(list, (std::vector<std::string>{"/home/工头/一.png", "/home/工头/二.gif"}));

    QGuiApplication::clipboard()->setText(QStringLiteral("no files"));
    list = {"untouched"};
    EXPECT_EQ(c32bppDIB::GetPastedFileNames(list), 0);
    EXPECT_EQ(list, std::vector<std::string>{"untouched"});
}
