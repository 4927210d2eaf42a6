#include "picturecontrol/PngImage.h"

#include "image/GdiplusPlatform.h"
#include "image/cCrossComm.h"
#include "image/qt/DropData.h"
#include "picturecontrol/GdiplusWindowHost.h"
#include "platform/forms/KeyCodes.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace picturecontrol {

namespace {

constexpr std::uint32_t kDefaultMaskColor = 0x8000000F;
constexpr std::uint32_t kSavedFlags = PngImage::StretchQualityFlag | PngImage::AutoSizeFlag |
                                      PngImage::AutoRedrawFlag | PngImage::KeepOriginalFormatFlag |
                                      PngImage::InversedImageFlag | PngImage::ShadowEnabledFlag |
                                      PngImage::RotateEnabledFlag;

// Nearest whole number, halves to the even neighbour.
std::int32_t rnd(double v) {
    const double r = std::nearbyint(v);
    if (!(r > double(INT32_MIN)))
        return INT32_MIN;
    if (r >= double(INT32_MAX))
        return INT32_MAX;
    return static_cast<std::int32_t>(r);
}

std::uint32_t colourValue(const QColor& c) {
    return std::uint32_t(c.red()) | std::uint32_t(c.green()) << 8 | std::uint32_t(c.blue()) << 16;
}

} // namespace

std::uint32_t PngImage::TranslateColor(std::uint32_t colour) {
    if ((colour & 0x80000000u) == 0)
        return colour & 0xFFFFFF;
    const QPalette pal = QApplication::palette();
    switch (colour & 0xFF) {
    case 5: // window background
        return colourValue(pal.color(QPalette::Base));
    case 8:  // window text
    case 18: // button text
        return colourValue(pal.color(QPalette::Text));
    case 13: // highlight
        return colourValue(pal.color(QPalette::Highlight));
    case 14: // highlighted text
        return colourValue(pal.color(QPalette::HighlightedText));
    case 15: // button face
        return colourValue(pal.color(QPalette::Button));
    default:
        return colourValue(pal.color(QPalette::Window));
    }
}

PngImage::PngImage(QWidget* parent, const QString& name, bool userMode)
    : QWidget(parent), userMode_(userMode), source_(std::make_unique<image::c32bppDIB>()) {
    if (!name.isEmpty())
        setObjectName(name);
    // Transparent: the parent's own painting shows through wherever the picture does not cover it.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setMouseTracking(true);
    leaveTimer_.setSingleShot(true);
    fadeTimer_.setSingleShot(true);
    connect(&leaveTimer_, &QTimer::timeout, this, &PngImage::MouseLeaveTimerProc);
    connect(&fadeTimer_, &QTimer::timeout, this, &PngImage::FadeTimerProc);
    InitProperties();
}

PngImage::~PngImage() {
    stopFade();
    stopPoll();
    dropCache();
    shadow_.reset();
    hitRegion_.reset();
    if (comm_)
        comm_->RemoveRef(this);
    comm_.reset();
}

// ---------------------------------------------------------------------------------------- attach

void PngImage::AttachCrossComm() {
    if (comm_)
        return; // attached once, at the first of InitProperties and ReadProperties
    GdiplusWindowHostQt::install();
    PngImage* first = nullptr;
    if (QWidget* p = parentWidget()) {
        for (QObject* o : p->children())
            if (auto* c = qobject_cast<PngImage*>(o)) {
                first = c;
                break;
            }
    }
    if (first && first != this && first->comm_) {
        comm_ = first->comm_;
    } else {
        comm_ = std::make_shared<image::cCrossComm>();
        if (source_->isGDIplusEnabled())
            comm_->ManageGDIToken(parentWidget() ? static_cast<void*>(parentWidget())
                                                 : static_cast<void*>(this));
    }
    source_->setGdiToken(comm_->gdiToken());
    if (cache_)
        cache_->setGdiToken(comm_->gdiToken());
    if (shadow_)
        shadow_->setGdiToken(comm_->gdiToken());
    comm_->AddRef(this);
}

bool PngImage::GDIplusInitialized() const {
    return comm_ && comm_->gdiToken() != 0;
}

// ------------------------------------------------------------------------------------- helpers

std::int32_t PngImage::readParentScaleMode() const {
    if (QWidget* p = parentWidget()) {
        bool ok = false;
        const int mode = p->property("ScaleMode").toInt(&ok);
        if (ok)
            return mode;
    }
    return 9;
}

float PngImage::toParentX(float x) const {
    switch (parentScaleMode_) {
    case 1:
        return x * 15.0f; // twips
    case 2:
        return x * 0.75f; // points
    case 4:
        return x * 15.0f / 120.0f; // characters
    case 5:
        return x / 96.0f; // inches
    case 6:
        return x * 25.4f / 96.0f; // millimetres
    case 7:
        return x * 2.54f / 96.0f; // centimetres
    default:
        return x; // pixels, user and container units
    }
}

float PngImage::toParentY(float y) const {
    return parentScaleMode_ == 4 ? y * 15.0f / 240.0f : toParentX(y);
}

void PngImage::rerender() {
    if (!RenderToCache(true, true))
        UpdateHitRegion();
    if (ShadowEnabled())
        UpdateShadow();
}

void PngImage::refreshSequence() {
    rerender();
    update();
}

void PngImage::ResizeAndRefresh() {
    const QSize noted = size();
    layout();
    if (size() == noted)
        update();
}

void PngImage::ApplyMirror(std::int32_t m) {
    const bool x = ((m ^ mirror_) & 1) != 0;
    const bool y = ((m ^ mirror_) & 2) != 0;
    if ((x || y) && source_->hasImage())
        source_->MirrorImage(x, y);
}

void PngImage::makeMaskTransparent(std::uint32_t colour) {
    source_->MakeTransparent(colour, false);
}

void PngImage::RemoveMask() {
    std::uint32_t colour = TranslateColor(maskInUse_);
    if (InversedImage())
        colour ^= 0xFFFFFF;
    // Every fully transparent pixel becomes the opaque colour again.
    source_->MakeTransparent(colour, true);
}

std::uint32_t PngImage::cornerColour(std::int32_t corner) const {
    const std::int32_t x = (corner & 1) ? source_->Width() - 1 : 0;
    const std::int32_t y = (corner & 2) ? source_->Height() - 1 : 0;
    std::int32_t alpha = 0;
    return std::uint32_t(source_->GetPixel(x, y, alpha, false));
}

void PngImage::ApplyImageEffects() {
    ApplyMirror(0);
    if (maskActive_) {
        if (source_->Alpha()) {
            maskActive_ = false;
            maskUsed_ = 0;
            report(u"MaskUsed"_s);
        } else {
            if (maskUsed_ >= 2 && maskUsed_ <= 5)
                maskInUse_ = cornerColour(maskUsed_ - 2);
            makeMaskTransparent(TranslateColor(maskInUse_));
        }
    }
    if (InversedImage())
        source_->MakeImageInverse();
    ResizeAndRefresh();
}

void PngImage::dropCache() {
    cache_.reset();
}

void PngImage::stopPoll() {
    leaveTimer_.stop();
}

void PngImage::stopFade() {
    fadeTimer_.stop();
    fadeStep_ = 0;
}

// ---------------------------------------------------------------------------------- properties

void PngImage::setAutoRedraw(bool value) {
    if (value == AutoRedraw())
        return;
    flags_ ^= AutoRedrawFlag;
    if (userMode_) {
        flags_ ^= CacheActiveFlag;
        if (!value)
            dropCache();
    }
    report(u"AutoRedraw"_s);
}

void PngImage::setHitTest(std::int32_t value) {
    if (value < 0 || value > 3 || value == hitTest_)
        return;
    hitTest_ = value;
    UpdateHitRegion();
    report(u"HitTest"_s);
}

void PngImage::setMaskColor(std::uint32_t value) {
    if (maskActive_ && maskUsed_ == 1) {
        RemoveMask();
        std::uint32_t colour = TranslateColor(value);
        if (InversedImage())
            colour ^= 0xFFFFFF;
        makeMaskTransparent(colour);
        maskInUse_ = value;
        refreshSequence();
    }
    maskColor_ = value;
    report(u"MaskColor"_s);
}

void PngImage::setMaskUsed(std::int32_t s) {
    if (source_->Alpha() && !maskActive_)
        return;
    if (s < 0 || s > 5 || s == maskUsed_ || source_->ImageType() == image::FormatCheckerboard)
        return;
    // A corner of no picture has no colour.
    if (s >= 2 && !source_->hasImage())
        return;
    if (maskActive_)
        RemoveMask();
    if (s == 0) {
        maskActive_ = false;
    } else {
        std::uint32_t picked = 0;
        if (s == 1) {
            maskInUse_ = maskColor_;
        } else {
            picked = cornerColour(s - 2) & 0xFFFFFF;
            maskInUse_ = picked;
        }
        maskActive_ = true;
        std::uint32_t colour = TranslateColor(maskInUse_);
        if (InversedImage()) {
            if (s == 1) {
                colour ^= 0xFFFFFF;
            } else {
                colour = picked;
                maskInUse_ = picked ^ 0xFFFFFF;
            }
        }
        makeMaskTransparent(colour);
    }
    refreshSequence();
    maskUsed_ = s;
    report(u"MaskUsed"_s);
}

void PngImage::setInversedImage(bool value) {
    if (value == InversedImage())
        return;
    flags_ ^= InversedImageFlag;
    if (source_->hasImage())
        source_->MakeImageInverse();
    report(u"InversedImage"_s);
    RenderToCache(false, false);
    if (ShadowEnabled())
        UpdateShadow();
    update();
}

void PngImage::setAutoSize(bool value) {
    if (value == AutoSize())
        return;
    flags_ ^= AutoSizeFlag;
    ResizeAndRefresh();
    report(u"AutoSize"_s);
}

void PngImage::setBackColor(std::uint32_t value) {
    backColor_ = value;
    report(u"BackColor"_s);
}

void PngImage::setScaleMethod(std::int32_t value) {
    if (value == scaleMethod_)
        return;
    scaleMethod_ = value;
    ResizeAndRefresh();
    report(u"ScaleMethod"_s);
}

void PngImage::setStretchQuality(bool value) {
    if (value == StretchQuality())
        return;
    flags_ ^= StretchQualityFlag;
    source_->setHighQualityInterpolation(value);
    update();
    report(u"StretchQuality"_s);
}

void PngImage::setOpacity(std::int32_t value) {
    if (value == std::numeric_limits<std::int32_t>::min())
        return;
    if (value != 0) {
        value = std::abs(value) % 100;
        if (value == 0)
            value = 100;
    }
    opacity_ = value;
    report(u"Opacity"_s);
    update();
}

void PngImage::setMirror(std::int32_t value) {
    if (value < 0 || value > 3)
        return;
    ApplyMirror(value);
    mirror_ = value;
    refreshSequence();
    report(u"Mirror"_s);
}

void PngImage::setKeepOriginalFormat(bool value) {
    if (value == KeepOriginalFormat())
        return;
    flags_ ^= KeepOriginalFormatFlag;
    report(u"KeepOriginalFormat"_s);
}

void PngImage::setGrayScale(std::int32_t value) {
    if (value < 0 || value > 8 || value - 1 == grayFormula_)
        return;
    grayFormula_ = value - 1;
    update();
    report(u"GrayScale"_s);
}

void PngImage::setRotateEnabled(bool value) {
    if (value == RotateEnabled())
        return;
    flags_ ^= RotateEnabledFlag;
    ResizeAndRefresh();
    report(u"RotateEnabled"_s);
}

void PngImage::setRotation(std::int32_t value) {
    value %= 360;
    if (value == rotation_)
        return;
    rotation_ = value;
    if (RotateEnabled()) {
        refreshSequence();
        report(u"Rotation"_s);
    }
}

void PngImage::setControlEnabled(bool value) {
    if (value == isEnabled())
        return;
    setEnabled(value);
    if (userMode_) {
        if (value) {
            if (comm_ && isVisible())
                comm_->AddRef(this);
        } else {
            stopPoll();
            if (comm_)
                comm_->RemoveRef(this);
        }
        UpdateHitRegion();
    }
    report(u"Enabled"_s);
}

void PngImage::setShadowEnabled(bool value) {
    if (value == ShadowEnabled())
        return;
    flags_ ^= ShadowEnabledFlag;
    UpdateShadow();
    report(u"ShadowEnabled"_s);
    update();
}

void PngImage::setShadowColor(std::uint32_t value) {
    if (value == shadowColor_)
        return;
    shadowColor_ = value;
    UpdateShadow();
    report(u"ShadowColor"_s);
    update();
}

void PngImage::setShadowOffsetX(std::int32_t value) {
    if (value == shadowX_)
        return;
    shadowX_ = value;
    if (ShadowEnabled())
        update();
    report(u"ShadowOffsetX"_s);
}

void PngImage::setShadowOffsetY(std::int32_t value) {
    if (value == shadowY_)
        return;
    shadowY_ = value;
    if (ShadowEnabled())
        update();
    report(u"ShadowOffsetY"_s);
}

void PngImage::setShadowDepth(std::int32_t value) {
    if (value < 0 || value > 10 || value == shadowDepth_)
        return;
    shadowDepth_ = value;
    UpdateShadow();
    report(u"ShadowDepth"_s);
    update();
}

void PngImage::setShadowOpacity(std::int32_t value) {
    if (value < 0 || value > 100 || value == shadowOpacity_)
        return;
    shadowOpacity_ = value;
    if (ShadowEnabled())
        update();
    report(u"ShadowOpacity"_s);
}

void PngImage::setMousePointer(std::int32_t value) {
    static const Qt::CursorShape shapes[] = {
        Qt::ArrowCursor,     Qt::ArrowCursor,   Qt::CrossCursor,     Qt::IBeamCursor,
        Qt::ArrowCursor,     Qt::SizeAllCursor, Qt::SizeBDiagCursor, Qt::SizeVerCursor,
        Qt::SizeFDiagCursor, Qt::SizeHorCursor, Qt::UpArrowCursor,   Qt::WaitCursor,
        Qt::ForbiddenCursor, Qt::BusyCursor,    Qt::WhatsThisCursor, Qt::SizeAllCursor};
    if (value == 99) {
        setCursor(mouseIcon_);
    } else if (value == 0) {
        unsetCursor();
    } else if (value > 0 && value < 16) {
        setCursor(shapes[value]);
    } else {
        return; // a pointer the host does not know
    }
    mousePointer_ = value;
    report(u"MousePointer"_s);
}

void PngImage::setMouseIcon(const QCursor& value) {
    mouseIcon_ = value;
    if (mousePointer_ == 99)
        setCursor(mouseIcon_);
    report(u"MouseIcon"_s);
}

void PngImage::setOLEDropMode(std::int32_t value) {
    if (value < 0 || value > 1)
        return; // the host knows none and manual
    oleDropMode_ = value;
    setAcceptDrops(value == 1);
    report(u"OLEDropMode"_s);
}

void PngImage::setIntensityOffset(float value) {
    if (!(value >= -100.0f && value <= 100.0f) || value == intensity_)
        return;
    intensity_ = value;
    report(u"Intensity"_s);
    update();
}

// -------------------------------------------------------------------------------------- loading

void PngImage::iconDefaults(IconRequest& icon) const {
    if (icon.height <= 0)
        icon.height = height();
    if (icon.width <= 0)
        icon.width = width();
    if (icon.bitDepth <= 0)
        icon.bitDepth = 32;
}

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
    if (!source_->OriginalBytes().empty()) {
        imgBytes = source_->OriginalBytes();
        return true;
    }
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
    if (imgBytes.size() < needed)
        return false;
    if (!source_->SetDIBbits(imgBytes, isBGRformat, true, true, isBottomUp))
        return false;
    refreshSequence();
    return true;
}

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

bool PngImage::GetOriginalBytes(std::vector<std::uint8_t>& out) const {
    if (source_->ImageType() == image::FormatCheckerboard || source_->OriginalBytes().empty())
        return false;
    out = source_->OriginalBytes();
    return true;
}

void PngImage::LoadFromPropertyPage(const std::vector<std::uint8_t>& bytes, std::int32_t width,
                                    std::int32_t height, std::int32_t depth) {
    source::loadStream(*source_, bytes, IconRequest{width, height, depth}, true);
    const std::int32_t method = scaleMethod_;
    const bool autoSize = AutoSize();
    flags_ |= AutoSizeFlag;
    scaleMethod_ = ScaleActualSize;
    if (source_->hasImage())
        ApplyImageEffects();
    else
        failedLoad();
    scaleMethod_ = method;
    if (!autoSize)
        flags_ &= ~std::uint32_t{AutoSizeFlag};
    report(u"ScaleMethod"_s);
}

// ----------------------------------------------------------------------------- layout, drawing

void PngImage::GetImageScales(std::int32_t& Width, std::int32_t& Height, std::int32_t method,
                              std::int32_t desiredWidth, std::int32_t desiredHeight,
                              bool asRotatedImage) const {
    if (!source_->hasImage())
        return;
    // The control's own method is taken as it is; a given one above 4 sizes as 4 does. Negative
    // methods and the control's own above 4 size as 0 does.
    if (method < 0)
        method = scaleMethod_;
    else if (method > ScaleStoredSize)
        method = ScaleStoredSize;
    if (method == ScaleStoredSize) {
        Width = drawWidth_;
        Height = drawHeight_;
        return;
    }
    if (desiredWidth <= 0)
        desiredWidth = width();
    if (desiredHeight <= 0)
        desiredHeight = height();
    const double w = source_->Width(), h = source_->Height();
    if (!asRotatedImage) {
        if (method == ScaleStretch) {
            Width = desiredWidth;
            Height = desiredHeight;
        } else if (method == ScaleActualSize) {
            Width = source_->Width();
            Height = source_->Height();
        } else {
            double r = std::min(desiredWidth / w, desiredHeight / h);
            if (method == ScaleFitNoEnlarge)
                r = std::min(r, 1.0);
            Width = rnd(r * w);
            Height = rnd(r * h);
        }
        return;
    }
    if (method == ScaleActualSize) {
        Width = source_->Width();
        Height = source_->Height();
        return;
    }
    const std::int32_t d = rnd(std::sqrt(w * w + h * h));
    const float rx = float(w) / float(d), ry = float(h) / float(d);
    if (method == ScaleStretch) {
        Width = rnd(desiredWidth * rx);
        Height = rnd(desiredHeight * ry);
        return;
    }
    const std::int32_t m = std::min(desiredWidth, desiredHeight);
    Width = rnd(rx * m);
    Height = rnd(ry * m);
    if (method == ScaleFitNoEnlarge && (w < Width || h < Height)) {
        Width = source_->Width();
        Height = source_->Height();
    }
}

void PngImage::layout() {
    if (drawWidth_ < 0)
        return;
    const std::int32_t W = width(), H = height();
    if (!source_->hasImage() && !userMode_) {
        if (source_->InitializeDIB(W, H))
            source_->CreateCheckerBoard(12, 0xFFFFFF, 0xC0C0C0);
    }
    GetImageScales(drawWidth_, drawHeight_, scaleMethod_, W, H, RotateEnabled());
    if (RotateEnabled()) {
        diagonal_ = rnd(std::sqrt(double(drawWidth_) * drawWidth_ + double(drawHeight_) * drawHeight_));
        if (scaleMethod_ == ScaleStoredSize) {
            left_ = std::max(0, (W - drawWidth_) / 2);
            top_ = std::max(0, (H - drawHeight_) / 2);
        } else {
            left_ = (W - diagonal_) / 2;
            top_ = (H - diagonal_) / 2;
        }
        naturalSize_ = false;
    } else {
        left_ = std::max(0, (W - drawWidth_) / 2);
        top_ = std::max(0, (H - drawHeight_) / 2);
        naturalSize_ =
            source_->hasImage() && drawWidth_ == source_->Width() && drawHeight_ == source_->Height();
    }
    if (AutoSize()) {
        const QSize wanted = RotateEnabled() ? QSize(diagonal_, diagonal_) : QSize(drawWidth_, drawHeight_);
        if (wanted.width() > 0 && wanted.height() > 0) {
            // Resize events and paints the host sends meanwhile see a negative width and do nothing.
            drawWidth_ = -drawWidth_;
            left_ = top_ = 0;
            resize(wanted);
            drawWidth_ = -drawWidth_;
        }
    }
    rerender();
}

bool PngImage::renderCacheInto(image::c32bppDIB& cache) {
    if (!source_->hasImage() || !cache.hasImage())
        return false;
    if (RotateEnabled()) {
        cache.SetAlpha(true);
        return source::render(*source_, nullptr, cache.Width() / 2, cache.Height() / 2, drawWidth_,
                              drawHeight_, 0, 0, source_->Width(), source_->Height(), 100, true, &cache, -1,
                              0, float(rotation_), true);
    }
    // The cache's margins stay transparent, so it counts as transparent unless the picture covers it.
    const bool covers =
        left_ == 0 && top_ == 0 && drawWidth_ >= cache.Width() && drawHeight_ >= cache.Height();
    cache.SetAlpha(source_->Alpha() || !covers);
    return source::render(*source_, nullptr, left_, top_, drawWidth_, drawHeight_, 0, 0, source_->Width(),
                          source_->Height(), 100, false, &cache, -1, 0, 0, false);
}

bool PngImage::RenderToCache(bool force, bool updateHitArea) {
    if (!(flags_ & CacheActiveFlag))
        return false;
    const std::int32_t W = width(), H = height();
    if (force || !cache_) {
        if (!cache_) {
            cache_ = std::make_unique<image::c32bppDIB>();
            cache_->setGdiToken(source_->gdiToken());
            cache_->setManageOwnDC(true);
        }
        if (drawWidth_ == 0)
            return false;
        if (cache_->hasImage() && cache_->Width() == W && cache_->Height() == H)
            cache_->EraseDIB();
        else if (!cache_->InitializeDIB(W, H))
            return false;
    } else {
        cache_->EraseDIB();
    }
    renderCacheInto(*cache_);
    if (updateHitArea)
        UpdateHitRegion();
    return true;
}

void PngImage::UpdateShadow() {
    if (!ShadowEnabled() || !source_->hasImage()) {
        shadow_.reset();
        return;
    }
    // Small natural-size pictures draw their shadow fresh at each paint.
    if (naturalSize_ && !RotateEnabled() && source_->Width() <= 128 && source_->Height() <= 128) {
        shadow_.reset();
        return;
    }
    std::unique_ptr<image::c32bppDIB> made;
    const image::c32bppDIB* from = nullptr;
    if (cache_ && cache_->hasImage()) {
        from = cache_.get();
    } else if (drawWidth_ > 0 && drawHeight_ > 0) {
        if (RotateEnabled()) {
            source::copyImageTo(*source_, made, drawWidth_, drawHeight_);
        } else {
            made = std::make_unique<image::c32bppDIB>();
            if (made->InitializeDIB(drawWidth_, drawHeight_))
                source::render(*source_, nullptr, 0, 0, drawWidth_, drawHeight_, 0, 0, source_->Width(),
                               source_->Height(), 100, true, made.get(), -1, 0, 0, false);
        }
        from = made.get();
    }
    shadow_ = from && from->hasImage() ? from->CreateDropShadow(shadowDepth_, TranslateColor(shadowColor_))
                                       : nullptr;
    if (shadow_)
        shadow_->setGdiToken(source_->gdiToken());
}

void PngImage::UpdateHitRegion() {
    const std::int32_t W = width(), H = height();
    if (isEnabled() && userMode_ && source_->hasImage() && hitTest_ != 0) {
        hitRegion_.reset();
        std::optional<image::Region> region;
        if (cache_ && cache_->hasImage()) {
            region = cache_->CreateRegion(hitTest_ - 1);
        } else {
            image::c32bppDIB temporary;
            temporary.setGdiToken(source_->gdiToken());
            if (drawWidth_ != 0 && temporary.InitializeDIB(W, H) && renderCacheInto(temporary))
                region = temporary.CreateRegion(hitTest_ - 1);
        }
        if (hitTest_ == 1) {
            hitRect_ = region ? region->bounds() : image::PixelRect{};
        } else {
            hitRegion_ = region ? std::move(*region) : image::Region();
        }
        return;
    }
    hitRegion_.reset();
    hitRect_ = {0, 0, W, H};
}

bool PngImage::inHitArea(std::int32_t x, std::int32_t y) const {
    return hitRegion_ ? hitRegion_->contains(x, y) : hitRect_.contains(x, y);
}

void PngImage::OffsetShadow(std::int32_t X, std::int32_t Y) {
    shadowX_ = X;
    shadowY_ = Y;
    if (ShadowEnabled())
        update();
}

void PngImage::OffsetImage(bool SetOffsets, std::int32_t& X, std::int32_t& Y, std::int32_t& ShadowX,
                           std::int32_t& ShadowY) {
    if (!SetOffsets) {
        X = offsetX_;
        Y = offsetY_;
        ShadowX = shadowX_;
        ShadowY = shadowY_;
        return;
    }
    // The hit area follows the drawn picture.
    const std::int64_t dx = std::int64_t{X} - offsetX_, dy = std::int64_t{Y} - offsetY_;
    offsetX_ = X;
    offsetY_ = Y;
    if (ShadowX != 0)
        shadowX_ = ShadowX;
    if (ShadowY != 0)
        shadowY_ = ShadowY;
    if (hitRegion_) {
        hitRegion_->offset(dx, dy);
    } else if (hitTest_ != 0) {
        image::Region moved =
            image::Region::rectangle(hitRect_.left, hitRect_.top, hitRect_.right, hitRect_.bottom);
        moved.offset(dx, dy);
        hitRect_ = moved.bounds();
    }
    update();
}

void PngImage::paintEvent(QPaintEvent* e) {
    if (drawWidth_ < 0)
        return;
    const std::int32_t W = width(), H = height();
    const std::int32_t boxW = RotateEnabled() ? diagonal_ : drawWidth_;
    const std::int32_t boxH = RotateEnabled() ? diagonal_ : drawHeight_;
    const QRect clip = e->rect().intersected(QRect(left_, top_, boxW, boxH));
    if (clip.isEmpty() || !source_->hasImage())
        return;
    if (paintPlain(clip))
        return;
    // The paint works on a transparent image of the paint rectangle, laid over what the parent
    // painted: drawing source-over into it and it onto the parent is drawing onto the parent.
    image::c32bppDIB target;
    if (!target.InitializeDIB(clip.width(), clip.height()))
        return;
    image::c32bppDIB* const host = &target;
    const std::int32_t ox = clip.x(), oy = clip.y();
    const std::int32_t formula = grayFormula_;

    if (ShadowEnabled()) {
        const std::int32_t so = static_cast<std::int32_t>(std::int64_t{shadowOpacity_} * opacity_ / 100);
        if (!shadow_) {
            // Drawn fresh: made and drawn at its own size, as the just-in-time shadow is.
            if (const auto fresh = source_->CreateDropShadow(shadowDepth_, TranslateColor(shadowColor_)))
                source::render(*fresh, nullptr, shadowX_ + (W - source_->Width()) / 2 - ox,
                               shadowY_ + (H - source_->Height()) / 2 - oy, 0, 0, 0, 0, 0, 0, so, false, host,
                               -1, 0, 0, false);
        } else if (RotateEnabled()) {
            source::render(*shadow_, nullptr, shadowX_ + W / 2 - ox, shadowY_ + H / 2 - oy, drawWidth_,
                           drawHeight_, 0, 0, 0, 0, so, true, host, formula, 0, float(rotation_), true);
        } else {
            source::render(*shadow_, nullptr, shadowX_ + (W - shadow_->Width()) / 2 - ox,
                           shadowY_ + (H - shadow_->Height()) / 2 - oy, 0, 0, 0, 0, 0, 0, so, false, host, -1,
                           0, 0, false);
        }
    }

    if (cache_ && cache_->hasImage()) {
        const QRect from = movedIntoPaint(clip, QRect(0, 0, cache_->Width(), cache_->Height()));
        if (!from.isEmpty())
            source::render(*cache_, nullptr, from.x() + offsetX_ - ox, from.y() + offsetY_ - oy, from.width(),
                           from.height(), from.x(), from.y(), from.width(), from.height(), opacity_, true,
                           host, formula, intensity_, 0, false);
    } else if (RotateEnabled()) {
        source::render(*source_, nullptr, offsetX_ + W / 2 - ox, offsetY_ + H / 2 - oy, drawWidth_,
                       drawHeight_, 0, 0, 0, 0, opacity_, true, host, formula, intensity_, float(rotation_),
                       true);
    } else if (naturalSize_) {
        const QRect from = movedIntoPaint(clip, QRect(left_, top_, source_->Width(), source_->Height()));
        if (!from.isEmpty())
            source::render(*source_, nullptr, from.x() + offsetX_ - ox, from.y() + offsetY_ - oy,
                           from.width(), from.height(), from.x() - left_, from.y() - top_, from.width(),
                           from.height(), opacity_, true, host, formula, intensity_, 0, false);
    } else {
        source::render(*source_, nullptr, left_ + offsetX_ - ox, top_ + offsetY_ - oy, drawWidth_,
                       drawHeight_, 0, 0, 0, 0, opacity_, true, host, formula, intensity_, 0, false);
    }

    // The surface's rows run bottom-up: drawn turned over, its last memory row lands at the top.
    image::PixelSurface* surface = target.Handle();
    const QImage pixels(surface->bits(), surface->width(), surface->height(), qsizetype(surface->stride()),
                        QImage::Format_ARGB32_Premultiplied);
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setTransform(QTransform(1, 0, 0, -1, ox, oy + clip.height()));
    p.drawImage(0, 0, pixels);
}

QRect PngImage::movedIntoPaint(const QRect& clip, const QRect& area) const {
    // The paint rectangle moved back by the offset, in 64 bits so that no offset overflows; what
    // is left after cutting it to the area lies inside the area and fits again.
    const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{clip.x()} - offsetX_, area.x());
    const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{clip.y()} - offsetY_, area.y());
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{clip.x()} + clip.width() - offsetX_,
                                                   std::int64_t{area.x()} + area.width());
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{clip.y()} + clip.height() - offsetY_,
                                                   std::int64_t{area.y()} + area.height());
    if (x1 <= x0 || y1 <= y0)
        return {};
    return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

bool PngImage::paintPlain(const QRect& clip) {
    // Only a picture drawn as it is: at its own size and place, no shadow, turn, fade, grey or
    // lightness. Drawn by GDI+ source-over onto a transparent image, its pixels come out unchanged,
    // so that image is left out and the picture's own memory is drawn.
    if (ShadowEnabled() || RotateEnabled() || offsetX_ != 0 || offsetY_ != 0 || opacity_ != 100 ||
        grayFormula_ != -1 || intensity_ != 0)
        return false;
    const image::c32bppDIB* picture = nullptr;
    QRect part;
    if (cache_ && cache_->hasImage()) {
        picture = cache_.get();
        part = clip;
    } else if (naturalSize_) {
        picture = source_.get();
        part = clip.translated(-left_, -top_);
    } else {
        return false;
    }
    const std::shared_ptr<image::GdiplusPlatform> gdiplus = image::gdiplusPlatform();
    if (picture->gdiToken() == 0 || !picture->isGDIplusEnabled() || !gdiplus || !gdiplus->present())
        return false;
    const image::PixelSurface* surface = picture->Handle();
    if (!surface || surface->bitsPerPixel() != 32 ||
        !QRect(0, 0, surface->width(), surface->height()).contains(part))
        return false;
    // The surface's rows run bottom-up: the part's last memory row is its top row.
    const std::uint8_t* first =
        surface->memoryRow(surface->height() - 1 - part.bottom()) + std::int64_t{part.x()} * 4;
    const QImage pixels(first, part.width(), part.height(), qsizetype(surface->stride()),
                        QImage::Format_ARGB32_Premultiplied);
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setTransform(QTransform(1, 0, 0, -1, clip.x(), clip.y() + clip.height()));
    p.drawImage(0, 0, pixels);
    return true;
}

void PngImage::resizeEvent(QResizeEvent*) {
    layout();
}

// ------------------------------------------------------------------------------ mouse and fade

std::int32_t PngImage::hitTestPoint(float X, float Y, std::int32_t proposed) {
    const std::int32_t answer = inHitArea(rnd(X), rnd(Y)) ? 3 : proposed;
    if (!userMode_ || !comm_)
        return answer;
    if (comm_->CapturedControl() == this) {
        if (answer == 0)
            comm_->setCapturedControl(nullptr);
        return answer;
    }
    if (comm_->CapturedControl() != nullptr)
        comm_->setCapturedControl(nullptr);
    if (answer == 3) {
        comm_->setCapturedControl(this);
        Q_EMIT MouseEnter();
        leaveTimer_.start(100);
    }
    return answer;
}

void PngImage::MouseLeaveTimerProc() {
    leaveTimer_.stop();
    if (!comm_ || comm_->CapturedControl() != this)
        return;
    const QPoint cursor = QCursor::pos();
    QWidget* under = QApplication::widgetAt(cursor);
    bool inside = false;
    if (under == this || under == parentWidget()) {
        const QPoint at = mapFromGlobal(cursor);
        inside = inHitArea(at.x(), at.y());
    }
    if (inside)
        leaveTimer_.start(100);
    else
        comm_->setCapturedControl(nullptr);
}

void PngImage::ReleaseMouseCapture() {
    stopPoll();
    Q_EMIT MouseExit();
}

bool PngImage::isMouseOver() const {
    return isEnabled() && comm_ && comm_->CapturedControl() == this;
}

void PngImage::FadeInOut(std::int32_t FinalOpacity, std::int32_t FadeStepPercent,
                         std::int32_t FadeDelayInterval) {
    if (fadeStep_ != 0)
        stopFade();
    FinalOpacity = std::clamp(FinalOpacity, 0, 100);
    if (FadeStepPercent == 0 || FinalOpacity == opacity_)
        return;
    // Opacity lies within 0..100, so a step larger than 100 reaches any target in one go.
    std::int32_t step = FadeStepPercent == std::numeric_limits<std::int32_t>::min()
                            ? 101
                            : std::min(std::abs(FadeStepPercent), 101);
    if (FinalOpacity < opacity_)
        step = -step;
    fadeStep_ = step;
    fadeTarget_ = FinalOpacity;
    fadeInterval_ = FadeDelayInterval >= 10 ? FadeDelayInterval : 10;
    FadeTimerProc();
}

void PngImage::FadeTimerProc() {
    fadeTimer_.stop();
    if (fadeStep_ == 0)
        return;
    const std::int32_t next = opacity_ + fadeStep_;
    if ((fadeStep_ > 0 && next >= fadeTarget_) || (fadeStep_ < 0 && next <= fadeTarget_))
        fadeStep_ = 0;
    if (fadeStep_ != 0) {
        setOpacity(next);
        fadeTimer_.start(fadeInterval_);
        return;
    }
    setOpacity(fadeTarget_);
    Q_EMIT FadeTerminated(opacity_);
}

short PngImage::buttonFor(Qt::MouseButtons b) const {
    short out = 0;
    if (b & Qt::LeftButton)
        out |= 1;
    if (b & Qt::RightButton)
        out |= 2;
    if (b & Qt::MiddleButton)
        out |= 4;
    return out;
}

void PngImage::mousePressEvent(QMouseEvent* e) {
    const QPointF at = e->position();
    if (!inHitArea(rnd(at.x()), rnd(at.y()))) {
        e->ignore(); // not the picture: the parent below gets it
        return;
    }
    short b = buttonFor(e->button());
    short shift = platform::shiftState(e->modifiers());
    buttonState_ |= std::uint16_t(b & 0x0F);
    Q_EMIT MouseDown(b, shift, toParentX(float(at.x())), toParentY(float(at.y())));
}

void PngImage::mouseReleaseEvent(QMouseEvent* e) {
    const QPointF at = e->position();
    if (!inHitArea(rnd(at.x()), rnd(at.y()))) {
        e->ignore();
        return;
    }
    short b = buttonFor(e->button());
    short shift = platform::shiftState(e->modifiers());
    buttonState_ &= 0x0F;
    if (b != 0 && (buttonState_ & b) == b)
        buttonState_ |= std::uint16_t((b & 0x0F) << 4);
    Q_EMIT MouseUp(b, shift, toParentX(float(at.x())), toParentY(float(at.y())));
    // The release that ends a double click raises no second Click.
    if (std::exchange(afterDoubleClick_, false))
        return;
    if (rect().contains(at.toPoint())) {
        short last = short((buttonState_ >> 4) & 0x0F);
        Q_EMIT Click(last);
    }
}

void PngImage::mouseDoubleClickEvent(QMouseEvent* e) {
    const QPointF at = e->position();
    if (!inHitArea(rnd(at.x()), rnd(at.y()))) {
        e->ignore();
        return;
    }
    short last = short((buttonState_ >> 4) & 0x0F);
    afterDoubleClick_ = true;
    Q_EMIT DblClick(last);
}

void PngImage::mouseMoveEvent(QMouseEvent* e) {
    const QPointF at = e->position();
    if (hitTestPoint(float(at.x()), float(at.y())) != 3) {
        e->ignore();
        return;
    }
    short b = buttonFor(e->buttons());
    short shift = platform::shiftState(e->modifiers());
    Q_EMIT MouseMove(b, shift, toParentX(float(at.x())), toParentY(float(at.y())));
}

void PngImage::leaveEvent(QEvent*) {
    if (userMode_ && comm_ && comm_->CapturedControl() == this)
        comm_->setCapturedControl(nullptr);
}

void PngImage::keyPressEvent(QKeyEvent* e) {
    platform::KeyCodes key = platform::keyCodes(*e);
    Q_EMIT KeyDown(key.KeyCode, key.Shift);
    if (!e->text().isEmpty()) {
        short ascii = short(e->text().at(0).unicode());
        Q_EMIT KeyPress(ascii);
    }
}

void PngImage::keyReleaseEvent(QKeyEvent* e) {
    platform::KeyCodes key = platform::keyCodes(*e);
    Q_EMIT KeyUp(key.KeyCode, key.Shift);
}

namespace {

// The drop effects as the host counts them: 1 copy, 2 move, 4 link; Qt's actions have these values.
constexpr std::int32_t kDropEffects = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// The action a handler's effect chooses among those the drag offers (the drag's own proposal when
// the effect allows it); none for effect 0.
Qt::DropAction chosenAction(std::int32_t effect, const QDropEvent& e) {
    const std::int32_t allowed = effect & std::int32_t(e.possibleActions()) & kDropEffects;
    if (allowed & e.proposedAction())
        return e.proposedAction();
    for (Qt::DropAction a : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction})
        if (allowed & a)
            return a;
    return Qt::IgnoreAction;
}

} // namespace

void PngImage::dragOver(QDragMoveEvent* e, short state) {
    std::int32_t effect = std::int32_t(e->possibleActions()) & kDropEffects;
    short b = buttonFor(e->buttons());
    short shift = platform::shiftState(e->modifiers());
    const QPointF at = e->position();
    dragData_ = image::qt::dropDataObject(e->mimeData());
    Q_EMIT OLEDragOver(&dragData_, effect, b, shift, toParentX(float(at.x())), toParentY(float(at.y())),
                       state);
    dragAction_ = chosenAction(effect, *e);
    applyDragAction(e);
}

void PngImage::applyDragAction(QDragMoveEvent* e) const {
    if (dragAction_ == Qt::IgnoreAction) {
        e->setDropAction(Qt::IgnoreAction);
        e->ignore();
    } else {
        e->setDropAction(dragAction_);
        e->accept();
    }
}

void PngImage::dragEnterEvent(QDragEnterEvent* e) {
    if (oleDropMode_ != 1)
        return;
    dragOver(e, 0); // enter
    // The control stays the drag's target, so a later move may still accept what this refused.
    e->accept();
    if (dragAction_ == Qt::IgnoreAction)
        e->setDropAction(Qt::IgnoreAction);
    enteredAt_ = e->position();
    enterAnswered_ = true;
}

void PngImage::dragMoveEvent(QDragMoveEvent* e) {
    if (oleDropMode_ != 1)
        return;
    // The move that the window system sends with the enter, at the same place, was answered by it.
    if (std::exchange(enterAnswered_, false) && e->position() == enteredAt_) {
        applyDragAction(e);
        return;
    }
    dragOver(e, 2); // over
}

void PngImage::dragLeaveEvent(QDragLeaveEvent*) {
    enterAnswered_ = false;
    if (oleDropMode_ != 1)
        return;
    std::int32_t effect = 0;
    short b = buttonFor(QApplication::mouseButtons());
    short shift = platform::shiftState(QApplication::keyboardModifiers());
    short state = 1; // leave
    const QPointF at = mapFromGlobal(QCursor::pos());
    Q_EMIT OLEDragOver(&dragData_, effect, b, shift, toParentX(float(at.x())), toParentY(float(at.y())),
                       state);
    dragData_ = {};
    dragAction_ = Qt::IgnoreAction;
}

void PngImage::dropEvent(QDropEvent* e) {
    enterAnswered_ = false;
    if (oleDropMode_ != 1)
        return;
    if (dragAction_ == Qt::IgnoreAction) {
        e->setDropAction(Qt::IgnoreAction);
        e->ignore(); // the last answer refused the drop: nothing is dropped
        return;
    }
    std::int32_t effect = std::int32_t(e->possibleActions()) & kDropEffects;
    short b = buttonFor(e->buttons());
    short shift = platform::shiftState(e->modifiers());
    const QPointF at = e->position();
    image::DropDataObject data = image::qt::dropDataObject(e->mimeData());
    image::c32bppDIB::GetDroppedFileNames(&data);
    Q_EMIT OLEDragDrop(&data, effect, b, shift, toParentX(float(at.x())), toParentY(float(at.y())));
    const Qt::DropAction action = chosenAction(effect, *e);
    dragData_ = {};
    dragAction_ = Qt::IgnoreAction;
    e->setDropAction(action);
    if (action == Qt::IgnoreAction)
        e->ignore();
    else
        e->accept();
}

// --------------------------------------------------------------------------------- lifecycle

void PngImage::showEvent(QShowEvent*) {
    if (isEnabled() && comm_)
        comm_->AddRef(this);
    if (drawWidth_ == 0)
        ResizeAndRefresh();
}

void PngImage::hideEvent(QHideEvent*) {
    stopFade();
    stopPoll();
    if (isEnabled() && comm_)
        comm_->RemoveRef(this);
}

// ------------------------------------------------------------------------------ initial state

void PngImage::InitProperties() {
    AttachCrossComm();
    opacity_ = 100;
    grayFormula_ = -1;
    scaleMethod_ = ScaleFit;
    maskColor_ = kDefaultMaskColor;
    flags_ = StretchQualityFlag | AutoSizeFlag;
    shadowColor_ = 0x404040;
    shadowDepth_ = 2;
    shadowX_ = 2;
    shadowY_ = 2;
    shadowOpacity_ = 50;
    source_->setHighQualityInterpolation(true);
    parentScaleMode_ = readParentScaleMode();
}

} // namespace picturecontrol
