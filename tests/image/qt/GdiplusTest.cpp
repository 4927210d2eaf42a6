// GDI+ on Qt through the component's wrapper: token rules, PNG encoding, decoding, drawing.
#include "../GdiplusSwitch.h"
#include "../ImageFixtures.h"
#include "support/NoRegularFiles.h"

#include "image/codecs/png/cPNGparser.h"
#include "image/core/c32bppDIB.h"
#include "image/core/cGDIPlus.h"
#include "image/pixels/DrawContext.h"
#include "image/qt/GdiplusQt.h"
#include "image/system/GdiplusPlatform.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

using namespace image;
using imagetest::Bgra;

namespace {

// Encodes the picture in memory through Qt, so the decoding tests get input that the component's
// own writer never touched. A quality of -1 leaves the choice to the format. A failed write is
// recorded with EXPECT, since ASSERT cannot be used in a function that returns a value; the bytes
// written so far are still returned.
std::vector<std::uint8_t> encoded(const QImage& picture, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(picture)) << format;
    return {bytes.begin(), bytes.end()};
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // caller can open the file straight away.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A surface in a drawing context, filled with one pixel value.
struct Canvas {
    DrawContext dc;
    std::shared_ptr<PixelSurface> surface;
    // The size and depth must be ones PixelSurface::create accepts, because the result is used
    // unchecked. At 24 bits only the first three bytes of the value are copied, and the fourth is
    // ignored.
    Canvas(std::int32_t w, std::int32_t h, int bits, std::array<std::uint8_t, 4> v = {0, 0, 0, 0}) {
        surface = PixelSurface::create(w, h, bits);
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x)
                std::memcpy(surface->pixel(x, y), v.data(), static_cast<std::size_t>(bits / 8));
        dc.select(surface);
    }
    Bgra at(std::int32_t x, std::int32_t y) const {
        // Alpha starts at 255 because a 24-bit surface overwrites only the three colour bytes.
        // Such a pixel therefore reads as opaque, and tests can compare all four bytes at either
        // depth.
        Bgra v{0, 0, 0, 255};
        std::memcpy(v.data(), surface->pixel(x, y), static_cast<std::size_t>(surface->bytesPerPixel()));
        return v;
    }
};

// Four opaque quadrants: top-left red, top-right green, bottom-left blue, bottom-right white.
void quadrants(c32bppDIB& d, std::int32_t w, std::int32_t h) {
    d.InitializeDIB(w, h);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            // Integer halves decide the quadrant: at 100 × 50, columns 50 to 99 are right and rows
            // 25 to 49 are bottom.
            const bool right = x >= w / 2, bottom = y >= h / 2;
            Bgra v = !bottom ? (!right ? Bgra{0, 0, 255, 255} : Bgra{0, 255, 0, 255})
                             : (!right ? Bgra{255, 0, 0, 255} : Bgra{255, 255, 255, 255});
            imagetest::put(d, x, y, v);
        }
    // Each pixel written above has alpha 255, so the image is marked as having no transparency
    // once its pixels are in place.
    d.SetAlpha(false);
}

// The byte order is blue, green, red, alpha, which is why red has its 255 in the third place and
// blue in the first.
const Bgra red{0, 0, 255, 255}, green{0, 255, 0, 255}, blue{255, 0, 0, 255}, white{255, 255, 255, 255};

} // namespace

// Checks who owns a start. With false the call only tries GDI+ and leaves no start running, though
// the token still comes back nonzero; with true the start stays until StartupShutdown ends it.
TEST(GdiplusTokens, StartsAreKeptOnlyWhenAsked) {
    cGDIPlus g;
    // Counts are compared with this value rather than with zero, so starts already running in the
    // process do not disturb the test.
    const int before = qt::gdiplusRunningStarts();
    std::int32_t token = 0;
    EXPECT_TRUE(g.isGDIplusOk(token, false));
    EXPECT_NE(token, 0);
    EXPECT_EQ(qt::gdiplusRunningStarts(), before);

    token = 0;
    ASSERT_TRUE(g.isGDIplusOk(token, true));
    EXPECT_NE(token, 0);
    // -1 is reserved for a lent token, so a start of one's own must not produce it; it could not
    // be told from a borrowed one when passed on.
    EXPECT_NE(token, -1);
    EXPECT_EQ(qt::gdiplusRunningStarts(), before + 1);
    // Passing true stops the start held by the token. The call answers false here even though the
    // stop works, so the running count is what proves it.
    EXPECT_FALSE(g.StartupShutdown(token, true));
    EXPECT_EQ(qt::gdiplusRunningStarts(), before);

    // A lent token (-1: GDI+ runs already) is used as it is: no start, no stop.
    c32bppDIB d;
    imagetest::fillAll(d, 4, 4, white);
    std::vector<std::uint8_t> png;
    c32bppDIB empty;
    // This counts starts made, not starts running. A start followed by its stop leaves the running
    // count unchanged, so only this number shows whether a call started GDI+ at all.
    const long starts = qt::gdiplusStartCount();
    EXPECT_TRUE(g.SaveToPNG("", png, d, -1));
    EXPECT_EQ(qt::gdiplusStartCount(), starts);
    // Without a token the call starts its own and stops it again.
    EXPECT_TRUE(g.SaveToPNG("", png, d, 0));
    EXPECT_EQ(qt::gdiplusStartCount(), starts + 1);
    EXPECT_EQ(qt::gdiplusRunningStarts(), before);
    // No image: false before anything starts.
    EXPECT_FALSE(g.SaveToPNG("", png, empty, 0));
    EXPECT_EQ(qt::gdiplusStartCount(), starts + 1);
}

TEST(GdiplusTokens, AbsentGdiplusStartsNothingAndDoesNothing) {
    // The switch affects more than this test's objects, so it is set back near the end. The checks
    // in between are all EXPECT, which do not return early and so cannot skip that step.
    qt::setGdiplusPresent(false);
    cGDIPlus g;
    const long starts = qt::gdiplusStartCount();
    std::int32_t token = 0;
    EXPECT_FALSE(g.isGDIplusOk(token, true));
    EXPECT_EQ(token, 0);
    EXPECT_FALSE(g.StartupShutdown(token, false));
    EXPECT_EQ(token, 0);
    EXPECT_EQ(qt::gdiplusStartCount(), starts);

    c32bppDIB d;
    EXPECT_FALSE(d.isGDIplusEnabled());
    imagetest::fillAll(d, 4, 4, white);
    // The buffer begins with three bytes so that the check below can tell an output emptied by the
    // refused save from one that was never touched.
    std::vector<std::uint8_t> png{1, 2, 3};
    // Both ways of calling are tried: with no token, and with a lent one. A lent token claims that
    // GDI+ runs, yet it must not get past the check for its presence.
    for (std::int32_t lent : {0, -1}) {
        EXPECT_FALSE(g.SaveToPNG("", png, d, lent));
        EXPECT_TRUE(png.empty());
        Canvas canvas(4, 4, 32);
        EXPECT_FALSE(g.RenderGDIplus(d, &canvas.dc, 0, 100, 0, 0, 4, 4, 0, 0, 4, 4, false, -1, lent, 0));
        const std::vector<std::uint8_t> bmp(60, 0);
        EXPECT_FALSE(g.LoadImageGDIplus("", bmp, d, lent));
    }
    // The refused loads were given this image as their target, and it must still hold its old
    // picture.
    EXPECT_TRUE(d.hasImage());
    qt::setGdiplusPresent(true);
    // A new image is asked, because the first one was created while GDI+ was absent.
    c32bppDIB again;
    EXPECT_TRUE(again.isGDIplusEnabled());
    EXPECT_TRUE(again.HighQualityInterpolation());
}

// The round trip can be compared byte for byte because alpha is only ever 0 or 255. Premultiplying
// leaves opaque colours as they are and the clear pixels are already all zero, so no rounding
// occurs. Partial alpha would lose precision on the way.
TEST(GdiplusPng, SaveAndLoadAreExactAtFullAndNoCoverage) {
    QTemporaryDir dir;
    c32bppDIB d;
    d.InitializeDIB(5, 3);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 5; ++x)
            imagetest::put(
                d, x, y,
                (x + y) % 2 ? Bgra{0, 0, 0, 0}
                            : Bgra{std::uint8_t(x * 40), std::uint8_t(y * 70), std::uint8_t(200 - x), 255});
    cGDIPlus g;
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(g.SaveToPNG("", png, d, 0));
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');

    // Upright: the top-left pixel of the file is the picture's top-left.
    const QImage decoded = QImage::fromData(png.data(), static_cast<int>(png.size()));
    ASSERT_EQ(decoded.size(), QSize(5, 3));
    // Pixel (0, 0) was stored as blue 0, green 0, red 200, alpha 255. Its neighbour at (1, 0) has
    // an odd coordinate sum and is therefore one of the clear ones.
    EXPECT_EQ(decoded.pixel(0, 0), qRgba(200, 0, 0, 255));
    EXPECT_EQ(qAlpha(decoded.pixel(1, 0)), 0);

    const std::string path = dir.filePath(QStringLiteral("saved.png")).toStdString();
    // When a file name is given the PNG goes to the file, so the single byte in this vector must
    // survive the call.
    std::vector<std::uint8_t> untouched{7};
    ASSERT_TRUE(g.SaveToPNG(path, untouched, d, 0));
    EXPECT_EQ(untouched, std::vector<std::uint8_t>{7});

    // The same picture is loaded once from the bytes and once from the saved file, and both must
    // give back the original memory exactly.
    for (const std::string& name : {std::string(), path}) {
        c32bppDIB back;
        ASSERT_TRUE(g.LoadImageGDIplus(name, png, back, 0)) << name;
        EXPECT_EQ(back.ImageType(), FormatPng);
        EXPECT_TRUE(back.Alpha());
        ASSERT_EQ(back.pixelByteCount(), d.pixelByteCount());
        EXPECT_EQ(0, std::memcmp(back.BitsPointer(), d.BitsPointer(), d.pixelByteCount())) << name;
    }
}

// The alpha flag has to follow the pixels: off for opaque pictures, on when some or all pixels are
// transparent.
TEST(GdiplusLoad, AlphaAndTypeOfDecodedPictures) {
    QImage opaque(6, 4, QImage::Format_RGB32);
    opaque.fill(qRgb(10, 200, 30));
    QImage clear(6, 4, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    QImage partly = clear;
    partly.setPixel(2, 1, qRgba(255, 0, 0, 128));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool alpha;
    } cases[] = {
        {"JPEG", encoded(opaque, "jpeg", 95), false},
        {"opaque PNG", encoded(opaque, "png"), false},
        {"PPM", encoded(opaque, "ppm"), false},
        // All transparent stays invisible.
        {"transparent PNG", encoded(clear, "png"), true},
        {"partly transparent PNG", encoded(partly, "png"), true},
    };
    QTemporaryDir dir;
    cGDIPlus g;
    for (const Case& c : cases) {
        // The file is named after the case and has no extension, so the format has to be
        // recognised from the content.
        const std::string path = dir.filePath(QString::fromLatin1(c.name)).toStdString();
        writeFile(path, c.bytes);
        for (const std::string& name : {std::string(), path}) {
            c32bppDIB d;
            ASSERT_TRUE(g.LoadImageGDIplus(name, c.bytes, d, 0)) << c.name;
            // The type is PNG for each case, JPEG and PPM input included: it does not tell which
            // format the bytes came in.
            EXPECT_EQ(d.ImageType(), FormatPng) << c.name;
            EXPECT_EQ(d.Alpha(), c.alpha) << c.name;
            EXPECT_EQ(d.Width(), 6);
            EXPECT_EQ(d.Height(), 4);
        }
    }
    c32bppDIB d;
    imagetest::fillAll(d, 2, 2, white);
    // A hundred equal bytes that form no picture. The image is filled beforehand so that a failed
    // load can be seen to keep it.
    const std::vector<std::uint8_t> junk(100, 0x5A);
    EXPECT_FALSE(g.LoadImageGDIplus("", junk, d, 0));
    EXPECT_TRUE(d.hasImage()) << "nothing decoded: the image stays";
    EXPECT_FALSE(g.LoadImageGDIplus(dir.filePath(QStringLiteral("missing.png")).toStdString(), {}, d, 0));
    EXPECT_TRUE(d.hasImage());
    // A named file that is no regular file is refused at once: a FIFO is not waited on.
    support::forEachNoRegularFile(dir.path(), [&](const QString& path) {
        EXPECT_FALSE(g.LoadImageGDIplus(path.toStdString(), {}, d, 0));
        EXPECT_TRUE(d.hasImage());
    });
}

// Pictures with an alpha channel land premultiplied and bottom-up, every pixel as Qt's own
// premultiplying gives it, whatever the row count (odd heights have a middle row of their own).
TEST(GdiplusLoad, AlphaPicturesArePremultipliedAndUprightAtEveryPixel) {
    // Builds a picture with straight, not premultiplied, colours. Pixels with x + y at or above
    // opaqueFrom are opaque and the others get a varied alpha, for example 128 at (1, 1). A
    // threshold of 1000 is never reached at these sizes, 0 makes every pixel opaque, and 1 leaves
    // only the corner (0, 0), whose alpha is 0.
    const auto straight = [](int w, int h, int opaqueFrom) {
        QImage picture(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int a = x + y >= opaqueFrom ? 255 : (x * 97 + y * 31) % 256;
                picture.setPixel(x, y, qRgba((x * 53 + y) % 256, (y * 71) % 256, (x * y * 13 + 7) % 256, a));
            }
        return picture;
    };
    // Every colour value at every alpha: column c, row a.
    QImage everyValue(256, 256, QImage::Format_ARGB32);
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
            everyValue.setPixel(c, a, qRgba(c, 255 - c, (c * 7) % 256, a));
    // The alpha column is about pixel values, not the file's channels: a PNG with an alpha channel
    // whose pixels are all opaque must load without the flag, while one clear corner is enough to
    // set it.
    struct Case {
        const char* name;
        QImage picture;
        bool alpha;
    } cases[] = {
        {"every colour at every alpha", everyValue, true},
        {"one row", straight(7, 1, 1000), true},
        {"two rows", straight(5, 2, 1000), true},
        {"odd height", straight(6, 5, 1000), true},
        {"even height", straight(3, 8, 1000), true},
        {"wide rows", straight(19, 4, 1000), true},
        {"alpha channel, every pixel opaque", straight(4, 3, 0), false},
        {"opaque but for one corner", straight(4, 4, 1), true},
    };
    QTemporaryDir dir;
    cGDIPlus g;
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> png = encoded(c.picture, "png");
        // The reference is made by decoding the same PNG and letting Qt premultiply it, so both
        // sides start from identical file content and must also round alike.
        const QImage expected = QImage::fromData(png.data(), static_cast<int>(png.size()))
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(expected.size(), c.picture.size()) << c.name;
        const std::string path = dir.filePath(QString::fromLatin1(c.name)).toStdString();
        writeFile(path, png);
        for (const std::string& name : {std::string(), path}) {
            c32bppDIB d;
            ASSERT_TRUE(g.LoadImageGDIplus(name, png, d, 0)) << c.name;
            EXPECT_EQ(d.Alpha(), c.alpha) << c.name;
            for (int y = 0; y < expected.height(); ++y)
                for (int x = 0; x < expected.width(); ++x) {
                    const QRgb e = expected.pixel(x, y);
                    const Bgra want{std::uint8_t(qBlue(e)), std::uint8_t(qGreen(e)), std::uint8_t(qRed(e)),
                                    std::uint8_t(qAlpha(e))};
                    // ASSERT ends the test at the first wrong pixel; the largest picture has
                    // 65,536 of them and would otherwise flood the output.
                    ASSERT_EQ(imagetest::get(d, x, y), want) << c.name << " at " << x << "," << y;
                }
        }
    }
}

TEST(GdiplusRender, OpacityZeroDrawsNothing) {
    c32bppDIB d;
    imagetest::fillAll(d, 4, 4, white);
    Canvas canvas(4, 4, 32);
    // Full transparency counts as success, not as a refusal. After the context come angle,
    // opacity, target rectangle, source rectangle, smoothing, grey formula (-1 for none), token
    // and lightness.
    EXPECT_TRUE(cGDIPlus().RenderGDIplus(d, &canvas.dc, 0, 0, 0, 0, 4, 4, 0, 0, 4, 4, false, -1, 0, 0));
    EXPECT_EQ(canvas.at(0, 0), (Bgra{0, 0, 0, 0}));
}

TEST(GdiplusRender, MirrorsAndTurnsAsTheSignsAndAngleAsk) {
    c32bppDIB d;
    quadrants(d, 100, 50);
    struct Case {
        const char* name;
        float angle;
        // A negative width or height mirrors the picture inside the same box: (10, 20) stays the
        // top-left corner and the extent is the absolute size.
        std::int32_t x, y, w, h;
        // Expected colours at the centres of the drawn quadrants, read at the points below.
        Bgra topLeft, topRight, bottomLeft, bottomRight;
        // Sample columns and rows. Unturned, the box starts at (10, 20), so the quadrant centres
        // lie at 10 + 25 = 35, 10 + 75 = 85, 20 + 12 = 32 and 20 + 37 = 57. Turned, it starts at
        // (35, -5), which gives 47, 72, 20 and 70.
        std::int32_t lx, rx, ty, by;
    } cases[] = {
        {"plain", 0, 10, 20, 100, 50, red, green, blue, white, 35, 85, 32, 57},
        {"negative height: upside down", 0, 10, 20, 100, -50, blue, white, red, green, 35, 85, 32, 57},
        {"negative width: mirrored", 0, 10, 20, -100, 50, green, red, white, blue, 35, 85, 32, 57},
        {"both negative: half turn", 0, 10, 20, -100, -50, white, blue, green, red, 35, 85, 32, 57},
        // Turned a quarter clockwise about (60, 45): 50 wide and 100 high, from (35, -5).
        {"angle 90", 90, 10, 20, 100, 50, blue, red, white, green, 47, 72, 20, 70},
    };
    // Both interpolation modes can share exact expected colours because the sample points lie well
    // inside their quadrants, away from edges where smoothing mixes neighbours.
    for (const bool smooth : {false, true})
        for (const Case& c : cases) {
            Canvas canvas(130, 130, 32);
            ASSERT_TRUE(cGDIPlus().RenderGDIplus(d, &canvas.dc, c.angle, 100, c.x, c.y, c.w, c.h, 0, 0, 100,
                                                 50, smooth, -1, 0, 0))
                << c.name;
            EXPECT_EQ(canvas.at(c.lx, c.ty), c.topLeft) << c.name << " smooth " << smooth;
            EXPECT_EQ(canvas.at(c.rx, c.ty), c.topRight) << c.name;
            EXPECT_EQ(canvas.at(c.lx, c.by), c.bottomLeft) << c.name;
            EXPECT_EQ(canvas.at(c.rx, c.by), c.bottomRight) << c.name;
        }
}

TEST(GdiplusRender, NearestAtItsOwnSizeCopiesEveryPixel) {
    c32bppDIB d;
    d.InitializeDIB(7, 5);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 7; ++x)
            imagetest::put(d, x, y, Bgra{std::uint8_t(x * 30), std::uint8_t(y * 50), 9, 255});
    Canvas canvas(10, 8, 32);
    // A 5 × 3 part of the source starting at (1, 2) goes to (2, 1) unscaled. Canvas pixel (x, y)
    // therefore shows source pixel (x - 1, y + 1): (2, 1) gets (1, 2), which is {30, 100, 9, 255}.
    ASSERT_TRUE(cGDIPlus().RenderGDIplus(d, &canvas.dc, 0, 100, 2, 1, 5, 3, 1, 2, 5, 3, false, -1, 0, 0));
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 7 && y >= 1 && y < 4;
            // Pixels around the target rectangle must keep the canvas's zero fill, which catches a
            // copy that is one row or column too large.
            const Bgra expected = inside ? imagetest::get(d, x - 1, y + 1) : Bgra{0, 0, 0, 0};
            EXPECT_EQ(canvas.at(x, y), expected) << x << "," << y;
        }
}

TEST(GdiplusRender, ColourMatrixOpacityAndDepths) {
    c32bppDIB d;
    imagetest::fillAll(d, 8, 8, red);
    d.SetAlpha(false);
    struct Case {
        const char* name;
        // Lightness 10 adds a tenth of 255, about 26, to each colour, and red stays capped at 255.
        // Opacity 50 halves the premultiplied values: 255 becomes 128 and grey 76 becomes 38. The
        // 24-bit canvas stores no alpha, so its 255 comes from Canvas::at.
        std::int32_t opacity, gray;
        float light;
        int bits;
        Bgra expected;
    } cases[] = {
        {"grey formula 0", 100, 0, 0, 32, {76, 76, 76, 255}},
        {"grey formula 3", 100, 3, 0, 32, {204, 204, 204, 255}},
        {"lightness 10", 100, -1, 10, 32, {26, 26, 255, 255}},
        {"opacity 50 over black, 24 bits", 50, -1, 0, 24, {0, 0, 128, 255}},
        {"opacity 50 over transparent", 50, -1, 0, 32, {0, 0, 128, 128}},
        {"opacity 50 and grey", 50, 0, 0, 32, {38, 38, 38, 128}},
    };
    for (const Case& c : cases) {
        Canvas canvas(8, 8, c.bits);
        ASSERT_TRUE(cGDIPlus().RenderGDIplus(d, &canvas.dc, 0, c.opacity, 0, 0, 8, 8, 0, 0, 8, 8, false,
                                             c.gray, 0, c.light))
            << c.name;
        const Bgra got = canvas.at(3, 3);
        // Half of 255 is 127.5, so one step either way is accepted for rounding.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1) << c.name << " byte " << i;
    }
}

TEST(GdiplusRender, SmoothReductionAveragesEverySourcePixel) {
    // Single-pixel stripes reduced 8 times: sampling alone would see only black or white.
    c32bppDIB d;
    d.InitializeDIB(64, 64);
    for (std::int32_t y = 0; y < 64; ++y)
        for (std::int32_t x = 0; x < 64; ++x)
            imagetest::put(d, x, y, x % 2 ? white : Bgra{0, 0, 0, 255});
    Canvas canvas(8, 8, 32);
    ASSERT_TRUE(cGDIPlus().RenderGDIplus(d, &canvas.dc, 0, 100, 0, 0, 8, 8, 0, 0, 64, 64, true, -1, 0, 0));
    // Each target pixel covers four black and four white columns, a mean of 127.5. The outermost
    // target pixels are left out, since a smoothing filter may mix in what lies beyond the picture
    // there.
    for (std::int32_t y = 1; y < 7; ++y)
        for (std::int32_t x = 1; x < 7; ++x)
            EXPECT_NEAR(canvas.at(x, y)[0], 128, 8) << x << "," << y;
}

namespace {
// GDI+ as installed, with its decodes counted and, when asked, failed.
class CountingGdiplus final : public GdiplusPlatform {
  public:
    // Shares ownership of the wrapped platform and forwards each call to it. Only the two load
    // methods add behaviour, so the rest works as if the wrapper were not there.
    explicit CountingGdiplus(std::shared_ptr<GdiplusPlatform> real) : real_(std::move(real)) {}
    bool present() const override { return real_->present(); }
    bool startup(std::int32_t& token) override { return real_->startup(token); }
    void shutdown(std::int32_t token) override { real_->shutdown(token); }
    std::unique_ptr<GdipPicture> loadImageFromFile(const std::string& name) override {
        // Counted before the failure switch is looked at, so an attempt that is made to fail still
        // counts as one decode.
        ++decodes;
        // A null picture is how a failed decode is reported; the wrapped platform is not asked in
        // that case.
        return failDecoding ? nullptr : real_->loadImageFromFile(name);
    }
    std::unique_ptr<GdipPicture> loadImageFromStream(std::span<const std::uint8_t> bytes) override {
        ++decodes;
        return failDecoding ? nullptr : real_->loadImageFromStream(bytes);
    }
    bool hasEncoder(std::string_view mime) const override { return real_->hasEncoder(mime); }
    bool savePng(const PixelSurface& s, GdipFlip f, const std::string& n,
                 std::vector<std::uint8_t>& o) override {
        return real_->savePng(s, f, n, o);
    }
    bool drawImage(DrawContext& dc, const PixelSurface& s, const GdipDrawCall& c) override {
        return real_->drawImage(dc, s, c);
    }
    // The test resets this before each load and sets the failure switch for each case.
    int decodes = 0;
    bool failDecoding = false;

  private:
    std::shared_ptr<GdiplusPlatform> real_;
};
} // namespace

TEST(PngReaderFirstStep, GdiplusDecodesFirstAndTheOwnDecoderWhenItFails) {
    // Kept so that the installed platform can be put back at the end; the wrapper also forwards to
    // it.
    const std::shared_ptr<GdiplusPlatform> real = gdiplusPlatform();
    auto counting = std::make_shared<CountingGdiplus>(real);
    setGdiplusPlatform(counting);
    QImage picture(9, 7, QImage::Format_ARGB32);
    picture.fill(qRgba(200, 100, 50, 255));
    // One clear pixel makes the picture need its alpha flag, so the checks below cover
    // transparency with either decoder.
    picture.setPixel(3, 2, qRgba(0, 0, 0, 0));
    const std::vector<std::uint8_t> png = encoded(picture, "png");
    // As long as the real PNG but without its signature, so the length cannot be the reason for
    // the refusal.
    const std::vector<std::uint8_t> notPng(png.size(), 0x11);
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("p.png")).toStdString();
    writeFile(path, png);

    struct Case {
        const char* name;
        bool present, failing;
        // Decodes expected from GDI+ for each load. A failing GDI+ is tried once and not again; an
        // absent one is not tried at all.
        int decodes;
    } cases[] = {
        {"GDI+ decodes", true, false, 1},
        {"GDI+ fails: the own decoder", true, true, 1},
        {"GDI+ absent: the own decoder", false, false, 0},
    };
    for (const Case& c : cases) {
        qt::setGdiplusPresent(c.present);
        counting->failDecoding = c.failing;
        for (const bool fromFile : {false, true}) {
            counting->decodes = 0;
            c32bppDIB d;
            cPNGparser reader;
            if (fromFile) {
                // The reader gets an open descriptor as well as the path, and closing the
                // descriptor stays with the caller.
                const int fd = ::open(path.c_str(), O_RDONLY);
                ASSERT_TRUE(reader.LoadFile(fd, path, d));
                ::close(fd);
            } else {
                ASSERT_TRUE(reader.LoadStream(png, d));
            }
            EXPECT_EQ(counting->decodes, c.decodes) << c.name;
            EXPECT_EQ(reader.lastStatus(), cPNGparser::Status::Ok) << c.name;
            EXPECT_EQ(reader.HeaderWidth(), 9);
            EXPECT_EQ(d.ImageType(), FormatPng);
            EXPECT_TRUE(d.Alpha());
            // The same pixels are expected whichever decoder did the work, so falling back must
            // not change the picture. Opaque red 200, green 100, blue 50 reads as {50, 100, 200,
            // 255} in the image's byte order.
            EXPECT_EQ(imagetest::get(d, 3, 2), (Bgra{0, 0, 0, 0})) << c.name;
            EXPECT_EQ(imagetest::get(d, 0, 0), (Bgra{50, 100, 200, 255})) << c.name;
        }
        counting->decodes = 0;
        c32bppDIB d;
        EXPECT_FALSE(cPNGparser().LoadStream(notPng, d));
        EXPECT_EQ(counting->decodes, 0) << "no signature: GDI+ is not asked";
    }
    // The last case leaves GDI+ switched off, so it is switched on again before the original
    // platform is put back for later tests.
    qt::setGdiplusPresent(true);
    setGdiplusPlatform(real);
}
