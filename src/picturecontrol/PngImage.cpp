// The picture control: creation and its coordinator, the effects the properties apply to the
// picture, the properties, showing and hiding, and a new instance's state. Loading, layout and
// painting, input and the fade have files of their own.
#include "picturecontrol/PngImage.h"

#include "image/system/cCrossComm.h"
#include "picturecontrol/GdiplusWindowHost.h"

#include <QApplication>
#include <QPalette>

#include <cstdlib>
#include <limits>

using namespace Qt::StringLiterals;

namespace picturecontrol {

namespace {

// Top bit set and low byte 15: TranslateColor resolves it to the palette's button face.
constexpr std::uint32_t kDefaultMaskColor = 0x8000000F;
constexpr std::uint32_t kSavedFlags = PngImage::StretchQualityFlag | PngImage::AutoSizeFlag |
                                      PngImage::AutoRedrawFlag | PngImage::KeepOriginalFormatFlag |
                                      PngImage::InversedImageFlag | PngImage::ShadowEnabledFlag |
                                      PngImage::RotateEnabledFlag;

// Packs red into the low byte, so red 255, green 128, blue 0 gives 0x0080FF.
std::uint32_t colourValue(const QColor& c) {
    return std::uint32_t(c.red()) | std::uint32_t(c.green()) << 8 | std::uint32_t(c.blue()) << 16;
}

} // namespace

// A plain colour loses its top byte. A system colour is looked up in the application palette at
// each call, and an index without a case of its own takes the window colour.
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
    // Tab reaches it in its window's order; a click takes the focus only on the hit area (takesPress).
    setFocusPolicy(Qt::TabFocus);
    // Both timers fire once per start, so each further step needs a new start.
    leaveTimer_.setSingleShot(true);
    fadeTimer_.setSingleShot(true);
    connect(&leaveTimer_, &QTimer::timeout, this, &PngImage::MouseLeaveTimerProc);
    connect(&fadeTimer_, &QTimer::timeout, this, &PngImage::FadeTimerProc);
    // Comes last, as it attaches the coordinator and sets up source_, which must exist by then.
    InitProperties();
}

PngImage::~PngImage() {
    // The timers stop before the state their callbacks work on is released.
    stopFade();
    stopPoll();
    dropCache();
    shadow_.reset();
    hitRegion_.reset();
    // Siblings may share the coordinator and keep it alive after the reset below, so this control
    // signs off while it still holds the pointer.
    if (comm_)
        comm_->RemoveRef(this);
    comm_.reset();
}

// ---------------------------------------------------------------------------------------- attach

void PngImage::AttachCrossComm() {
    if (comm_)
        return; // attached once, at the first of InitProperties and ReadProperties
    GdiplusWindowHostQt::install();
    // Looks at the first PngImage among the parent's children. This control is already one of
    // them, so the search may find the control itself; then, or when the one found has no
    // coordinator yet, a new coordinator is made.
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
    // Each picture the control holds gets the coordinator's token. The cache and the shadow do not
    // exist yet when the constructor attaches.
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
    // A parent without a "ScaleMode" property, or with one that is no number, yields no valid
    // integer and falls through to 9, for which toParentX returns pixels unchanged.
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
    // Characters are the one unit that differs by direction: 240 twips high, so 16 pixels make one
    // line. The other modes share the horizontal factor.
    return parentScaleMode_ == 4 ? y * 15.0f / 240.0f : toParentX(y);
}

void PngImage::rerender() {
    // A false result means no cache was rendered, so the hit area has to be built separately.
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
    // The layout may resize the control, and a new size brings its own repaint. With the size
    // unchanged, a new layout inside it would stay unseen without update().
    const QSize noted = size();
    layout();
    if (size() == noted)
        update();
}

// Flips just the axes in which m differs from mirror_: from 1 to 3 the difference is 2, so only y
// is flipped. mirror_ itself is left alone, and a caller that changes the mirroring stores the new
// value afterwards.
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
    // The colour must be the one the mask was made with. maskInUse_ is kept in terms of the
    // uninverted picture, so for inverted pixels it is inverted here too.
    std::uint32_t colour = TranslateColor(maskInUse_);
    if (InversedImage())
        colour ^= 0xFFFFFF;
    // Every fully transparent pixel becomes the opaque colour again.
    source_->MakeTransparent(colour, true);
}

std::uint32_t PngImage::cornerColour(std::int32_t corner) const {
    // Bit 1 of the corner selects the right edge and bit 2 the bottom: corner 3 of a 40 by 30
    // picture is pixel (39, 29). The pixel's alpha is read but not used.
    const std::int32_t x = (corner & 1) ? source_->Width() - 1 : 0;
    const std::int32_t y = (corner & 2) ? source_->Height() - 1 : 0;
    std::int32_t alpha = 0;
    return std::uint32_t(source_->GetPixel(x, y, alpha, false));
}

void PngImage::ApplyImageEffects() {
    // Applies the properties to the picture's unmodified pixels. Against 0 the difference is
    // mirror_ itself, so the flips it names are made and mirror_ then matches the pixels.
    // Mirroring precedes the mask because corners are counted on the mirrored picture, and
    // inversion follows the mask because maskInUse_ holds an uninverted colour.
    ApplyMirror(0);
    if (maskActive_) {
        // A picture with transparency of its own takes no colour mask, so the mask is switched off
        // and the change reported.
        if (source_->Alpha()) {
            maskActive_ = false;
            maskUsed_ = 0;
            report(u"MaskUsed"_s);
        } else {
            // A corner mask picks its colour anew from this picture (MaskUsed 2 is corner 0, 5 is
            // corner 3), while mode 1 keeps the colour in use.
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
    // Flipping the bit is enough, since an equal value has already returned. The same holds for
    // the other flag setters.
    flags_ ^= AutoRedrawFlag;
    // At run time CacheActiveFlag flips together with the property. Switching off frees the cache
    // at once; switching on renders nothing here.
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
    // Only a mask of mode 1 follows this property at once; for a corner mask or none the value is
    // just stored. The old mask is removed first, because RemoveMask still needs the old
    // maskInUse_.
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
    // Transparency without an active mask is the picture's own, and no mask is laid over it. With
    // a mask active, the transparency may stem from the mask, so a change is let through.
    if (source_->Alpha() && !maskActive_)
        return;
    if (s < 0 || s > 5 || s == maskUsed_ || source_->ImageType() == image::FormatCheckerboard)
        return;
    // A corner of no picture has no colour.
    if (s >= 2 && !source_->hasImage())
        return;
    // Must precede the corner pick, so that a corner made transparent by the old mask has its
    // colour back when cornerColour reads it.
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
        // The pixels are already inverted. MaskColor is an uninverted colour and is inverted to
        // match them, while a picked corner comes from the inverted pixels and is used as it is.
        // For a picked 0x00FFFF, maskInUse_ becomes 0xFF0000, which RemoveMask inverts back to
        // 0x00FFFF.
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
    // Inverting twice restores the pixels, so the same call serves both directions.
    if (source_->hasImage())
        source_->MakeImageInverse();
    report(u"InversedImage"_s);
    // Inversion changes colours and not the shape, so the hit area is not asked for again.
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
    // The smallest integer has no positive counterpart, and std::abs would overflow on it.
    if (value == std::numeric_limits<std::int32_t>::min())
        return;
    // Values are folded into 1 to 100 rather than refused: 150 becomes 50, -30 becomes 30, and 200
    // leaves remainder 0 and becomes 100. A 0 stays 0, fully transparent.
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
    // Runs before mirror_ is replaced, because it works out the flips from the old value.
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
    // The property's 0 to 8 are stored as -1 to 7, with -1 standing for no grey scale, hence the
    // comparison with value - 1.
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
    // The remainder keeps its sign: -450 becomes -90, and 360 becomes 0. So -90 and 270 count as
    // different values.
    value %= 360;
    if (value == rotation_)
        return;
    rotation_ = value;
    // With rotation switched off, the angle is stored without a repaint or a report, and it is
    // there when RotateEnabled is turned on.
    if (RotateEnabled()) {
        refreshSequence();
        report(u"Rotation"_s);
    }
}

void PngImage::setControlEnabled(bool value) {
    if (value == Enabled())
        return;
    // The control is signed on with the coordinator while enabled and visible. One enabled while
    // hidden is left to showEvent, and disabling also ends the mouse-leave poll.
    if (userMode_) {
        if (value) {
            if (comm_ && isVisible())
                comm_->AddRef(this);
        } else {
            stopPoll();
            if (comm_)
                comm_->RemoveRef(this);
        }
    }
    setEnabled(value); // the hit area follows in changeEvent when the control's state changes
    report(u"Enabled"_s);
}

void PngImage::setShadowEnabled(bool value) {
    if (value == ShadowEnabled())
        return;
    flags_ ^= ShadowEnabledFlag;
    // Runs after the flag has changed, since UpdateShadow takes no argument and has to go by the
    // control's state.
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
    // The offset only says where the shadow is drawn, so a repaint does and the shadow image is
    // kept. The same goes for the opacity, whereas a new colour or depth calls UpdateShadow.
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
    // Indexed by the pointer number, 1 to 15. Entry 0 is just a filler, as 0 is handled apart by
    // unsetCursor, which lets the parent's cursor show; 99 selects mouseIcon_.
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
    // Without pointer 99 the icon is only stored, and setMousePointer(99) puts it to use later.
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
    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well.
    if (!(value >= -100.0f && value <= 100.0f) || value == intensity_)
        return;
    intensity_ = value;
    report(u"Intensity"_s);
    update();
}

// --------------------------------------------------------------------------------- lifecycle

void PngImage::showEvent(QShowEvent*) {
    if (Enabled() && comm_)
        comm_->AddRef(this);
    // A draw width of 0 means no layout has produced a size yet, so it is made up for at this
    // show.
    if (drawWidth_ == 0)
        ResizeAndRefresh();
}

void PngImage::hideEvent(QHideEvent*) {
    stopFade();
    stopPoll();
    forgetPress(); // its release goes elsewhere now
    // The counterpart of the AddRef in showEvent, under the same condition. A disabled control was
    // already signed off by setControlEnabled.
    if (Enabled() && comm_)
        comm_->RemoveRef(this);
}

void PngImage::changeEvent(QEvent* e) {
    // Disabled (by itself or by its parent) the whole control is the hit area; enabled again, the
    // picture's shape comes back.
    if (e->type() == QEvent::EnabledChange) {
        if (!isEnabled())
            forgetPress(); // its release goes elsewhere now
        // In design mode the whole control is the hit area whether enabled or not, so nothing has
        // to be rebuilt.
        if (userMode_)
            UpdateHitRegion();
    }
    QWidget::changeEvent(e);
}

// ------------------------------------------------------------------------------ initial state

void PngImage::InitProperties() {
    // Comes before the defaults so that source_ has its token from the start. A repeated call does
    // not attach again.
    AttachCrossComm();
    opacity_ = 100;
    grayFormula_ = -1;
    scaleMethod_ = ScaleFit;
    maskColor_ = kDefaultMaskColor;
    // Assigns the whole word, so every other flag, CacheActiveFlag included, ends up cleared.
    flags_ = StretchQualityFlag | AutoSizeFlag;
    shadowColor_ = 0x404040;
    shadowDepth_ = 2;
    shadowX_ = 2;
    shadowY_ = 2;
    shadowOpacity_ = 50;
    // Keeps the picture in step with StretchQualityFlag above; setting the flag directly does not
    // pass the quality on as setStretchQuality does.
    source_->setHighQualityInterpolation(true);
    // The mode is stored, and toParentX and toParentY use the stored value, so a later change of
    // the parent's property does not reach them by itself.
    parentScaleMode_ = readParentScaleMode();
}

} // namespace picturecontrol
