// Writing and reading the picture control's properties through a property bag.
#include "image/system/cCrossComm.h"
#include "picturecontrol/PngImage.h"
#include "picturecontrol/PropertyBag.h"

#include <QBuffer>
#include <QPixmap>

#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace picturecontrol {

namespace {

// Held as a signed number so that it compares equal to what i32() makes of a mask colour: here
// -2147483633, which ReadProperties casts back to unsigned.
constexpr qint32 kDefaultMask = qint32(0x8000000Fu);

// Keeps the low 32 bits, so a colour with its top bit set is stored as a negative number; the
// uint32_t casts in ReadProperties restore the same bits.
QVariant i32(std::int64_t v) {
    return QVariant(qint32(v));
}

// The variant has to hold a short, because PropertyBag::serialize picks the tag by type and would
// store an int as Int32.
QVariant i16(std::int32_t v) {
    return QVariant::fromValue<short>(short(v));
}

QByteArray toBytes(const std::vector<std::uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// Opacity as its setter normalises it: 0 stays 0, else |v| mod 100 with 0 read as 100.
std::int32_t normalisedOpacity(std::int64_t v) {
    if (v == 0)
        return 0;
    // For example, 250 gives 50, 200 gives 100 and -30 gives 30.
    const std::int64_t r = (v < 0 ? -v : v) % 100;
    return r == 0 ? 100 : std::int32_t(r);
}

// Clamps in 64 bits before narrowing. A cast made first would wrap 4294967301 to 5 instead of
// stopping it at the upper limit.
std::int32_t within(std::int64_t v, std::int32_t low, std::int32_t high) {
    return std::int32_t(std::clamp<std::int64_t>(v, low, high));
}

} // namespace

// A value equal to the default given with it is left out of the bag, so each default here must
// match the one ReadProperties asks with. If the two differ, a property left at its default comes
// back changed.
void PngImage::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty(u"BackColor"_s, i32(backColor_), i32(0xFFFFFF));

    // The picture as file bytes, always without the control's effects.
    QByteArray picture;
    // A checkerboard, such as layout() makes for an empty control outside user mode, is no picture
    // of the user's, so the bytes stay empty for it.
    const std::int32_t type = source_->ImageType();
    if (type != image::FormatCheckerboard && source_->hasImage()) {
        // Original file bytes carry no effects and can be stored as they are. Bitmap types, and
        // pictures whose original bytes were not kept, have to be encoded again from the pixels.
        if (type != image::FormatBitmap && type != image::FormatBitmapAlpha &&
            type != image::FormatBitmapPremultiplied && !source_->OriginalBytes().empty()) {
            picture = toBytes(source_->OriginalBytes());
        } else {
            // A copy loses the effects; the shown picture is never touched.
            image::c32bppDIB copy;
            if (copy.InitializeDIB(source_->Width(), source_->Height())) {
                std::memcpy(copy.BitsPointer(), source_->BitsPointer(), source_->pixelByteCount());
                copy.SetAlpha(source_->Alpha());
                copy.SetImageType(type);
                // The effects come off in the opposite order to the one in which ReadProperties
                // puts them on: inversion, then mask, then mirror. The mask colour can only be
                // matched once the colours are back to their uninverted values.
                if (InversedImage())
                    copy.MakeImageInverse();
                if (maskActive_)
                    copy.MakeTransparent(TranslateColor(maskInUse_), true);
                // Mirroring a second time along the same axis restores the picture. Bits 1 and 2
                // each stand for one axis, so 3 turns both back.
                if (mirror_ != 0)
                    copy.MirrorImage((mirror_ & 1) != 0, (mirror_ & 2) != 0);
                std::vector<std::uint8_t> out;
                // Without zlib and GDI+ no PNG can be made: BMP bytes keep the picture instead.
                const bool png = source::savePng(copy, out);
                if (png || copy.SaveToStream(out))
                    picture = toBytes(out);
            }
        }
    }
    bag.WriteProperty(u"Image"_s, picture);

    bag.WriteProperty(u"Scaler"_s, i32(scaleMethod_), i32(0));
    bag.WriteProperty(u"Opacity"_s, i32(opacity_), i32(100));
    bag.WriteProperty(u"Mirror"_s, i32(mirror_), i32(0));
    bag.WriteProperty(u"Angle"_s, i32(rotation_), i32(0));
    bag.WriteProperty(u"Enabled"_s, Enabled(), true);
    bag.WriteProperty(u"MPointer"_s, i16(mousePointer_), i16(0));
    bag.WriteProperty(u"OLEdrop"_s, i16(oleDropMode_), i16(0));
    QByteArray icon;
    // A cursor without a pixmap leaves the icon bytes empty, and then no icon is written.
    if (!mouseIcon_.pixmap().isNull()) {
        QBuffer buffer(&icon);
        buffer.open(QIODevice::WriteOnly);
        mouseIcon_.pixmap().save(&buffer, "PNG");
    }
    if (!icon.isEmpty())
        bag.WriteProperty(u"MIcon"_s, icon);
    bag.WriteProperty(u"GrayScale"_s, i32(grayFormula_), i32(-1));
    bag.WriteProperty(u"HitTest"_s, i32(hitTest_), i32(0));
    // The cache flag is a running state, not a setting; ReadProperties decides it anew from
    // AutoRedraw() and the user mode.
    bag.WriteProperty(u"Props"_s, i32(flags_ & ~std::uint32_t{CacheActiveFlag}), i32(1));
    bag.WriteProperty(u"MaskUsed"_s, maskActive_, false);
    bag.WriteProperty(u"MaskColor"_s, i32(qint32(maskColor_)), QVariant(kDefaultMask));
    bag.WriteProperty(u"MaskSource"_s, i32(maskUsed_), i32(0));
    // The colour in use means something only while a mask is active, and ReadProperties asks for
    // it under the same condition.
    if (maskActive_)
        bag.WriteProperty(u"Mask"_s, i32(qint32(maskInUse_)), QVariant(kDefaultMask));
    bag.WriteProperty(u"ShadowColor"_s, i32(qint32(shadowColor_)), i32(0x404040));
    bag.WriteProperty(u"ShadowDepth"_s, i32(shadowDepth_), i32(2));
    bag.WriteProperty(u"ShadowX"_s, i32(shadowX_), i32(2));
    bag.WriteProperty(u"ShadowY"_s, i32(shadowY_), i32(2));
    bag.WriteProperty(u"ShadowOpacity"_s, i32(shadowOpacity_), i32(50));
    bag.WriteProperty(u"Intensity"_s, QVariant(intensity_), QVariant(0.0f));
    // For the other methods layout() works the draw size out from the control and the picture, so
    // only a stored size has to be kept.
    if (scaleMethod_ == ScaleStoredSize) {
        bag.WriteProperty(u"ScaleCx"_s, i32(drawWidth_), i32(0));
        bag.WriteProperty(u"ScaleCy"_s, i32(drawHeight_), i32(0));
    }
}

// Sets all the plain fields first, then loads the picture, puts the effects on it and lays out
// last, since loading, effects and layout all use those fields.
void PngImage::ReadProperties(const PropertyBag& bag) {
    AttachCrossComm();
    // Falls back to the default both when the key is missing and when its value does not convert
    // to a number.
    const auto num = [&](const QString& key, std::int64_t def) {
        bool ok = false;
        const std::int64_t v = bag.ReadProperty(key, QVariant(qlonglong(def))).toLongLong(&ok);
        return ok ? v : def;
    };
    const auto flag = [&](const QString& key, bool def) { return bag.ReadProperty(key, def).toBool(); };

    // Every value is held to its setter's range: a damaged bag gives no 999-step blur, no opacity
    // of 5000 and no negative draw size that would stop all painting.
    backColor_ = std::uint32_t(num(u"BackColor"_s, 0xFFFFFF)) & 0xFFFFFFFFu;
    const QByteArray picture = bag.ReadProperty(u"Image"_s, QByteArray()).toByteArray();
    scaleMethod_ = within(num(u"Scaler"_s, 0), 0, 4);
    opacity_ = normalisedOpacity(num(u"Opacity"_s, 100));
    {
        const std::int64_t m = num(u"Mirror"_s, 0);
        // An unknown value mirrors nothing; clamping would turn 7 into 3 and mirror both ways.
        mirror_ = m >= 0 && m <= 3 ? std::int32_t(m) : 0;
    }
    // The remainder keeps its sign: 450 becomes 90 and -450 becomes -90.
    rotation_ = std::int32_t(num(u"Angle"_s, 0) % 360);
    grayFormula_ = within(num(u"GrayScale"_s, -1), -1, 7);
    hitTest_ = within(num(u"HitTest"_s, 0), 0, 3);
    // Drops unknown bits and also the cache flag, which is set again further down if it applies.
    flags_ = std::uint32_t(num(u"Props"_s, 1)) &
             (StretchQualityFlag | AutoSizeFlag | AutoRedrawFlag | KeepOriginalFormatFlag |
              InversedImageFlag | ShadowEnabledFlag | RotateEnabledFlag);
    maskActive_ = flag(u"MaskUsed"_s, false);
    maskColor_ = std::uint32_t(num(u"MaskColor"_s, kDefaultMask));
    maskUsed_ = within(num(u"MaskSource"_s, 0), 0, 5);
    if (maskActive_)
        maskInUse_ = std::uint32_t(num(u"Mask"_s, kDefaultMask));
    if (maskActive_ && maskUsed_ == 0)
        maskActive_ = false; // a mask without a source cannot be taken away again
    setEnabled(flag(u"Enabled"_s, true));
    if (!Enabled() && userMode_ && comm_)
        comm_->RemoveRef(this); // a disabled control is no neighbour the mouse can move to
    const QByteArray icon = bag.ReadProperty(u"MIcon"_s, QByteArray()).toByteArray();
    QPixmap iconPixmap;
    // Bytes that do not decode as PNG give the default cursor, as missing ones do.
    if (!icon.isEmpty() && iconPixmap.loadFromData(icon, "PNG"))
        mouseIcon_ = QCursor(iconPixmap);
    else
        mouseIcon_ = QCursor();
    const std::int64_t pointer = num(u"MPointer"_s, 0);
    // Accepts 0 to 15 and 99. The value 99 shows mouseIcon_, so the icon has to be read before
    // this.
    mousePointer_ = (pointer >= 0 && pointer < 16) || pointer == 99 ? std::int32_t(pointer) : 0;
    if (mousePointer_ == 0)
        unsetCursor();
    else if (mousePointer_ == 99)
        setCursor(mouseIcon_);
    oleDropMode_ = num(u"OLEdrop"_s, 0) == 1 ? 1 : 0;
    setAcceptDrops(oleDropMode_ == 1);
    // With this method GetImageScales hands back the draw size as it stands, so layout() relies on
    // the values set here.
    if (scaleMethod_ == ScaleStoredSize) {
        drawWidth_ = within(num(u"ScaleCx"_s, 0), 0, INT32_MAX);
        drawHeight_ = within(num(u"ScaleCy"_s, 0), 0, INT32_MAX);
    }
    shadowColor_ = std::uint32_t(num(u"ShadowColor"_s, 0x404040));
    shadowDepth_ = within(num(u"ShadowDepth"_s, 2), 0, 10);
    shadowX_ = within(num(u"ShadowX"_s, 2), INT32_MIN, INT32_MAX);
    shadowY_ = within(num(u"ShadowY"_s, 2), INT32_MIN, INT32_MAX);
    shadowOpacity_ = within(num(u"ShadowOpacity"_s, 50), 0, 100);
    {
        const float v = bag.ReadProperty(u"Intensity"_s, 0.0f).toFloat();
        // A NaN fails both comparisons and so becomes 0 too.
        intensity_ = v >= -100.0f && v <= 100.0f ? v : 0.0f;
    }

    parentScaleMode_ = readParentScaleMode();
    source_->setHighQualityInterpolation(StretchQuality());
    const std::vector<std::uint8_t> bytes(picture.begin(), picture.end());
    // Outside user mode the original format is kept whatever the flag says, because
    // WriteProperties prefers to store those bytes unchanged.
    const bool loaded = source::loadStream(*source_, bytes, IconRequest{width(), height(), 32},
                                           userMode_ ? KeepOriginalFormat() : true);
    if (!loaded || !source_->hasImage()) {
        source_->DestroyDIB();
        // The draw size is set to 0 below, and a stored size would keep it there even for the
        // checkerboard that layout() may create.
        if (scaleMethod_ == ScaleStoredSize)
            scaleMethod_ = ScaleFit;
        // Switches off whatever acts on a picture, such as shadow, rotation, automatic size and
        // the cache.
        flags_ &= StretchQualityFlag | KeepOriginalFormatFlag;
        rotation_ = 0;
        opacity_ = 100;
        mirror_ = 0;
        drawWidth_ = drawHeight_ = 0;
        dropCache();
        shadow_.reset();
        layout();
        return;
    }
    // The freshly loaded picture has no effects yet. The mask goes on before the inversion, which
    // would change the colours it is matched against.
    ApplyMirror(0);
    if (maskActive_)
        makeMaskTransparent(TranslateColor(maskInUse_));
    if (InversedImage())
        source_->MakeImageInverse();
    // RenderToCache does nothing without this flag, so it has to be set before layout().
    if (AutoRedraw() && userMode_)
        flags_ |= CacheActiveFlag;
    else
        dropCache(); // a cache of the control before this read would go on painting its picture
    layout();        // renders the cache, the hit area and the shadow at the new layout
}

} // namespace picturecontrol
