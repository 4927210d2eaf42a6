// The picture control's loaders, removing the picture, its bytes and its image type, and the
// property page's members.
#include "picturecontrol/PngImage.h"

using namespace Qt::StringLiterals;

namespace picturecontrol {

// Fills in only the fields that are zero or negative, using the control's size and 32 bits. It
// writes to the caller's own request, so the public overloads that take an IconRequest hand these
// values back.
void PngImage::iconDefaults(IconRequest& icon) const {
    if (icon.height <= 0)
        icon.height = height();
    if (icon.width <= 0)
        icon.width = width();
    if (icon.bitDepth <= 0)
        icon.bitDepth = 32;
}

// Shared end of the loaders that read encoded data. A load counts only if it reports success and
// the source holds an image; then the effects are applied to the new picture.
bool PngImage::loadEnd(bool ok) {
    if (!ok || !source_->hasImage()) {
        failedLoad();
        return false;
    }
    ApplyImageEffects();
    return true;
}

void PngImage::failedLoad() {
    if (source_->hasImage())
        return; // refused before anything was read: the control keeps its picture
    // The load emptied the control: nothing of the previous picture stays on screen.
    dropCache();
    // The shadow was made for the old picture, so it goes together with the cache before the
    // repaint.
    shadow_.reset();
    update();
}

bool PngImage::LoadImage_FromArray(const std::vector<std::uint8_t>& inStream) {
    IconRequest icon;
    return LoadImage_FromArray(inStream, icon);
}

bool PngImage::LoadImage_FromArray(const std::vector<std::uint8_t>& inStream, IconRequest& icon) {
    iconDefaults(icon);
    return loadEnd(source::loadStream(*source_, inStream, icon, KeepOriginalFormat()));
}

bool PngImage::LoadImage_FromFile(const QString& FileName) {
    IconRequest icon;
    return LoadImage_FromFile(FileName, icon);
}

bool PngImage::LoadImage_FromFile(const QString& FileName, IconRequest& icon) {
    iconDefaults(icon);
    return loadEnd(source::loadFile(*source_, FileName, icon, KeepOriginalFormat()));
}

bool PngImage::LoadImage_FromOrignalBytes() {
    IconRequest icon;
    return LoadImage_FromOrignalBytes(icon);
}

bool PngImage::LoadImage_FromOrignalBytes(IconRequest& icon) {
    iconDefaults(icon);
    return loadEnd(source::loadFromOriginalFormat(*source_, icon));
}

// Counterpart of loadEnd for pictures that arrive as objects and bring no file bytes. When the
// original format is to be kept, the picture is saved to a stream and that result stands in as the
// original bytes. A failed save leaves OriginalBytes as it was and does not fail the load.
bool PngImage::pictureObjectLoaded(bool ok) {
    if (!ok || !source_->hasImage()) {
        failedLoad();
        return false;
    }
    if (KeepOriginalFormat()) {
        std::vector<std::uint8_t> bmp;
        if (source_->SaveToStream(bmp))
            source_->OriginalBytes() = std::move(bmp);
    }
    ApplyImageEffects();
    return true;
}

bool PngImage::LoadImage_FromStdPicture(const QImage& stdPic) {
    return pictureObjectLoaded(source::loadPicture(*source_, stdPic));
}

bool PngImage::LoadImage_FromClipboard() {
    return pictureObjectLoaded(source::loadClipboard(*source_));
}

bool PngImage::LoadImage_FromHandle(const std::shared_ptr<image::PixelSurface>& Handle) {
    return pictureObjectLoaded(source_->LoadPicture_ByHandle(Handle));
}

bool PngImage::LoadImage_FromResource(const QString& ResourceModule,
                                      const image::c32bppDIB::ResourceSection& ResSection,
                                      const QString& ResID) {
    IconRequest icon;
    return LoadImage_FromResource(ResourceModule, ResSection, ResID, icon);
}

bool PngImage::LoadImage_FromResource(const QString& ResourceModule,
                                      const image::c32bppDIB::ResourceSection& ResSection,
                                      const QString& ResID, IconRequest& icon) {
    iconDefaults(icon);
    return loadEnd(source_->LoadPicture_Resource(ResID.toStdString(), ResSection,
                                                 ResourceModule.toStdString(), icon.width, icon.height, 0, 0,
                                                 icon.bitDepth));
}

// In user mode the control is left empty. Otherwise a checkerboard of the drawn size takes the
// picture's place, which is why other members test for FormatCheckerboard before they treat the
// source as a real picture.
void PngImage::ClearImage() {
    if (flags_ & CacheActiveFlag)
        dropCache();
    source_->DestroyDIB();
    shadow_.reset();
    if (userMode_) {
        update();
        return;
    }
    if (source_->InitializeDIB(drawWidth_, drawHeight_))
        source_->CreateCheckerBoard(12, 0xFFFFFF, 0xC0C0C0);
    ResizeAndRefresh();
}

void PngImage::Refresh() {
    parentScaleMode_ = readParentScaleMode();
    update();
}

// Returns raw pixels or, with asFileFormat, an encoded file. The layout arguments and scanWidth
// matter only for raw pixels; the file paths leave scanWidth untouched.
bool PngImage::GetImageBytes(std::vector<std::uint8_t>& imgBytes, std::int64_t& scanWidth, bool asArray2D,
                             bool asBGRformat, bool asBottomUp, bool asPreMultiplied, bool asFileFormat) {
    const std::int32_t type = source_->ImageType();
    if (type == image::FormatMemory || type == image::FormatNone || type == image::FormatCheckerboard ||
        !source_->hasImage())
        return false;
    if (!asFileFormat) {
        image::c32bppDIB::PixelBytes px;
        if (!source_->GetDIBbits(px, asArray2D, asBGRformat, true, true, asBottomUp, 0, 0, 0, 0,
                                 asPreMultiplied))
            return false;
        scanWidth = source_->scanWidth();
        imgBytes = std::move(px.bytes);
        return true;
    }
    // Kept original bytes go out unchanged, in whatever format they were loaded. Only without them
    // is the picture encoded anew.
    if (!source_->OriginalBytes().empty()) {
        imgBytes = source_->OriginalBytes();
        return true;
    }
    // Encoding into a local buffer keeps the caller's imgBytes intact if the save fails.
    std::vector<std::uint8_t> out;
    bool ok = false;
    if (source_->isZlibEnabled() || source_->isGDIplusEnabled())
        ok = source::savePng(*source_, out);
    else
        ok = source_->SaveToStream(out);
    if (ok)
        imgBytes = std::move(out);
    return ok;
}

bool PngImage::SetImageBytes(const std::vector<std::uint8_t>& imgBytes, bool isBGRformat, bool isBottomUp) {
    if (source_->ImageType() == image::FormatNone || !source_->hasImage())
        return false;
    // The bytes must describe the whole picture at its current size.
    const std::uint64_t needed = std::uint64_t(source_->Width()) * 4u * std::uint64_t(source_->Height());
    // Four bytes per pixel: a 10 by 5 picture needs 200 bytes. A longer array passes, a shorter
    // one is refused before any pixel is written. The product is formed in 64 bits so that large
    // sizes do not overflow.
    if (imgBytes.size() < needed)
        return false;
    if (!source_->SetDIBbits(imgBytes, isBGRformat, true, true, isBottomUp))
        return false;
    refreshSequence();
    return true;
}

// Reports 0 for no picture or a placeholder. Without the original format, the answer depends on
// the enabled encoders, by the same test that GetImageBytes uses to choose between savePng and
// SaveToStream.
std::int32_t PngImage::ImageType() const {
    const std::int32_t type = source_->ImageType();
    if (type == image::FormatCheckerboard || type == image::FormatMemory || type == image::FormatNone)
        return 0;
    if (KeepOriginalFormat())
        return type;
    if (source_->isGDIplusEnabled() || source_->isZlibEnabled())
        return image::FormatPng;
    return source_->Alpha() ? image::FormatBitmapPremultiplied : image::FormatBitmap;
}

// On false, out keeps its previous content.
bool PngImage::GetOriginalBytes(std::vector<std::uint8_t>& out) const {
    if (source_->ImageType() == image::FormatCheckerboard || source_->OriginalBytes().empty())
        return false;
    out = source_->OriginalBytes();
    return true;
}

// Loads with the original bytes kept, whatever KeepOriginalFormat() says, and passes the sizes on
// without iconDefaults. The result of loadStream is not used: whether the source holds an image
// afterwards decides what follows.
void PngImage::LoadFromPropertyPage(const std::vector<std::uint8_t>& bytes, std::int32_t width,
                                    std::int32_t height, std::int32_t depth) {
    source::loadStream(*source_, bytes, IconRequest{width, height, depth}, true);
    const std::int32_t method = scaleMethod_;
    const bool autoSize = AutoSize();
    // Auto size and actual size are forced only while the effects are applied, so both settings
    // must be saved first and put back afterwards.
    flags_ |= AutoSizeFlag;
    scaleMethod_ = ScaleActualSize;
    if (source_->hasImage())
        ApplyImageEffects();
    else
        failedLoad();
    // The flag is cleared only if it was off before, so a control that already sized itself keeps
    // doing so.
    scaleMethod_ = method;
    if (!autoSize)
        flags_ &= ~std::uint32_t{AutoSizeFlag};
    report(u"ScaleMethod"_s);
}

} // namespace picturecontrol
