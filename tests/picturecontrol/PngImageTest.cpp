/*
 * Drives a PngImage control placed in a test host window and checks its property setters, layout,
 * painting, masks, byte access and loading. A test usually builds a host, places a control, sets
 * its options, loads a picture, then reads back getters, the source DIB or rendered pixels. Order
 * matters: AutoSize is switched off before a load where the control's size has to stay, and
 * KeepOriginalFormat is switched on before a load whose bytes are read later. Tests of painting
 * run their body through withAndWithoutGdiplus, with the host built inside it, so no control
 * carries over from one run to the next.
 */
#include "PictureFixtures.h"

#include <QFile>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;
using picturecontrol::PngImage;

namespace {

// Takes the first argument of each recorded signal, in the order of emission, so a test can
// compare the whole sequence of reported property names at once.
QStringList reports(QSignalSpy& spy) {
    QStringList out;
    for (const auto& args : spy)
        out << args.at(0).toString();
    return out;
}

TEST(PngImageProperties, OutOfRangeValuesChangeNothingAndReportNothing) {
    pctest::Host host;
    PngImage* c = host.control(0, 0, 50, 50);
    ASSERT_TRUE(c->LoadImage_FromStdPicture(pctest::opaque(10, 8)));
    // The spy is attached after the load, so anything the load itself reports is not counted
    // against the setters below.
    QSignalSpy spy(c, &PngImage::PropertyChanged);
    // The calls are stored as lambdas and run one at a time in the loop, so a failure names the
    // setter that reported. INT32_MIN stands apart from the other refused values: it has no
    // positive counterpart in 32 bits, whereas the next test shows -30 being stored as 30. The
    // last two entries assign the value already held, which must be as silent as a refusal.
    const std::vector<std::pair<const char*, std::function<void()>>> refused = {
        {"HitTest 4", [&] { c->setHitTest(4); }},
        {"HitTest -1", [&] { c->setHitTest(-1); }},
        {"MaskUsed 6", [&] { c->setMaskUsed(6); }},
        {"MaskUsed -1", [&] { c->setMaskUsed(-1); }},
        {"Mirror 4", [&] { c->setMirror(4); }},
        {"Mirror -1", [&] { c->setMirror(-1); }},
        {"grayScale 9", [&] { c->setGrayScale(9); }},
        {"grayScale -1", [&] { c->setGrayScale(-1); }},
        {"ShadowDepth 11", [&] { c->setShadowDepth(11); }},
        {"ShadowDepth -1", [&] { c->setShadowDepth(-1); }},
        {"ShadowOpacity 101", [&] { c->setShadowOpacity(101); }},
        {"ShadowOpacity -1", [&] { c->setShadowOpacity(-1); }},
        {"IntensityOffset 100.5", [&] { c->setIntensityOffset(100.5f); }},
        {"Opacity most negative", [&] { c->setOpacity(INT32_MIN); }},
        {"same ShadowDepth", [&] { c->setShadowDepth(2); }},
        {"same AutoSize", [&] { c->setAutoSize(c->AutoSize()); }},
    };
    // Comparing the whole flag word before and after catches a setter that alters a flag bit
    // without reporting it.
    const std::uint32_t flags = c->flags();
    for (const auto& [what, call] : refused) {
        call();
        EXPECT_EQ(spy.count(), 0) << what;
    }
    EXPECT_EQ(c->flags(), flags);
    // Nothing was assigned successfully before these checks, so 2, 50 and 100 are the values a
    // fresh control starts with. The "same ShadowDepth" entry above relies on that 2.
    EXPECT_EQ(c->HitTest(), 0);
    EXPECT_EQ(c->Mirror(), 0);
    EXPECT_EQ(c->grayScale(), 0);
    EXPECT_EQ(c->ShadowDepth(), 2);
    EXPECT_EQ(c->ShadowOpacity(), 50);
    EXPECT_EQ(c->IntensityOffset(), 0.0f);
    EXPECT_EQ(c->Opacity(), 100);
}

TEST(PngImageProperties, OpacityRotationAndReportNames) {
    pctest::Host host;
    PngImage* c = host.control(0, 0, 50, 50);
    QSignalSpy spy(c, &PngImage::PropertyChanged);
    // The sign is dropped and values above 100 wrap by hundreds: 150 gives 50 and 2147483647 gives
    // 47. A multiple of 100 gives 100 and not 0, as 200 shows, while 0 itself stays 0.
    const std::vector<std::pair<std::int32_t, std::int32_t>> opacities = {
        {0, 0}, {100, 100}, {150, 50}, {200, 100}, {-30, 30}, {INT32_MAX, 47}};
    for (const auto& [in, out] : opacities) {
        c->setOpacity(in);
        EXPECT_EQ(c->Opacity(), out) << in;
    }
    // From the starting 100 the stored values run 0, 100, 50, 100, 30, 47. No two neighbours are
    // equal, so each assignment is a real change and is due one report. Reordering the list could
    // break this count.
    EXPECT_EQ(spy.count(), int(opacities.size()));

    spy.clear();
    // Whole turns are taken off but the sign stays: 370 becomes 10, while -90 is kept as it is and
    // not turned into 270.
    c->setRotation(370);
    EXPECT_EQ(c->Rotation(), 10);
    c->setRotation(-90);
    EXPECT_EQ(c->Rotation(), -90);
    EXPECT_EQ(spy.count(), 0); // stored without a report while rotation is off
    c->setRotateEnabled(true);
    // The repeated call is deliberate: the list below holds RotateEnabled once, so enabling what
    // is already enabled must stay silent.
    c->setRotateEnabled(true);
    EXPECT_TRUE(c->RotateEnabled());
    c->setRotation(45);
    c->setGrayScale(3);
    c->setIntensityOffset(-20);
    // The reported names are not always spelt like the accessors: setGrayScale reports GrayScale
    // though the getter is grayScale, and setIntensityOffset reports Intensity. Code listening for
    // PropertyChanged has to match these strings. Rotation appears here because rotation is now
    // on.
    EXPECT_EQ(reports(spy), (QStringList{u"RotateEnabled"_s, u"Rotation"_s, u"GrayScale"_s, u"Intensity"_s}));
    EXPECT_EQ(c->grayScale(), 3);
    c->setRotateEnabled(false);
    EXPECT_FALSE(c->RotateEnabled());
}

// One row of the layout table: a picture size, a control size and a method go in, and the
// rectangle and natural-size flag the control must compute come out.
struct LayoutCase {
    const char* what;
    int pw, ph; // picture
    int cw, ch; // control
    // A plain int and not the enumeration, so that rows can pass values outside it, such as 7 and
    // -3.
    int method;
    bool rotate;
    QRect expected; // left, top, draw width, draw height
    bool natural;
};

TEST(PngImageLayout, PlacesThePictureAsTheScaleMethodSays) {
    // Fit uses the smaller ratio and centres the rest: 300 × 200 in 150 × 150 halves to 150 × 100,
    // leaving 50 rows, so top is 25. A picture larger than the control at actual size starts at 0,
    // not at a negative position. With rotation on, the diagonal is what must fit: 300 × 400 has a
    // diagonal of 500, scaled by 0.2 to 100, which gives 60 × 80.
    const std::vector<LayoutCase> cases = {
        {"fit", 300, 200, 150, 150, PngImage::ScaleFit, false, {0, 25, 150, 100}, false},
        {"stretch", 300, 200, 150, 150, PngImage::ScaleStretch, false, {0, 0, 150, 150}, false},
        {"actual", 300, 200, 150, 150, PngImage::ScaleActualSize, false, {0, 0, 300, 200}, true},
        {"no enlarge, large",
         300,
         200,
         150,
         150,
         PngImage::ScaleFitNoEnlarge,
         false,
         {0, 25, 150, 100},
         false},
        {"fit, small", 50, 40, 150, 150, PngImage::ScaleFit, false, {0, 15, 150, 120}, false},
        {"no enlarge, small", 50, 40, 150, 150, PngImage::ScaleFitNoEnlarge, false, {50, 55, 50, 40}, true},
        {"above 4 as 4 (stored size)", 50, 40, 150, 150, 7, false, {75, 75, 0, 0}, false},
        {"negative as fit", 50, 40, 150, 150, -3, false, {0, 15, 150, 120}, false},
        {"rotated fit", 300, 400, 100, 100, PngImage::ScaleFit, true, {0, 0, 60, 80}, false},
    };
    for (const LayoutCase& t : cases) {
        SCOPED_TRACE(t.what);
        pctest::Host host;
        PngImage* c = host.control(0, 0, t.cw, t.ch);
        // Switched off before the load so that the control keeps the size from the table; the last
        // check of the loop confirms that it did.
        c->setAutoSize(false);
        c->setScaleMethod(t.method);
        c->setRotateEnabled(t.rotate);
        ASSERT_TRUE(c->LoadImage_FromStdPicture(pctest::opaque(t.pw, t.ph)));
        EXPECT_EQ(c->layoutRect(), t.expected);
        EXPECT_EQ(c->naturalSize(), t.natural);
        // For the turned row, layoutRect holds the position of the square box but the size of the
        // unturned picture, so the side of the box has to be checked separately.
        if (t.rotate) {
            EXPECT_EQ(c->diagonal(), 100);
        }
        EXPECT_EQ(c->size(), QSize(t.cw, t.ch));
    }
}

TEST(PngImageLayout, GetImageScalesTakesTheControlsOwnMethodUnlimited) {
    pctest::Host host;
    PngImage* c = host.control(0, 0, 150, 150);
    c->setAutoSize(false);
    c->setScaleMethod(7); // laid out as stored size: nothing drawn yet
    ASSERT_TRUE(c->LoadImage_FromStdPicture(pctest::opaque(50, 40)));
    // The outputs start at -1, a size no call here returns, so a call that left them untouched
    // would be noticed.
    std::int32_t w = -1, h = -1;
    c->GetImageScales(w, h); // the method 7 itself, which sizes as fit does
    EXPECT_EQ(QSize(w, h), QSize(150, 120));
    c->GetImageScales(w, h, 7); // a method given above 4 is 4
    EXPECT_EQ(QSize(w, h), QSize(0, 0));
    // The last two arguments replace the control's 150 × 150 as the space to fill: 50 × 40 scales
    // by 2 into 100 × 100, giving 100 × 80.
    c->GetImageScales(w, h, -1, 100, 100);
    EXPECT_EQ(QSize(w, h), QSize(100, 80));
}

TEST(PngImageLayout, AutoSizeResizesTheControlToThePicture) {
    pctest::Host host;
    // The control starts smaller than the picture and away from the window's corner. Its size
    // follows the picture, while layoutRect counts from the control's own corner and so begins at
    // (0, 0) and not (5, 5).
    PngImage* c = host.control(5, 5, 10, 10);
    c->setScaleMethod(PngImage::ScaleActualSize);
    ASSERT_TRUE(c->AutoSize());
    ASSERT_TRUE(c->LoadImage_FromStdPicture(pctest::opaque(64, 48)));
    EXPECT_EQ(c->size(), QSize(64, 48));
    EXPECT_EQ(c->layoutRect(), QRect(0, 0, 64, 48));
}

TEST(PngImageDrawing, PaintsThePictureOverTheParentAndNothingElse) {
    pctest::withAndWithoutGdiplus([] {
        pctest::Host host(QColor(10, 20, 230));
        PngImage* c = host.control(0, 0, 40, 40);
        c->setAutoSize(false);
        // Both colours are the same red, so enlarging 20 × 10 to 40 × 20 has no second colour to
        // blend in and the pixels can be compared exactly.
        ASSERT_TRUE(
            c->LoadImage_FromStdPicture(pctest::opaque(20, 10, QColor(200, 40, 40), QColor(200, 40, 40))));
        host.window->show();
        const QImage shot = host.window->grab().toImage();
        EXPECT_EQ(shot.pixelColor(20, 20), QColor(200, 40, 40)); // fitted 40 × 20 at (0, 10)
        EXPECT_EQ(shot.pixelColor(20, 12), QColor(200, 40, 40));
        EXPECT_EQ(shot.pixelColor(20, 5), QColor(10, 20, 230)); // the parent shows above and below
        EXPECT_EQ(shot.pixelColor(20, 35), QColor(10, 20, 230));

        // Half opacity mixes the picture with the parent.
        c->setOpacity(50);
        const QColor mixed = host.window->grab().toImage().pixelColor(20, 20);
        // Halfway between picture and parent is 105 for red and 135 for blue; the tolerance of 3
        // leaves room for rounding in the blend.
        EXPECT_NEAR(mixed.red(), (200 + 10) / 2, 3);
        EXPECT_NEAR(mixed.blue(), (40 + 230) / 2, 3);
        // At 0 the picture vanishes entirely, and the parent's colour must come back exactly,
        // without a tolerance.
        c->setOpacity(0);
        EXPECT_EQ(host.window->grab().toImage().pixelColor(20, 20), QColor(10, 20, 230));
    });
}

TEST(PngImageDrawing, TransparentPixelsShowTheParentAndTheCacheDrawsTheSame) {
    pctest::withAndWithoutGdiplus([] {
        pctest::Host host(QColor(250, 250, 0));
        PngImage* c = host.control(0, 0, 30, 30);
        c->setAutoSize(false);
        c->setScaleMethod(PngImage::ScaleActualSize);
        // Loaded from PNG bytes, which carry the transparent frame: (2, 2) lies in the 5-pixel
        // border and (15, 15) in the green middle.
        ASSERT_TRUE(c->LoadImage_FromArray(pctest::pngBytes(pctest::framed(30, 30, 5))));
        host.window->show();
        const QImage plain = host.window->grab().toImage();
        EXPECT_EQ(plain.pixelColor(2, 2), QColor(250, 250, 0));
        EXPECT_EQ(plain.pixelColor(15, 15), QColor(0, 180, 0));
        c->setAutoRedraw(true);
        c->Refresh();
        EXPECT_TRUE(c->flags() & PngImage::CacheActiveFlag);
        // The picture is as large as the control, so both methods place it alike. Switching there
        // and back forces the relayout without moving what the two grabs compare.
        c->setScaleMethod(PngImage::ScaleFit); // a relayout renders the cache
        c->setScaleMethod(PngImage::ScaleActualSize);
        ASSERT_NE(c->renderCache(), nullptr);
        const QImage cached = host.window->grab().toImage();
        EXPECT_EQ(cached.pixelColor(2, 2), QColor(250, 250, 0));
        EXPECT_EQ(cached.pixelColor(15, 15), QColor(0, 180, 0));
        // Turning AutoRedraw off must also drop the cache, so a null pointer is expected straight
        // away, without another paint or relayout.
        c->setAutoRedraw(false);
        EXPECT_EQ(c->renderCache(), nullptr);
    });
}

// Drawn onto a transparent image, a picture at its own size leaves its premultiplied pixels there
// (as Qt premultiplies them when GDI+ decoded it), whether the whole control is painted or only a
// part of it, from the picture or from the render cache; a moved picture lands moved, past its box
// as far as the control reaches, and a part shows there exactly what the whole shows.
TEST(PngImageDrawing, PaintsOfAnyPartGiveThePicturesOwnPixels) {
    // Red grows with the column and green with the row, up to 242 and 240, so neither wraps past
    // 255. With alpha varying as well, a picture shifted by a pixel or with swapped channels does
    // not compare equal.
    QImage picture(23, 17, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(x * 11, y * 15, (x * y) % 256, (x * 37 + y * 59) % 256));
    const QImage premultiplied = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // QWidget::render puts the region's top left corner at the given target offset. Passing
    // part.topLeft() therefore leaves control pixel (x, y) at (x, y) of the image, which lets a
    // part be compared with the whole directly. Leaving out DrawWindowBackground keeps unpainted
    // pixels at zero.
    const auto painted = [](PngImage* c, const QRect& part) {
        QImage out(c->size(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        c->render(&out, part.topLeft(), QRegion(part), QWidget::DrawChildren);
        return out;
    };
    struct Case {
        const char* name;
        bool cache;
        int dx, dy;
    } cases[] = {
        {"from the picture", false, 0, 0},
        {"from the render cache", true, 0, 0},
        {"moved by an offset", false, 3, 3},
        {"moved up and back by an offset", false, -4, -2},
        {"from the render cache moved by an offset", true, 3, -2},
        {"moved off the picture's box", false, 40, 0},
    };
    pctest::withAndWithoutGdiplus([&] {
        // Exact picture values are compared just when GDI+ is present. Without it, the pixels
        // outside the picture are still checked for zero, and parts are still checked against the
        // whole.
        const bool qtPremultiplied = image::qt::gdiplusPresent();
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            pctest::Host host;
            // 31 - 23 leaves 8 columns, 4 on either side, but 26 - 17 leaves 9 rows, which cannot
            // be halved. Any disagreement in rounding between layout and painting would show as a
            // shift of one row.
            PngImage* c = host.control(0, 0, 31, 26); // the picture centred with uneven margins
            c->setAutoSize(false);
            c->setScaleMethod(PngImage::ScaleActualSize);
            ASSERT_TRUE(c->LoadImage_FromArray(pctest::pngBytes(picture)));
            if (k.cache) {
                c->setAutoRedraw(true);
                c->setScaleMethod(PngImage::ScaleFit); // a relayout renders the cache
                c->setScaleMethod(PngImage::ScaleActualSize);
                ASSERT_NE(c->renderCache(), nullptr);
            }
            // OffsetImage takes its values by reference, so they need variables. The zeros also
            // set the shadow's offsets, which has no effect here because the shadow is never
            // enabled.
            std::int32_t x = k.dx, y = k.dy, sx = 0, sy = 0;
            c->OffsetImage(true, x, y, sx, sy);
            // layoutRect does not include the offset, so the expected place is worked out by
            // moving it here. Moved by 40, the picture starts at column 44, outside the 31 columns
            // of the control, and every pixel is then expected to be zero.
            const QRect at = c->layoutRect().translated(k.dx, k.dy);
            // An unscaled picture is a precondition of the lookup below, which indexes the source
            // image with control coordinates less the picture's corner.
            ASSERT_EQ(c->layoutRect().size(), picture.size());
            const QImage whole = painted(c, c->rect());
            for (int py = 0; py < whole.height(); ++py)
                for (int px = 0; px < whole.width(); ++px) {
                    const bool inside = at.contains(px, py);
                    const QRgb want = inside ? premultiplied.pixel(px - at.x(), py - at.y()) : 0u;
                    if (!inside || qtPremultiplied) {
                        ASSERT_EQ(whole.pixel(px, py), want) << px << "," << py;
                    }
                }
            // The parts are an area within the control, a single row at the very top that meets
            // just margin, and a strip reaching the right and bottom edges (columns 20 to 30, rows
            // 3 to 25).
            for (const QRect& part : {QRect(5, 4, 9, 7), QRect(0, 0, 31, 1), QRect(20, 3, 11, 23)}) {
                const QImage some = painted(c, part);
                // The bounds are inclusive because QRect::bottom() and right() name the last pixel
                // inside. Pixels outside the part are not compared, since they were never painted
                // in this image.
                for (int py = part.top(); py <= part.bottom(); ++py)
                    for (int px = part.left(); px <= part.right(); ++px)
                        ASSERT_EQ(some.pixel(px, py), whole.pixel(px, py))
                            << "part " << part.x() << "," << part.y() << " at " << px << "," << py;
            }
        }
    });
}

// The shadow lies at its own place and a moved picture at its box moved: both are drawn wherever
// they fall in the control, past the picture's box, and nothing lands beside the control.
TEST(PngImageDrawing, ShadowAndMovedPictureReachPastThePicturesBox) {
    const QColor parent(10, 20, 230), red(200, 40, 40), shadow(0x40, 0x40, 0x40);
    // A single expected colour at a point of the control; the window's coordinates are added when
    // it is read.
    struct Spot {
        QPoint at; // control pixels
        QColor colour;
    };
    // Rows name just the fields that differ from these defaults. Designated initialisers must
    // follow the order of declaration, so a new field has to be placed with the existing rows in
    // mind.
    struct Case {
        const char* name;
        QSize picture;
        int method = PngImage::ScaleActualSize;
        bool cache = false, rotate = false;
        QPoint offset{};
        std::optional<QPoint> shadow{}; // the shadow's offset when it is on
        std::vector<Spot> spots{};
    };
    // The control is 100 × 100; a 50 × 50 picture at its own size lies in (25, 25)–(74, 74), a
    // 200 × 100 one fitted in (0, 25)–(99, 74). A shadow of depth 2 is 4 pixels larger each way
    // than what it shades, placed at its offset from it, and fully dark from 4 pixels in.
    const std::vector<Case> cases = {
        {.name = "shadow made at each paint",
         .picture = {50, 50},
         .shadow = QPoint(6, 6),
         .spots = {{{78, 78}, shadow},
                   {{50, 78}, shadow},
                   {{78, 50}, shadow},
                   {{50, 50}, red},
                   {{90, 90}, parent}}},
        {.name = "cached shadow of a fitted picture",
         .picture = {200, 100},
         .method = PngImage::ScaleFit,
         .shadow = QPoint(6, 6),
         .spots = {{{50, 78}, shadow}, {{50, 50}, red}, {{50, 90}, parent}}},
        {.name = "cached shadow made from the render cache",
         .picture = {200, 100},
         .method = PngImage::ScaleFit,
         .cache = true,
         .shadow = QPoint(6, 6),
         .spots = {{{50, 78}, shadow}, {{50, 50}, red}, {{50, 90}, parent}}},
        {.name = "picture at its own size moved right",
         .picture = {50, 50},
         .offset = {10, 0},
         .spots = {{{80, 50}, red}, {{84, 50}, red}, {{85, 50}, parent}, {{30, 50}, parent}}},
        {.name = "picture moved right from the render cache",
         .picture = {50, 50},
         .cache = true,
         .offset = {10, 0},
         .spots = {{{80, 50}, red}, {{84, 50}, red}, {{85, 50}, parent}, {{30, 50}, parent}}},
        {.name = "fitted picture moved down",
         .picture = {200, 100},
         .method = PngImage::ScaleFit,
         .offset = {0, 20},
         .spots = {{{50, 85}, red}, {{50, 94}, red}, {{50, 95}, parent}, {{50, 40}, parent}}},
        {.name = "turnable picture moved right", // its box: the 71-pixel square at (14, 14)
         .picture = {50, 50},
         .rotate = true,
         .offset = {20, 0},
         .spots = {{{90, 50}, red}, {{40, 50}, parent}}},
        {.name = "picture and shadow moved past the control's edges",
         .picture = {50, 50},
         .offset = {40, 0},
         .shadow = QPoint(6, 30),
         .spots = {{{95, 50}, red}, {{60, 90}, shadow}, {{60, 99}, shadow}, {{50, 50}, parent}}},
        {.name = "offsets at the ends of their range",
         .picture = {50, 50},
         .offset = {INT32_MAX, INT32_MIN},
         .shadow = QPoint(INT32_MIN, INT32_MAX),
         .spots = {{{50, 50}, parent}, {{78, 78}, parent}}},
    };
    pctest::withAndWithoutGdiplus([&] {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            pctest::Host host(parent);
            // The control is set 50 pixels into the window so that the parent is visible around it
            // and anything drawn beyond the control's edges can be found.
            const QRect place(50, 50, 100, 100);
            PngImage* c = host.control(place.x(), place.y(), place.width(), place.height());
            c->setAutoSize(false);
            c->setScaleMethod(k.method);
            c->setRotateEnabled(k.rotate);
            ASSERT_TRUE(
                c->LoadImage_FromStdPicture(pctest::opaque(k.picture.width(), k.picture.height(), red, red)));
            if (k.cache) {
                c->setAutoRedraw(true);
                // No row uses ScaleStretch, so both assignments are real changes. The second
                // leaves the cache rendered for the method under test.
                c->setScaleMethod(PngImage::ScaleStretch); // a relayout renders the cache
                c->setScaleMethod(k.method);
                ASSERT_NE(c->renderCache(), nullptr);
            }
            // This call also sets the shadow's offsets to 0, so it has to come before
            // OffsetShadow; the other way round it would wipe out the offset of the row.
            std::int32_t x = k.offset.x(), y = k.offset.y(), sx = 0, sy = 0;
            c->OffsetImage(true, x, y, sx, sy);
            if (k.shadow) {
                // Full opacity replaces the starting 50, so that the shadow's colour is not mixed
                // with the parent's and can be compared with the fixed grey.
                c->setShadowOpacity(100);
                c->OffsetShadow(k.shadow->x(), k.shadow->y());
                c->setShadowEnabled(true);
            }
            host.window->show();
            const QImage shot = host.window->grab().toImage();
            // Moved right by 10, the picture covers columns 35 to 84, so 84 is red and 85 is
            // parent. The shadow's offset counts from the unmoved picture: in the row with offsets
            // (40, 0) and (6, 30), the point (60, 90) is shadow, though the moved picture starts
            // only at column 65.
            for (const Spot& s : k.spots) {
                const QColor got = shot.pixelColor(s.at + place.topLeft());
                EXPECT_NEAR(got.red(), s.colour.red(), 2) << s.at.x() << "," << s.at.y();
                EXPECT_NEAR(got.green(), s.colour.green(), 2) << s.at.x() << "," << s.at.y();
                EXPECT_NEAR(got.blue(), s.colour.blue(), 2) << s.at.x() << "," << s.at.y();
            }
            for (int py = 0; py < shot.height(); ++py)
                for (int px = 0; px < shot.width(); ++px)
                    if (!place.contains(px, py)) {
                        ASSERT_EQ(shot.pixelColor(px, py), parent)
                            << "beside the control at " << px << "," << py;
                    }
            // A paint of a part that misses the picture's box draws nothing, not even the shadow.
            const QRect box(c->layoutRect().topLeft(),
                            k.rotate ? QSize(c->diagonal(), c->diagonal()) : c->layoutRect().size());
            // The box stays where the layout put it, whatever the offset. A spot such as (80, 50)
            // is therefore red in the full grab above and yet empty when painted alone, because
            // column 80 lies beyond the box's last column, 74.
            for (const Spot& s : k.spots)
                if (!box.contains(s.at)) {
                    QImage part(c->size(), QImage::Format_ARGB32_Premultiplied);
                    part.fill(Qt::transparent);
                    c->render(&part, s.at, QRegion(QRect(s.at, QSize(1, 1))), QWidget::DrawChildren);
                    EXPECT_EQ(part.pixel(s.at), 0u) << "part at " << s.at.x() << "," << s.at.y();
                }
        }
    });
}

TEST(PngImageDrawing, OffsetImageTakesTheShadowOffsetsOnlyWhenGiven) {
    pctest::Host host;
    PngImage* c = host.control(0, 0, 60, 60);
    ASSERT_TRUE(c->LoadImage_FromStdPicture(pctest::opaque(20, 20)));
    QSignalSpy spy(c, &PngImage::PropertyChanged);
    // Passing false turns OffsetImage into a read: the four arguments are filled with the stored
    // offsets. Starting at -1 shows that each one was written.
    const auto offsets = [&] {
        std::int32_t x = -1, y = -1, sx = -1, sy = -1;
        c->OffsetImage(false, x, y, sx, sy);
        return std::vector<std::int32_t>{x, y, sx, sy};
    };
    std::int32_t x = 3, y = 4;
    c->OffsetImage(true, x, y);
    // The shadow's offsets start at (2, 2), and the call with two values leaves them alone. With a
    // third value just the horizontal one changes, as the next check shows with 7 and 2.
    EXPECT_EQ(offsets(), (std::vector<std::int32_t>{3, 4, 2, 2})); // the shadow's stay as they were
    std::int32_t sx = 7;
    x = 5;
    c->OffsetImage(true, x, y, sx);
    EXPECT_EQ(offsets(), (std::vector<std::int32_t>{5, 4, 7, 2}));
    x = y = sx = -1;
    c->OffsetImage(false, x, y);
    EXPECT_EQ(QPoint(x, y), QPoint(5, 4));
    c->OffsetImage(false, x, y, sx);
    EXPECT_EQ(sx, 7);
    // Offsets are not reported as properties, neither when written nor when read.
    EXPECT_EQ(spy.count(), 0);
}

TEST(PngImageDrawing, ShadowIsCachedOnlyBeyond128Pixels) {
    // The height is 100 both times, so the width alone decides. The window is never shown, so the
    // cached shadow must exist as soon as the shadow is enabled, without waiting for a paint.
    for (const auto& [w, cached] : std::vector<std::pair<int, bool>>{{100, false}, {129, true}}) {
        pctest::Host host;
        PngImage* c = host.control(0, 0, 200, 200);
        c->setAutoSize(false);
        c->setScaleMethod(PngImage::ScaleActualSize);
        ASSERT_TRUE(c->LoadImage_FromStdPicture(pctest::opaque(w, 100)));
        c->setShadowEnabled(true);
        EXPECT_EQ(c->shadowImage() != nullptr, cached) << w;
    }
}

TEST(PngImageMask, MaskSourcesInversionAndMirror) {
    pctest::Host host;
    PngImage* c = host.control(0, 0, 4, 3);
    c->setAutoSize(false);
    // A grey picture with a red top left pixel; the green one set next gives the opposite corner
    // its own colour, so the result tells which corner supplied the mask colour.
    QImage img = pctest::opaque(4, 3, QColor(100, 100, 100), QColor(255, 0, 0));
    img.setPixelColor(3, 2, QColor(0, 255, 0)); // bottom-right
    ASSERT_TRUE(c->LoadImage_FromStdPicture(img));
    image::c32bppDIB& dib = c->SourceDIB();
    // GetPixel returns the colour and writes the alpha to its third argument. In the returned
    // number red is the low byte, so red reads as 0x0000FF and blue would be 0xFF0000.
    const auto alphaAt = [&](int x, int y) {
        std::int32_t a = 0;
        dib.GetPixel(x, y, a, true);
        return a;
    };
    c->setMaskUsed(2); // top-left: the red pixel goes
    EXPECT_TRUE(c->maskActive());
    EXPECT_EQ(alphaAt(0, 0), 0);
    EXPECT_EQ(alphaAt(3, 2), 255);
    // Changing the source has to undo the previous mask first; otherwise the red pixel would stay
    // transparent along with the green one.
    c->setMaskUsed(5); // the red pixel comes back, the green one goes
    EXPECT_EQ(alphaAt(0, 0), 255);
    EXPECT_EQ(alphaAt(3, 2), 0);
    std::int32_t a = 0;
    EXPECT_EQ(dib.GetPixel(0, 0, a, true), 0x0000FF);

    // Inversion keeps the same pixels transparent.
    c->setInversedImage(true);
    EXPECT_EQ(alphaAt(3, 2), 0);
    EXPECT_EQ(dib.GetPixel(0, 0, a, true), 0xFFFF00); // red inverted
    // Removing the mask while the picture is inverted restores the alpha, and the check after it
    // shows that undoing the inversion brings back the exact green.
    c->setMaskUsed(0);
    EXPECT_FALSE(c->maskActive());
    EXPECT_EQ(alphaAt(3, 2), 255);
    c->setInversedImage(false);
    EXPECT_EQ(dib.GetPixel(3, 2, a, true), 0x00FF00);

    // Mirror 3 then 1: flipped left to right only.
    c->setMirror(3);
    // A setting replaces the one before it. Were the flips added up, 3 and then 1 would leave a
    // top to bottom flip, with red at (0, 2); replaced, red is at (3, 0) and green at (0, 2).
    c->setMirror(1);
    EXPECT_EQ(dib.GetPixel(3, 0, a, true), 0x0000FF);
    EXPECT_EQ(dib.GetPixel(0, 2, a, true), 0x00FF00);
}

TEST(PngImageMask, NothingWithoutAPictureOrWithItsOwnAlpha) {
    pctest::Host host;
    PngImage* empty = host.control(0, 0, 10, 10);
    QSignalSpy spy(empty, &PngImage::PropertyChanged);
    for (int s = 2; s <= 5; ++s)
        empty->setMaskUsed(s);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(empty->maskActive());

    PngImage* alpha = host.control(20, 0, 10, 10);
    ASSERT_TRUE(alpha->LoadImage_FromArray(pctest::pngBytes(pctest::framed(10, 10, 2))));
    // A picture with its own transparency refuses a mask, and the refused value is not stored:
    // MaskUsed stays 0.
    alpha->setMaskUsed(1);
    EXPECT_FALSE(alpha->maskActive());
    EXPECT_EQ(alpha->MaskUsed(), 0);
}

TEST(PngImageBytes, GetAndSetImageBytes) {
    pctest::Host host;
    PngImage* c = host.control(0, 0, 10, 10);
    // Recognisable contents go in first, so the checks show that a failed read leaves both the
    // buffer and the scan width untouched.
    std::vector<std::uint8_t> bytes{1, 2, 3};
    std::int64_t scan = -7;
    EXPECT_FALSE(c->GetImageBytes(bytes, scan));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(scan, -7);
    // 400 bytes would be right for 10 × 10 pixels of 4 bytes, the size of the control, but without
    // a picture there is nothing to write them to.
    EXPECT_FALSE(c->SetImageBytes(std::vector<std::uint8_t>(400, 255)));

    ASSERT_TRUE(c->LoadImage_FromStdPicture(pctest::opaque(5, 4)));
    ASSERT_TRUE(c->GetImageBytes(bytes, scan));
    // Rows are packed 32-bit pixels: 5 × 4 = 20 bytes a row, and 4 rows make 80. A buffer one byte
    // short is refused below.
    EXPECT_EQ(scan, 20);
    EXPECT_EQ(bytes.size(), 80u);
    EXPECT_FALSE(c->SetImageBytes(std::vector<std::uint8_t>(79, 255)));
    std::vector<std::uint8_t> white(80, 255);
    EXPECT_TRUE(c->SetImageBytes(white));
    std::int32_t a = 0;
    EXPECT_EQ(c->SourceDIB().GetPixel(0, 0, a, true), 0xFFFFFF);

    // File format: the kept bytes with KeepOriginalFormat, else encoded ones.
    const auto png = pctest::pngBytes(pctest::framed(8, 8, 1));
    c->setKeepOriginalFormat(true);
    ASSERT_TRUE(c->LoadImage_FromArray(png));
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(c->GetImageBytes(file, scan, false, true, false, false, true));
    EXPECT_EQ(file, png);
}

TEST(PngImageLoading, FileDefaultsComeFromTheControlsSize) {
    QTemporaryDir dir;
    const QString path = dir.path() + u"/p.png"_s;
    ASSERT_TRUE(pctest::framed(12, 12, 2).save(path));
    pctest::Host host;
    // 129 × 97 is unlike the 12 × 12 picture, so the width and height found in the request
    // afterwards can have come only from the control.
    PngImage* c = host.control(0, 0, 129, 97);
    c->setAutoSize(false);
    picturecontrol::IconRequest icon;
    EXPECT_TRUE(c->LoadImage_FromFile(path, icon));
    EXPECT_EQ(icon.width, 129);
    EXPECT_EQ(icon.height, 97);
    EXPECT_EQ(icon.bitDepth, 32);

    // A bitmap handle, its BMP bytes kept with KeepOriginalFormat.
    auto handle = image::PixelSurface::create(6, 4, 32);
    ASSERT_TRUE(handle);
    std::fill(handle->bits(), handle->bits() + handle->byteCount(), std::uint8_t(200));
    c->setKeepOriginalFormat(true);
    ASSERT_TRUE(c->LoadImage_FromHandle(handle));
    EXPECT_EQ(c->SourceDIB().Width(), 6);
    std::vector<std::uint8_t> kept;
    ASSERT_TRUE(c->GetOriginalBytes(kept));
    // A BMP file begins with the letters BM, so the first byte shows that the bitmap was kept as a
    // file and not as bare pixels.
    EXPECT_EQ(kept[0], 'B');
    EXPECT_TRUE(c->LoadImage_FromOrignalBytes());
    EXPECT_EQ(c->SourceDIB().Width(), 6);
    EXPECT_FALSE(c->LoadImage_FromResource(QString(), std::int32_t{0}, u"no such resource"_s));
    // Loads the 12-pixel file again over the 6-pixel bitmap, so the width checked after the failed
    // loads identifies which picture survived.
    ASSERT_TRUE(c->LoadImage_FromFile(path, icon));

    // A file that cannot be opened, or is too short, keeps the shown picture.
    EXPECT_FALSE(c->LoadImage_FromFile(dir.path() + u"/missing.png"_s));
    EXPECT_FALSE(c->LoadImage_FromFile(QString()));
    EXPECT_TRUE(c->SourceDIB().hasImage());
    EXPECT_EQ(c->SourceDIB().Width(), 12);
}

// What the window shows, not a fresh paint: a grab of the screen.
QImage onScreen(QWidget* window) {
    // Running the event loop for a moment lets pending paints reach the screen before it is
    // grabbed. The conversion to RGB32 drops alpha, so pixels compare equal to opaque colours.
    QTest::qWait(20);
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// A file that opens but cannot be decoded is treated differently from a missing one: it drops the
// old picture, and the control must be repainted so that the parent shows through.
TEST(PngImageLoading, AFailedLoadLeavesNothingOfTheOldPictureOnScreen) {
    QTemporaryDir dir;
    const QString good = dir.path() + u"/good.png"_s;
    ASSERT_TRUE(pctest::opaque(40, 40, QColor(250, 0, 0)).save(good));
    // Green is used for the damaged file so that its remains, the old red picture and the blue
    // parent can be told apart on screen.
    const auto bytes = pctest::pngBytes(pctest::opaque(40, 40, QColor(0, 250, 0)));
    const QString broken = dir.path() + u"/broken.png"_s;
    {
        // The enclosing block closes the file, which flushes it to disk before the control reads
        // it.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size() / 2));
    }
    for (bool autoRedraw : {false, true}) {
        SCOPED_TRACE(autoRedraw ? "with the render cache" : "without it");
        pctest::Host host;
        PngImage* c = host.control(10, 10, 40, 40);
        c->setAutoSize(false);
        c->setAutoRedraw(autoRedraw);
        host.window->show();
        // The grabs read the real screen, so the window has to be exposed there before the first
        // one.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.window.get()));
        ASSERT_TRUE(c->LoadImage_FromFile(good));
        // Window pixel (30, 30) is (20, 20) within the control, the middle of the 40 × 40 picture.
        EXPECT_EQ(onScreen(host.window.get()).pixelColor(30, 30), QColor(250, 0, 0));
        EXPECT_FALSE(c->LoadImage_FromFile(broken));
        EXPECT_FALSE(c->SourceDIB().hasImage());
        EXPECT_EQ(onScreen(host.window.get()).pixelColor(30, 30), QColor(10, 20, 230));
    }
}

} // namespace
