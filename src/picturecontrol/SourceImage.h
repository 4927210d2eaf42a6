#pragma once
// The image component's operations the picture control calls on its images, in one place.
#include "image/core/c32bppDIB.h"

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace picturecontrol {

// One wanted icon entry: size and colour depth; 0 lets the reader choose.
struct IconRequest {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitDepth = 0;
};

namespace source {

bool loadFile(image::c32bppDIB& dib, const QString& fileName, const IconRequest& icon, bool saveFormat);
bool loadStream(image::c32bppDIB& dib, std::span<const std::uint8_t> bytes, const IconRequest& icon,
                bool saveFormat);
bool loadFromOriginalFormat(image::c32bppDIB& dib, const IconRequest& icon);
// A picture object (a QImage here): its pixels, opaque pictures without alpha; never keeps bytes.
bool loadPicture(image::c32bppDIB& dib, const QImage& picture);
bool loadClipboard(image::c32bppDIB& dib);
// Icon entries of the held bytes: rows of width, height, bits per pixel, colour code.
std::vector<std::array<std::int32_t, 4>> iconSizes(const image::c32bppDIB& dib);
// PNG file bytes of the picture (GDI+, else the own writer with zlib); false when neither can.
bool savePng(const image::c32bppDIB& dib, std::vector<std::uint8_t>& out);

// Starts GDI+ (the token, 0 when it cannot) and stops one start.
std::int32_t startGdiplus();
void shutdownGdiplus(std::int32_t token);

bool render(image::c32bppDIB& src, image::DrawContext* dc, std::int32_t destX, std::int32_t destY,
            std::int32_t destWidth, std::int32_t destHeight, std::int32_t srcX, std::int32_t srcY,
            std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t opacity, bool halfTone,
            image::c32bppDIB* host, std::int32_t grayScale, float light, float angle, bool center);
void copyImageTo(image::c32bppDIB& src, std::unique_ptr<image::c32bppDIB>& target, std::int32_t width,
                 std::int32_t height);

} // namespace source
} // namespace picturecontrol
