/*
 * Checks how the picture control saves its state to a property bag and restores it, and how the
 * bag survives being turned into bytes. A typical test sets up a control, writes it to a bag,
 * sends the bag through serialize and deserialize, and reads it into a second control whose
 * properties and pixels must match the first. Other tests fill a bag by hand with out-of-range or
 * unreadable values and check what the control makes of them. The last group covers the byte form
 * alone and pictures whose original file bytes were not kept.
 */
#include "PictureFixtures.h"

#include "image/codecs/png/ZlibBinding.h"
#include "image/system/cCrossComm.h"
#include "picturecontrol/PropertyBag.h"

using namespace Qt::StringLiterals;
using picturecontrol::PngImage;
using picturecontrol::PropertyBag;

namespace {

// The bag after a trip through its serialised form.
PropertyBag trip(const PropertyBag& bag) {
    // A failed parse is recorded but does not stop the test: the caller goes on with an empty bag,
    // so its later expectations fail too instead of an empty optional being dereferenced.
    const auto back = PropertyBag::deserialize(bag.serialize());
    EXPECT_TRUE(back.has_value());
    return back.value_or(PropertyBag());
}

// Both sides of a comparison go through the same fixed format, because QImage equality also
// depends on the format and not just on the colours.
QImage shown(PngImage* c) {
    return c->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Values equal to their defaults are left out of the bag, but Image is written even when it is
// empty. Changing the back colour therefore adds one key and still brings in neither Mask nor
// ScaleCx.
TEST(PngImagePersistence, ANewControlStoresOnlyItsPictureAndFlags) {
    pctest::Host host;
    PngImage* c = host.control(0, 0, 30, 30);
    PropertyBag bag;
    c->WriteProperties(bag);
    EXPECT_EQ(bag.keys(), (QStringList{u"Image"_s, u"Props"_s}));
    EXPECT_TRUE(bag.ReadProperty(u"Image"_s).toByteArray().isEmpty());
    EXPECT_EQ(bag.ReadProperty(u"Props"_s).toInt(), 5);
    c->setBackColor(0x123456);
    PropertyBag coloured;
    c->WriteProperties(coloured);
    EXPECT_EQ(coloured.keys().first(), u"BackColor"_s);
    EXPECT_FALSE(coloured.contains(u"Mask"_s));
    EXPECT_FALSE(coloured.contains(u"ScaleCx"_s));
}

TEST(PngImagePersistence, RoundTripGivesEqualPropertiesAndPixels) {
    pctest::Host host;
    PngImage* c = host.control(0, 0, 40, 30);
    c->setAutoSize(false);
    // This has to come before the load, since the comparison of Image with the PNG's own bytes
    // relies on the control having kept them.
    c->setKeepOriginalFormat(true);
    const auto png = pctest::pngBytes(pctest::framed(20, 10, 2));
    ASSERT_TRUE(c->LoadImage_FromArray(png));
    c->setMirror(2);
    c->setInversedImage(true);
    c->setOpacity(70);
    c->setHitTest(2);
    c->setShadowEnabled(true);
    c->setShadowDepth(4);
    c->setIntensityOffset(12.5f);
    c->setScaleMethod(PngImage::ScaleStoredSize);
    host.window->show();
    const QImage before = shown(c);
    PropertyBag bag;
    c->WriteProperties(bag);
    // The file's own bytes, whatever the effects.
    EXPECT_EQ(bag.ReadProperty(u"Image"_s).toByteArray(),
              QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())));
    EXPECT_TRUE(bag.contains(u"ScaleCx"_s));

    pctest::Host other;
    PngImage* d = other.control(0, 0, 40, 30);
    d->ReadProperties(trip(bag));
    other.window->show();
    EXPECT_EQ(d->Mirror(), 2);
    EXPECT_TRUE(d->InversedImage());
    EXPECT_EQ(d->Opacity(), 70);
    EXPECT_EQ(d->HitTest(), 2);
    EXPECT_EQ(d->ShadowDepth(), 4);
    EXPECT_EQ(d->IntensityOffset(), 12.5f);
    EXPECT_EQ(d->flags(), c->flags());
    EXPECT_EQ(d->layoutRect(), c->layoutRect());
    EXPECT_EQ(shown(d), before);
    PropertyBag again;
    d->WriteProperties(again);
    // Writing the restored control must give the same bag again, so repeated saving and loading
    // cannot drift.
    EXPECT_EQ(again, bag);
}

TEST(PngImagePersistence, APastedBitmapIsStoredWithoutItsEffectsAndKeepsShowingThem) {
    // The pass with zlib runs first, on the libraries as found; the second takes away both zlib
    // and GDI+, which leaves BMP as the stored form.
    for (bool zlib : {true, false}) {
        SCOPED_TRACE(zlib ? "with zlib" : "without zlib and GDI+");
        if (!zlib) {
            image::ZlibBinding::setLibraryNamesForTesting({"libz-not-here.so"});
            image::qt::setGdiplusPresent(false);
        }
        pctest::Host host;
        PngImage* c = host.control(0, 0, 8, 6);
        c->setAutoSize(false);
        ASSERT_TRUE(c->LoadImage_FromStdPicture(pctest::opaque(8, 6)));
        c->setMirror(1);
        c->setMaskUsed(2);
        std::int32_t a = 0;
        // Mirroring a picture 8 wide moves x = 0 to x = 7. GetPixel gives blue in the high byte,
        // so QColor(0, 0, 255) reads as 0xFF0000; the alpha comes back through a.
        const std::int32_t mirroredCorner = c->SourceDIB().GetPixel(7, 0, a, true);
        EXPECT_EQ(mirroredCorner, 0xFF0000); // the blue corner, now top-right
        // Saving must not disturb the live picture: a second write gives an equal bag, and the
        // mirrored pixel and the masked fill are still there afterwards.
        PropertyBag first, second;
        c->WriteProperties(first);
        c->WriteProperties(second);
        EXPECT_EQ(first, second);
        EXPECT_EQ(c->SourceDIB().GetPixel(7, 0, a, true), mirroredCorner);
        c->SourceDIB().GetPixel(0, 0, a, true);
        EXPECT_EQ(a, 0); // the fill colour is still masked
        const QByteArray stored = first.ReadProperty(u"Image"_s).toByteArray();
        ASSERT_FALSE(stored.isEmpty());
        // The first two bytes tell the formats apart: 0x89 and P open a PNG, BM a Windows bitmap.
        EXPECT_EQ(stored.left(2), zlib ? QByteArray("\x89P") : QByteArray("BM"));
        const QImage decoded = QImage::fromData(stored);
        EXPECT_EQ(decoded.pixelColor(0, 0), QColor(0, 0, 255)); // unmirrored, unmasked

        PngImage* d = host.control(10, 0, 8, 6);
        d->setAutoSize(false);
        d->ReadProperties(trip(first));
        // The stored picture is plain, so the corner at x = 7 and the transparent fill at (3, 3)
        // show that reading applied the mirror and the mask again.
        EXPECT_EQ(d->SourceDIB().GetPixel(7, 0, a, true), mirroredCorner);
        EXPECT_EQ(a, 255);
        d->SourceDIB().GetPixel(3, 3, a, true);
        EXPECT_EQ(a, 0);
        EXPECT_TRUE(d->maskActive());
        if (!zlib) {
            image::ZlibBinding::setLibraryNamesForTesting({});
            image::qt::setGdiplusPresent(true);
        }
    }
}

// Most numbers end at the nearest limit, such as opacity 5000 at 100 and shadow opacity -4 at 0.
// The intensity of 1e9 falls back to 0 instead, and the angle wraps: 725 - 2 * 360 = 5.
TEST(PngImagePersistence, DamagedValuesAreHeldToTheSettersRanges) {
    pctest::Host host;
    PngImage* c = host.control(0, 0, 30, 30);
    const auto png = pctest::pngBytes(pctest::opaque(10, 10));
    PropertyBag bag;
    bag.set(u"Image"_s, QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())));
    bag.set(u"Opacity"_s, 5000);
    bag.set(u"ShadowDepth"_s, 999);
    bag.set(u"ShadowOpacity"_s, -4);
    bag.set(u"GrayScale"_s, 44);
    bag.set(u"HitTest"_s, 9);
    bag.set(u"Mirror"_s, 12);
    bag.set(u"MaskSource"_s, 77);
    bag.set(u"Scaler"_s, 4);
    bag.set(u"ScaleCx"_s, -500);
    bag.set(u"ScaleCy"_s, 20);
    bag.set(u"Intensity"_s, 1e9f);
    bag.set(u"Angle"_s, 725);
    bag.set(u"Props"_s, int(0xFFFFFFFF));
    c->ReadProperties(bag);
    EXPECT_EQ(c->Opacity(), 100);
    EXPECT_EQ(c->ShadowDepth(), 10);
    EXPECT_EQ(c->ShadowOpacity(), 0);
    EXPECT_EQ(c->grayScale(), 8);
    EXPECT_EQ(c->HitTest(), 3);
    EXPECT_EQ(c->Mirror(), 0);
    EXPECT_EQ(c->MaskUsed(), 5);
    EXPECT_EQ(c->IntensityOffset(), 0.0f);
    EXPECT_EQ(c->Rotation(), 5);
    EXPECT_GE(c->layoutRect().width(), 0);
    // CacheActiveFlag is masked out of the comparison. Of the 32 bits set in Props, 0x1DD leaves
    // bits 0, 2, 3, 4, 6, 7 and 8, so undefined high bits do not get into the flags.
    EXPECT_EQ(c->flags() & ~std::uint32_t{PngImage::CacheActiveFlag}, 0x1DDu);

    // A control stored disabled leaves its coordinator's registry.
    PropertyBag disabled;
    disabled.set(u"Enabled"_s, false);
    PngImage* off = host.control(40, 0, 10, 10);
    // Counted after the control is created, so it is already included and disabling it must lower
    // the count by exactly one.
    const auto before = off->CrossTalkClass()->registered().size();
    off->ReadProperties(disabled);
    EXPECT_FALSE(off->Enabled());
    EXPECT_EQ(off->CrossTalkClass()->registered().size(), before - 1);

    // A valid bag reads unchanged.
    PropertyBag valid;
    valid.set(u"Opacity"_s, 35);
    valid.set(u"ShadowDepth"_s, 7);
    valid.set(u"Angle"_s, -90);
    // This bag has no Image, so opacity 35 and angle -90 do not last and read back as 100 and 0,
    // while the shadow depth of 7 is kept.
    c->ReadProperties(valid);
    EXPECT_EQ(c->ShadowDepth(), 7);
    // No picture: the reset of an empty control.
    EXPECT_EQ(c->Opacity(), 100);
    EXPECT_EQ(c->Rotation(), 0);
}

// Stored size needs a picture to refer to, so when the bytes cannot be decoded, scaler 4 becomes
// 0. Of the nine bits in 0x1FF only the two flags named below remain.
TEST(PngImagePersistence, AFailedPictureTurnsStoredSizeIntoFit) {
    pctest::Host host;
    PngImage* c = host.control(0, 0, 30, 30);
    PropertyBag bag;
    bag.set(u"Image"_s, QByteArray("not a picture at all, but long enough to be offered to the readers"));
    bag.set(u"Scaler"_s, 4);
    bag.set(u"Props"_s, 0x1FF);
    bag.set(u"MaskUsed"_s, false);
    bag.set(u"Mask"_s, 0x00FF00);
    c->ReadProperties(bag);
    EXPECT_EQ(c->ScaleMethod(), 0);
    EXPECT_EQ(c->flags(), std::uint32_t(PngImage::StretchQualityFlag | PngImage::KeepOriginalFormatFlag));
    EXPECT_FALSE(c->maskActive());
}

TEST(PngImagePersistence, ReadingABagIntoACachedControlPaintsTheNewPicture) {
    const auto red = pctest::pngBytes(pctest::opaque(20, 20, QColor(250, 0, 0)));
    const auto green = pctest::pngBytes(pctest::opaque(20, 20, QColor(0, 250, 0)));
    struct Case {
        const char* what;
        int props; // of the bag read
    } cases[] = {{"the bag without AutoRedraw", 1}, {"the bag with AutoRedraw", 1 | 8}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        pctest::Host host;
        PngImage* c = host.control(0, 0, 20, 20);
        c->setAutoSize(false);
        c->setAutoRedraw(true);
        ASSERT_TRUE(c->LoadImage_FromArray(red));
        ASSERT_NE(c->renderCache(), nullptr);
        host.window->show();
        // Painting red first matters: a cache left over from the old picture would show up as red
        // in the second grab.
        EXPECT_EQ(shown(c).pixelColor(10, 10), QColor(250, 0, 0));
        PropertyBag bag;
        bag.set(u"Image"_s, QByteArray(reinterpret_cast<const char*>(green.data()), qsizetype(green.size())));
        bag.set(u"Props"_s, t.props);
        c->ReadProperties(bag);
        EXPECT_EQ(shown(c).pixelColor(10, 10), QColor(0, 250, 0));
        // Bit 8 of Props is AutoRedraw, so the cache must exist after reading with 1 | 8 and be
        // gone after reading with 1.
        EXPECT_EQ(c->renderCache() != nullptr, (t.props & 8) != 0);
    }
}

TEST(PropertyBagSerialisation, DamagedBlobsReadAsNothing) {
    PropertyBag bag;
    bag.WriteProperty(u"A"_s, 1, 0);
    // B equals its default and is dropped, whereas C is written without a default and is stored.
    bag.WriteProperty(u"B"_s, 0, 0);
    bag.WriteProperty(u"C"_s, QByteArray("xyz"));
    bag.WriteProperty(u"D"_s, true, false);
    bag.WriteProperty(u"E"_s, 2.5f, 0.0f);
    EXPECT_EQ(bag.keys(), (QStringList{u"A"_s, u"C"_s, u"D"_s, u"E"_s}));
    const QByteArray blob = bag.serialize();
    ASSERT_EQ(PropertyBag::deserialize(blob), bag);
    // Every proper prefix is tried, from the empty one to the blob short of its last byte, so each
    // must be refused rather than read as a smaller bag.
    for (qsizetype cut = 0; cut < blob.size(); ++cut)
        EXPECT_FALSE(PropertyBag::deserialize(blob.left(cut)).has_value()) << cut;
    QByteArray foreign = blob;
    foreign[0] = 'X';
    EXPECT_FALSE(PropertyBag::deserialize(foreign).has_value());
}

} // namespace

namespace {

// With no original bytes to copy, WriteProperties has to encode the picture itself. In the 12 by 6
// picture with a margin of 1, (5, 3) lies in the green core and (0, 0) in the transparent margin,
// so both colour and alpha are checked.
TEST(PngImagePersistence, APictureWithoutKeptBytesIsStoredEncodedNotLost) {
    pctest::Host host;
    PngImage* c = host.control(0, 0, 20, 20);
    c->setAutoSize(false);
    ASSERT_FALSE(c->KeepOriginalFormat());
    ASSERT_TRUE(c->LoadImage_FromArray(pctest::pngBytes(pctest::framed(12, 6, 1))));
    ASSERT_TRUE(c->SourceDIB().OriginalBytes().empty());
    PropertyBag bag;
    c->WriteProperties(bag);
    ASSERT_FALSE(bag.ReadProperty(u"Image"_s).toByteArray().isEmpty());
    PngImage* d = host.control(30, 0, 20, 20);
    d->ReadProperties(trip(bag));
    ASSERT_TRUE(d->SourceDIB().hasImage());
    EXPECT_EQ(d->SourceDIB().Width(), 12);
    std::int32_t a = 0;
    EXPECT_EQ(d->SourceDIB().GetPixel(5, 3, a, true), c->SourceDIB().GetPixel(5, 3, a, true));
    d->SourceDIB().GetPixel(0, 0, a, true);
    EXPECT_EQ(a, 0);
}

} // namespace
