#include "picturecontrol/SourceImage.h"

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
    QImage img(dib.Width(), dib.Height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < dib.Height(); ++y)
        std::memcpy(img.scanLine(y), dib.Handle()->row(y), std::size_t(dib.Width()) * 4);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!img.save(&buffer, "PNG"))
        return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

std::int32_t startGdiplus() {
    return 0;
}

void shutdownGdiplus(std::int32_t) {}

bool render(image::c32bppDIB& src, image::DrawContext* dc, std::int32_t destX, std::int32_t destY,
            std::int32_t destWidth, std::int32_t destHeight, std::int32_t srcX, std::int32_t srcY,
            std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t opacity, bool, image::c32bppDIB* host,
            std::int32_t, float, float, bool center) {
    if (!src.hasImage())
        return false;
    if (destWidth == 0)
        destWidth = src.Width();
    if (destHeight == 0)
        destHeight = src.Height();
    if (srcWidth == 0)
        srcWidth = src.Width();
    if (srcHeight == 0)
        srcHeight = src.Height();
    destWidth = std::abs(destWidth);
    destHeight = std::abs(destHeight);
    if (center) {
        destX -= destWidth / 2;
        destY -= destHeight / 2;
    }
    image::DrawContext* target = dc;
    if (host)
        target = host->LoadDIBinDC(true);
    image::DrawContext* own = src.LoadDIBinDC(true);
    bool ok = false;
    if (target && own) {
        target->setStretchMode(image::StretchMode::Smooth);
        image::BlendSettings settings;
        settings.constantAlpha = std::uint8_t(std::clamp(opacity, 0, 100) * 255 / 100);
        ok = target->blendFrom(destX, destY, destWidth, destHeight, *own, srcX, srcY, srcWidth, srcHeight,
                               settings);
    }
    src.LoadDIBinDC(false);
    if (host)
        host->LoadDIBinDC(false);
    return ok;
}

void copyImageTo(image::c32bppDIB& src, std::unique_ptr<image::c32bppDIB>& target, std::int32_t width,
                 std::int32_t height) {
    if (!target)
        target = std::make_unique<image::c32bppDIB>();
    if (!target->InitializeDIB(width, height))
        return;
    render(src, nullptr, 0, 0, width, height, 0, 0, 0, 0, 100, true, target.get(), -1, 0, 0, false);
    target->SetAlpha(true);
}

bool renderDropShadowJIT(image::c32bppDIB& src, image::DrawContext* dc, std::int32_t x, std::int32_t y,
                         std::int32_t blurDepth, std::uint32_t colour, std::int32_t opacity) {
    const auto shadow = src.CreateDropShadow(blurDepth, colour);
    return shadow && render(*shadow, dc, x, y, 0, 0, 0, 0, 0, 0, opacity, false, nullptr, -1, 0, 0, false);
}

} // namespace picturecontrol::source
