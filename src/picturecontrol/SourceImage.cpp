/*
 * Gathers the picture operations behind free functions that hold no state of their own. Each call
 * goes straight to the image object passed in, with arguments this caller never varies fixed here.
 * Most loaders and the renderer report success as a bool. A start of GDI+ yields a token that must
 * later go to the matching shutdown.
 */
#include "picturecontrol/SourceImage.h"

#include "image/core/cGDIPlus.h"
#include "image/qt/SystemPictureLoader.h"

namespace picturecontrol::source {

bool loadFile(image::c32bppDIB& dib, const QString& fileName, const IconRequest& icon, bool saveFormat) {
    // The path is handed over as UTF-8, which is what toStdString produces.
    return dib.LoadPicture_File(fileName.toStdString(), icon.width, icon.height, saveFormat, icon.bitDepth);
}

bool loadStream(image::c32bppDIB& dib, std::span<const std::uint8_t> bytes, const IconRequest& icon,
                bool saveFormat) {
    return dib.LoadPicture_Stream(bytes, icon.width, icon.height, 0, 0, saveFormat, icon.bitDepth);
}

bool loadFromOriginalFormat(image::c32bppDIB& dib, const IconRequest& icon) {
    return dib.LoadPicture_FromOrignalFormat(icon.width, icon.height, icon.bitDepth);
}

bool loadPicture(image::c32bppDIB& dib, const QImage& picture) {
    // When the conversion yields nothing, the function returns false before the image is touched.
    const std::optional<image::Picture> object =
        image::qt::pictureFromQImage(picture, image::PictureType::Bitmap);
    return object && dib.LoadPicture_StdPicture(&*object);
}

bool loadClipboard(image::c32bppDIB& dib) {
    return dib.LoadPicture_ClipBoard();
}

std::vector<std::array<std::int32_t, 4>> iconSizes(const image::c32bppDIB& dib) {
    std::vector<std::array<std::int32_t, 4>> sizes;
    dib.SourceIconSizes(sizes);
    return sizes;
}

bool savePng(const image::c32bppDIB& dib, std::vector<std::uint8_t>& out) {
    // Cleared before the test, so an image without a picture gives false and an empty vector, not
    // bytes from an earlier call.
    out.clear();
    return dib.hasImage() && dib.SaveToStream_PNG(out);
}

std::int32_t startGdiplus() {
    std::int32_t token = 0;
    // The second argument selects the direction: false starts, true stops. A failed start returns
    // 0 whatever the call left in token.
    return image::cGDIPlus().StartupShutdown(token, false) ? token : 0;
}

void shutdownGdiplus(std::int32_t token) {
    image::cGDIPlus().StartupShutdown(token, true);
}

bool render(image::c32bppDIB& src, image::DrawContext* dc, std::int32_t destX, std::int32_t destY,
            std::int32_t destWidth, std::int32_t destHeight, std::int32_t srcX, std::int32_t srcY,
            std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t opacity, bool halfTone,
            image::c32bppDIB* host, std::int32_t grayScale, float light, float angle, bool center) {
    // The literal true sits between opacity and halfTone, so from there on this argument list is
    // one place ahead of the wrapper's own.
    return src.Render(dc, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight, opacity, true,
                      halfTone, host, grayScale, light, angle, center);
}

void copyImageTo(image::c32bppDIB& src, std::unique_ptr<image::c32bppDIB>& target, std::int32_t width,
                 std::int32_t height) {
    src.CopyImageTo(target, width, height);
}

} // namespace picturecontrol::source
