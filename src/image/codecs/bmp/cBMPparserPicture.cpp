// The BMP reader's picture path: data the reader does not decode itself go to the system's
// picture loader, and picture objects and bitmaps become 32-bit images.
#include "image/codecs/bmp/cBMPparser.h"
#include "image/core/c32bppDIB.h"
#include "image/core/modParsers.h"
#include "image/pixels/DrawContext.h"

#include <cmath>
#include <cstring>

namespace image {

namespace {
constexpr double TwipsPerPixel = 15.0;

std::span<std::uint8_t> pixelsOf(c32bppDIB& dib) {
    return {dib.BitsPointer(), static_cast<std::size_t>(dib.pixelByteCount())};
}

// Draws straight-alpha picture pixels source-over onto the blank image: colours premultiplied,
// alpha as it is; the picture is sampled to the image's size when the two differ.
void drawPicture(const PixelSurface& picture, c32bppDIB& dib) {
    const std::int32_t w = dib.Width(), h = dib.Height();
    const std::int32_t pw = picture.width(), ph = picture.height();
    const int bpp = picture.bytesPerPixel();
    for (std::int32_t y = 0; y < h; ++y) {
        const std::int32_t sy = static_cast<std::int32_t>(std::int64_t{y} * ph / h);
        std::uint8_t* out = dib.Handle()->pixel(0, y);
        for (std::int32_t x = 0; x < w; ++x, out += 4) {
            const std::int32_t sx = static_cast<std::int32_t>(std::int64_t{x} * pw / w);
            const std::uint8_t* in = picture.pixel(sx, sy);
            const unsigned a = bpp == 4 ? in[3] : 255;
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>(in[c] * a / 255);
            out[3] = static_cast<std::uint8_t>(a);
        }
    }
}
} // namespace

std::int32_t cBMPparser::HimetricToPixels(std::int32_t value, bool /*horizontal*/) {
    const double twips = double(value) * 1440.0 / 2540.0;
    return static_cast<std::int32_t>(std::nearbyint(twips / TwipsPerPixel));
}

bool cBMPparser::picturePath(std::span<const uint8_t> s, c32bppDIB& dib, int16_t bitCount) {
    if (dib.hasImage())
        return false;
    const std::optional<Picture> picture =
        modParsers::PictureFromBytes(s, 0, static_cast<std::int64_t>(s.size()));
    if (!picture)
        return false;
    return ConvertstdPicTo32bpp(&*picture, nullptr, dib, bitCount);
}

bool cBMPparser::ConvertstdPicTo32bpp(const Picture* stdPic, const std::shared_ptr<PixelSurface>& Handle,
                                      c32bppDIB& cHost, int16_t /*bitCount*/) {
    const PixelSurface* source = stdPic ? stdPic->pixels.get() : Handle.get();
    if (!source)
        return false;
    std::int32_t width = source->width(), height = source->height();
    if (stdPic) {
        width = HimetricToPixels(stdPic->Width(), true);
        height = HimetricToPixels(stdPic->Height(), false);
    }
    if (!cHost.InitializeDIB(width, height))
        return false;

    bool alpha = false;
    std::int32_t type = FormatBitmap;
    if (!stdPic && source->bitsPerPixel() == 32) {
        // A 32-bit bitmap: its own pixels, alpha as the analysis finds it.
        std::memcpy(cHost.BitsPointer(), source->bits(), static_cast<std::size_t>(cHost.pixelByteCount()));
        modParsers::AnalyzeAlpha(pixelsOf(cHost), true, alpha, type);
    } else if (!stdPic) {
        DrawContext dc;
        dc.select(cHost.surface());
        dc.copyFrom(0, 0, width, height, *source, 0, 0);
        std::int32_t opaque = -1;
        modParsers::AnalyzeAlpha(pixelsOf(cHost), true, alpha, opaque);
        alpha = false;
    } else if (stdPic->type == PictureType::Metafile || stdPic->type == PictureType::EnhMetafile) {
        // What the metafile leaves undrawn stays transparent; everything it drew is opaque.
        drawPicture(*source, cHost);
        for (std::uint8_t* p = cHost.BitsPointer(); p < cHost.BitsPointer() + cHost.pixelByteCount();
             p += 4) {
            if (p[3] == 0) {
                alpha = true;
                std::memset(p, 0, 4);
            } else {
                p[3] = 255;
            }
        }
        type = static_cast<std::int32_t>(stdPic->type);
    } else {
        drawPicture(*source, cHost);
        std::int32_t opaque = -1;
        modParsers::AnalyzeAlpha(pixelsOf(cHost), true, alpha, opaque);
        alpha = false;
        type = static_cast<std::int32_t>(stdPic->type);
    }
    cHost.SetAlpha(alpha);
    cHost.SetImageType(type);
    return true;
}

} // namespace image
