#include "picturecontrol/SourceImage.h"

#include "image/cGDIPlus.h"
#include "image/cPNGwriter.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>

#include <cstring>

namespace picturecontrol::source {

namespace {

constexpr std::size_t kLeastPictureBytes = 57;

bool fromQImage(image::c32bppDIB& dib, const QImage& picture, std::int32_t type) {
    if (picture.isNull())
        return false;
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!dib.InitializeDIB(argb.width(), argb.height()))
        return false;
    bool transparent = false;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        std::memcpy(dib.Handle()->row(y), row, std::size_t(argb.width()) * 4);
        for (int x = 0; x < argb.width() && !transparent; ++x)
            transparent = qAlpha(row[x]) != 255;
    }
    dib.SetAlpha(transparent);
    dib.SetImageType(type == image::FormatBitmap && transparent ? image::FormatBitmapPremultiplied : type);
    return true;
}

bool decode(image::c32bppDIB& dib, std::span<const std::uint8_t> bytes, bool saveFormat) {
    if (bytes.size() < kLeastPictureBytes)
        return false;
    dib.DestroyDIB();
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QByteArray format = reader.format();
    const QImage picture = reader.read();
    std::int32_t type = image::FormatBitmap;
    if (format == "png")
        type = image::FormatPng;
    else if (format == "gif")
        type = image::FormatGif;
    else if (format == "ico" || format == "cur")
        type = image::FormatIconAlpha;
    if (!fromQImage(dib, picture, type))
        return false;
    if (saveFormat)
        dib.OriginalBytes().assign(bytes.begin(), bytes.end());
    return true;
}

} // namespace

bool loadFile(image::c32bppDIB& dib, const QString& fileName, const IconRequest&, bool saveFormat) {
    QFile f(fileName);
    if (fileName.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    return decode(dib, {reinterpret_cast<const std::uint8_t*>(all.constData()), std::size_t(all.size())},
                  saveFormat);
}

bool loadStream(image::c32bppDIB& dib, std::span<const std::uint8_t> bytes, const IconRequest&,
                bool saveFormat) {
    return decode(dib, bytes, saveFormat);
}

bool loadFromOriginalFormat(image::c32bppDIB& dib, const IconRequest& icon) {
    const std::vector<std::uint8_t> held = dib.OriginalBytes();
    return !held.empty() && loadStream(dib, held, icon, true);
}

bool loadPicture(image::c32bppDIB& dib, const QImage& picture) {
    dib.DestroyDIB();
    return fromQImage(dib, picture, image::FormatBitmap);
}

bool loadClipboard(image::c32bppDIB& dib) {
    const QImage picture = QGuiApplication::clipboard()->image();
    return !picture.isNull() && loadPicture(dib, picture);
}

std::vector<std::array<std::int32_t, 4>> iconSizes(const image::c32bppDIB&) {
    return {};
}

bool savePng(const image::c32bppDIB& dib, std::vector<std::uint8_t>& out) {
    out.clear();
    if (!dib.hasImage())
        return false;
    if (dib.isGDIplusEnabled() && image::cGDIPlus().SaveToPNG({}, out, dib, dib.gdiToken()))
        return true;
    return image::cPNGwriter().SavePNG(dib, out);
}

std::int32_t startGdiplus() {
    std::int32_t token = 0;
    return image::cGDIPlus().StartupShutdown(token, false) ? token : 0;
}

void shutdownGdiplus(std::int32_t token) {
    image::cGDIPlus().StartupShutdown(token, true);
}

bool render(image::c32bppDIB& src, image::DrawContext* dc, std::int32_t destX, std::int32_t destY,
            std::int32_t destWidth, std::int32_t destHeight, std::int32_t srcX, std::int32_t srcY,
            std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t opacity, bool halfTone,
            image::c32bppDIB* host, std::int32_t grayScale, float light, float angle, bool center) {
    return src.Render(dc, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight, opacity, true,
                      halfTone, host, grayScale, light, angle, center);
}

void copyImageTo(image::c32bppDIB& src, std::unique_ptr<image::c32bppDIB>& target, std::int32_t width,
                 std::int32_t height) {
    src.CopyImageTo(target, width, height);
}

bool renderDropShadowJIT(image::c32bppDIB& src, image::DrawContext* dc, std::int32_t x, std::int32_t y,
                         std::int32_t blurDepth, std::uint32_t colour, std::int32_t opacity) {
    return src.RenderDropShadow_JIT(dc, x, y, blurDepth, colour, opacity);
}

} // namespace picturecontrol::source
