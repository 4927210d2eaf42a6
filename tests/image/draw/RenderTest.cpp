/*
 * Draws small known pictures through Render, RenderDropShadow_JIT and CopyImageTo, then checks the
 * resulting pixels, the reported route and the state left behind. A typical test fills an image,
 * picks its engines with useEngine, draws onto a Canvas or into a host image, and compares the
 * result with fixed values, a plainer call or another route's bytes. The TEST_P tests ask
 * gdiplus() which outcome to expect, because the GDI+ engines fall back when GDI+ is absent. The
 * last route belongs to the class and not to one image, so it has to be read right after the
 * drawing it describes. The vector and thread settings near the end are shared as well and are put
 * back after use.
 */
#include "../GdiplusSwitch.h"
#include "../ImageFixtures.h"
#include "../WideVectors.h"
#include "RenderFixtures.h"

#include "image/core/cGDIPlus.h"
#include "image/pixels/PixelMemoryLimit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace image;
using namespace imagetest;
using Route = c32bppDIB::RenderRoute;

namespace {

// One Render call with the arguments that vary between the cases.
struct Call {
    // Zero sizes stand for the natural size, so an empty Call draws the whole image at the origin
    // in full strength. The cases name fields with designated initialisers, which C++ accepts only
    // in declaration order, so moving a field here can break the tables below.
    std::int32_t destX = 0, destY = 0, destWidth = 0, destHeight = 0;
    std::int32_t srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
    std::int32_t opacity = 100;
    // The neutral value is -1 because 0 already asks for grey: with grey 0 a pure red pixel comes
    // out as 76, 76, 76.
    std::int32_t grey = -1;
    float light = 0;
    float angle = 0;
    bool centre = false;
};

// The drawing goes to dc, or into host's pixels when dc is null and a host is given. The two
// arguments after the opacity are fixed at true, so a test that needs them otherwise has to call
// Render itself, as the one for the resizing routes does.
bool render(c32bppDIB& d, DrawContext* dc, const Call& c, c32bppDIB* host = nullptr) {
    return d.Render(dc, c.destX, c.destY, c.destWidth, c.destHeight, c.srcX, c.srcY, c.srcWidth, c.srcHeight,
                    c.opacity, true, true, host, c.grey, c.light, c.angle, c.centre);
}

// Every test of a drawing that GDI+ can make runs with GDI+ present and absent.
class RenderOnOff : public GdiplusOnOff {};
JGB_GDIPLUS_ON_OFF(RenderOnOff);

} // namespace

// The routes a drawing takes, from the arguments and the image's engines; without GDI+ present its
// engines fall back to the blending transfer and the own routes.
TEST_P(RenderOnOff, RouteTable) {
    // The expected return value is the same with and without GDI+; just the route may differ,
    // hence two route columns and one result.
    struct Case {
        const char* what;
        Engine engine;
        bool highQuality;
        Call call;
        bool result;
        Route route, routeWithoutGdiplus;
    };
    // The numbers are chosen against the 8 × 6 picture drawn below: srcX 8 and srcY 6 are the
    // first column and row outside it, and destWidth -8 mirrors without scaling. Route::None comes
    // with both results: opacity 0 or less succeeds with nothing to draw, while a source wholly
    // outside the image fails. A turn reports Rotated even on the GDI+ engine.
    const Case cases[] = {
        {"plain", Engine::AlphaBlend, true, {}, true, Route::AlphaBlend, Route::AlphaBlend},
        {"plain without the blending", Engine::Own, true, {}, true, Route::Own, Route::Own},
        {"opacity 0", Engine::AlphaBlend, false, {.opacity = 0}, true, Route::None, Route::None},
        {"opacity -5", Engine::GDIplus, false, {.opacity = -5}, true, Route::None, Route::None},
        {"angle 360", Engine::AlphaBlend, false, {.angle = 360}, true, Route::AlphaBlend, Route::AlphaBlend},
        {"angle -720",
         Engine::AlphaBlend,
         false,
         {.angle = -720},
         true,
         Route::AlphaBlend,
         Route::AlphaBlend},
        {"angle 0.5", Engine::AlphaBlend, false, {.angle = 0.5f}, true, Route::Rotated, Route::Rotated},
        {"angle 90", Engine::GDIplus, false, {.angle = 90}, true, Route::Rotated, Route::Rotated},
        {"lightness 150 counts as 0",
         Engine::AlphaBlend,
         false,
         {.light = 150},
         true,
         Route::AlphaBlend,
         Route::AlphaBlend},
        {"lightness 100", Engine::AlphaBlend, false, {.light = 100}, true, Route::Own, Route::Own},
        {"lightness -100", Engine::AlphaBlend, false, {.light = -100}, true, Route::Own, Route::Own},
        {"grey", Engine::AlphaBlend, false, {.grey = 0}, true, Route::Own, Route::Own},
        {"mirrored by the source width",
         Engine::AlphaBlend,
         false,
         {.srcWidth = -8},
         true,
         Route::Own,
         Route::Own},
        {"mirrored by the destination height",
         Engine::AlphaBlend,
         false,
         {.destHeight = -6},
         true,
         Route::Own,
         Route::Own},
        {"scaled, nearest",
         Engine::AlphaBlend,
         false,
         {.destWidth = 20},
         true,
         Route::AlphaBlend,
         Route::AlphaBlend},
        {"scaled, smooth", Engine::AlphaBlend, true, {.destWidth = 20}, true, Route::Own, Route::Own},
        // The cut at the image's edge comes before the scaling test: 8 − 3 columns drawn at 5.
        {"cut source, same size",
         Engine::AlphaBlend,
         true,
         {.destWidth = 5, .srcX = 3, .srcWidth = 100},
         true,
         Route::AlphaBlend,
         Route::AlphaBlend},
        {"source outside the image", Engine::AlphaBlend, false, {.srcX = 8}, false, Route::None, Route::None},
        {"source below the image", Engine::GDIplus, false, {.srcY = 6}, false, Route::None, Route::None},
        // GDI+ with a lent token draws everything; without one the blending keeps plain drawing.
        {"GDI+ with a token, plain", Engine::GDIplus, false, {}, true, Route::GDIplus, Route::AlphaBlend},
        {"GDI+ with a token, scaled",
         Engine::GDIplus,
         false,
         {.destWidth = 3},
         true,
         Route::GDIplus,
         Route::AlphaBlend},
        {"GDI+ without a token, plain",
         Engine::GDIplusNoToken,
         true,
         {},
         true,
         Route::AlphaBlend,
         Route::AlphaBlend},
        {"GDI+ without a token, scaled nearest",
         Engine::GDIplusNoToken,
         false,
         {.destHeight = 30},
         true,
         Route::AlphaBlend,
         Route::AlphaBlend},
        {"GDI+ without a token, scaled smooth",
         Engine::GDIplusNoToken,
         true,
         {.destHeight = 30},
         true,
         Route::GDIplus,
         Route::Own},
        {"GDI+ without a token, mirrored",
         Engine::GDIplusNoToken,
         false,
         {.destWidth = -8},
         true,
         Route::GDIplus,
         Route::Own},
        {"GDI+ without a token, grey",
         Engine::GDIplusNoToken,
         false,
         {.grey = 3},
         true,
         Route::GDIplus,
         Route::Own},
        {"GDI+ without a token, lightness",
         Engine::GDIplusNoToken,
         false,
         {.light = -40},
         true,
         Route::GDIplus,
         Route::Own},
    };
    // A new image and canvas for each case keep the engine flags and interpolation of one row from
    // reaching the next.
    for (const Case& c : cases) {
        c32bppDIB d;
        fillAll(d, 8, 6, {10, 20, 30, 255});
        useEngine(d, c.engine);
        d.setHighQualityInterpolation(c.highQuality);
        Canvas canvas(40, 40, 32);
        EXPECT_EQ(render(d, canvas.dc(), c.call), c.result) << c.what;
        // Read before any other drawing, since the next Render on any image replaces the value.
        EXPECT_EQ(c32bppDIB::lastRenderRoute(), gdiplus() ? c.route : c.routeWithoutGdiplus) << c.what;
    }
}

// An image without pixels fails even at opacity 0, although the same opacity succeeds on a real
// picture in RouteTable. So the test for a picture has to come before the early exit for opacity.
TEST(Render, NothingToDrawWithOrOn) {
    c32bppDIB none;
    Canvas canvas(4, 4, 32);
    EXPECT_FALSE(render(none, canvas.dc(), {.opacity = 0}));
    EXPECT_FALSE(render(none, canvas.dc(), {}));
    c32bppDIB d;
    fillAll(d, 2, 2, {1, 2, 3, 255});
    // With a picture but neither a context nor a host there is no target, and the call must return
    // false rather than touch a null pointer.
    EXPECT_FALSE(render(d, nullptr, {}));
    // A host that was never initialised has no pixels to draw into and counts as no target.
    c32bppDIB emptyHost;
    EXPECT_FALSE(render(d, nullptr, {}, &emptyHost));
}

// Arguments that must draw the same picture as a plainer form of the same call.
TEST_P(RenderOnOff, NormalisedArgumentsDrawAlike) {
    struct Case {
        const char* what;
        Call call, same;
    };
    // Opacities above 100 wrap by hundreds, with an exact multiple read as 100: 250 gives 50,
    // while 300 gives 100 and not 0. Centring takes half the absolute size, rounded down: width -7
    // at 20 starts at 20 - 3 = 17, and the natural height 9 at 20 starts at 20 - 4 = 16.
    const Case cases[] = {
        {"opacity 250 is 50", {.opacity = 250}, {.opacity = 50}},
        {"opacity 300 is 100", {.opacity = 300}, {.opacity = 100}},
        {"opacity 150 is 50", {.opacity = 150}, {.opacity = 50}},
        {"natural size", {}, {.destWidth = 12, .destHeight = 9}},
        {"negative source corner counts as 0", {.srcX = -4, .srcY = -2}, {}},
        {"source width -12 mirrors", {.destWidth = 12, .srcWidth = -12}, {.destWidth = -12}},
        {"lightness 150 is 0", {.light = 150}, {}},
        {"centred without a turn",
         {.destX = 20, .destY = 20, .destWidth = -7, .centre = true},
         {.destX = 17, .destY = 16, .destWidth = -7}},
        {"a turn of 45.4 is a turn of 45", {.destX = 3, .angle = 45.4f}, {.destX = 3, .angle = 45.0f}},
    };
    for (Engine engine : {Engine::AlphaBlend, Engine::Own, Engine::GDIplus}) {
        for (const Case& c : cases) {
            // GDI+ turns by the angle as given; only the own turn rounds it.
            if (engine == Engine::GDIplus && gdiplus() && c.call.angle != 0)
                continue;
            c32bppDIB d;
            // Varied colours and alphas make a wrong offset, a missed mirroring or a different
            // opacity visible; a plain fill would hide the first two.
            randomPicture(d, 12, 9, 7);
            useEngine(d, engine);
            // Both canvases start with the same checker, so comparing the whole surfaces also
            // catches a pixel written outside the drawing.
            Canvas a(40, 40, 32), b(40, 40, 32);
            a.pattern();
            b.pattern();
            ASSERT_TRUE(render(d, a.dc(), c.call)) << c.what;
            ASSERT_TRUE(render(d, b.dc(), c.same)) << c.what;
            // Exact equality is fair even for GDI+, because both drawings come from the same
            // engine and differ just in how the arguments were written.
            EXPECT_EQ(a.bytes(), b.bytes()) << c.what << " " << engineName(engine);
        }
    }
}

// destX 100 with destWidth -51 centred draws from x 75: the mirrored picture's first column there.
TEST_P(RenderOnOff, CentredMirroredDrawingStartsAtTheHalf) {
    c32bppDIB d;
    // Each column carries its own colour, so a single pixel tells both where the drawing starts
    // and whether it is mirrored: column 50 must show first, at 75, and column 0 last, at 75 + 50
    // = 125.
    columnsPicture(d, 51, 1);
    d.setHighQualityInterpolation(false);
    for (Engine engine : {Engine::AlphaBlend, Engine::Own, Engine::GDIplus}) {
        useEngine(d, engine);
        Canvas canvas(200, 1, 32);
        ASSERT_TRUE(render(d, canvas.dc(), {.destX = 100, .destWidth = -51, .centre = true}));
        // The neighbours at 74 and 126 must still hold the zeros of the new surface, which catches
        // a start that is off by one in either direction. Inside the drawing colourOf drops the
        // alpha, since not every route writes it on a context.
        EXPECT_EQ(canvas.at(74, 0), (Bgra{0, 0, 0, 0}));
        EXPECT_EQ(colourOf(canvas.at(75, 0)), colourOf(columnMark(50)));
        EXPECT_EQ(colourOf(canvas.at(125, 0)), colourOf(columnMark(0)));
        EXPECT_EQ(canvas.at(126, 0), (Bgra{0, 0, 0, 0}));
    }
}

// The integer results of the blending, the same on the blending transfer and the own route.
TEST_P(RenderOnOff, BlendingValuesOnEveryRoute) {
    struct Case {
        const char* what;
        Bgra src, dst;
        std::int32_t opacity;
        Bgra expected; // colour bytes; alpha only on a host
    };
    // The source is already multiplied by its alpha. Opacity scales it first: 255 at 50 % is
    // 127.5, cut to 127, and over black the alpha becomes 127 + 255 × (255 - 127) / 255 = 255.
    // Half white over white gives 128 + 255 × (255 - 128) / 255 = 255, so a sum that ran past 255
    // would show here.
    const Case cases[] = {
        {"transparent keeps", {0, 0, 0, 0}, {10, 20, 30, 40}, 100, {10, 20, 30, 40}},
        {"white over black", {255, 255, 255, 255}, {0, 0, 0, 255}, 100, {255, 255, 255, 255}},
        {"white at 50 %", {255, 255, 255, 255}, {0, 0, 0, 255}, 50, {127, 127, 127, 255}},
        {"half white over white", {128, 128, 128, 128}, {255, 255, 255, 255}, 100, {255, 255, 255, 255}},
        {"into a transparent host", {10, 60, 90, 100}, {0, 0, 0, 0}, 100, {10, 60, 90, 100}},
    };
    // GDI+ rounds its own way: within 1 of the integer rule.
    for (Engine engine : {Engine::AlphaBlend, Engine::Own, Engine::GDIplus}) {
        for (const Case& c : cases) {
            c32bppDIB src, host;
            fillAll(src, 1, 1, c.src);
            useEngine(src, engine);
            fillAll(host, 1, 1, c.dst);
            // The target is a host image and not a canvas, because a host's alpha is written by
            // each of these routes and can be compared too.
            ASSERT_TRUE(render(src, nullptr, {.opacity = c.opacity}, &host)) << c.what;
            const Bgra got = get(host, 0, 0);
            // The tolerance applies just while GDI+ really draws. When it is absent the same
            // engine setting falls back to the other routes, and these must meet the integer
            // results exactly.
            if (engine == Engine::GDIplus && gdiplus()) {
                for (int k = 0; k < 4; ++k)
                    EXPECT_LE(std::abs(got[k] - c.expected[k]), 1) << c.what << " byte " << k;
            } else {
                EXPECT_EQ(got, c.expected) << c.what << " " << engineName(engine);
            }
        }
    }
}

// Grey and lightness take the own route and give its values.
TEST(Render, GreyAndLightnessValues) {
    c32bppDIB red;
    // The bytes run blue, green, red, alpha, so this is opaque red. Grey 0 weighs red at about
    // 0.299: 255 × 0.299 is 76.2, cut to 76.
    fillAll(red, 1, 1, {0, 0, 255, 255});
    useEngine(red, Engine::AlphaBlend);
    Canvas canvas(1, 1, 32);
    ASSERT_TRUE(render(red, canvas.dc(), {.grey = 0}));
    // The alpha stays 0 although the source is opaque, since the own route leaves a context's
    // alpha byte alone.
    EXPECT_EQ(canvas.at(0, 0), (Bgra{76, 76, 76, 0}));
    // Lightness drawn from a rectangle inside the image: that rectangle, lightened.
    c32bppDIB d;
    columnsPicture(d, 6, 1);
    useEngine(d, Engine::AlphaBlend);
    Canvas lit(2, 1, 32);
    // The source rectangle starts at column 3, so a route that lightened the right pixels but read
    // them from column 0 would fail below.
    ASSERT_TRUE(render(d, lit.dc(), {.destWidth = 2, .srcX = 3, .srcWidth = 2, .light = 10}));
    // Lightness 10 adds a tenth of 255, cut to 25: column 3 gives 3 + 25 = 28 and column 4 gives
    // 29. Just blue is compared, because it is small here; green starts at 252 and would be capped
    // at 255.
    EXPECT_EQ(lit.at(0, 0)[0], columnMark(3)[0] + 25);
    EXPECT_EQ(lit.at(1, 0)[0], columnMark(4)[0] + 25);
}

// Every route draws the same plain picture: the blending transfer, the own route, and the rotated
// route turning by 0.4 degrees (0 once rounded) through its square.
TEST_P(RenderOnOff, EveryRouteDrawsThePlainPictureAlike) {
    // 60 × 80 has a diagonal of exactly 100, so the square lines up with the destination.
    c32bppDIB d;
    randomPicture(d, 60, 80, 3);
    d.setHighQualityInterpolation(false);
    struct Way {
        const char* what;
        Engine engine;
        float angle;
        Route route;
    };
    // The angle 0.4 is not zero, so the call enters the rotated route, but it rounds to no turn at
    // all. That makes the detour through the square comparable with a straight drawing. The first
    // row serves as the reference for the others.
    const Way ways[] = {
        {"blending", Engine::AlphaBlend, 0, Route::AlphaBlend},
        {"own", Engine::Own, 0, Route::Own},
        {"rotated, blending", Engine::AlphaBlend, 0.4f, Route::Rotated},
        {"rotated, own", Engine::Own, 0.4f, Route::Rotated},
        {"GDI+", Engine::GDIplus, 0, Route::GDIplus},
    };
    // The GDI+ row is the one row whose route depends on GDI+ being present; as a plain drawing it
    // then goes to the blending transfer.
    auto routeOf = [&](const Way& way) {
        return way.route == Route::GDIplus && !gdiplus() ? Route::AlphaBlend : way.route;
    };
    // The reference is taken anew for each depth, since 24 and 32 bits lay out their bytes
    // differently and the runs would not even have the same length.
    for (int bits : {32, 24}) {
        std::vector<std::uint8_t> first;
        for (const Way& way : ways) {
            useEngine(d, way.engine);
            Canvas canvas(120, 120, bits);
            canvas.pattern();
            // Opacity 77 on pixels of mixed alpha exercises the rounding of both factors together,
            // which is where the routes could drift apart. One step per byte is the drift allowed.
            ASSERT_TRUE(render(d, canvas.dc(), {.destX = 10, .destY = 20, .opacity = 77, .angle = way.angle}))
                << way.what;
            EXPECT_EQ(c32bppDIB::lastRenderRoute(), routeOf(way)) << way.what;
            if (first.empty())
                first = canvas.bytes();
            else
                EXPECT_LE(largestColourDifference(first, canvas.bytes(), bits), 1) << way.what << " " << bits;
        }
    }
    // Into a host image, alpha included.
    std::vector<std::uint8_t> first;
    for (const Way& way : ways) {
        useEngine(d, way.engine);
        c32bppDIB host;
        // The host begins with a picture of mixed alpha instead of zeros, so the blending of the
        // destination's alpha is compared as well, now through largestDifference, which skips no
        // byte.
        randomPicture(host, 120, 120, 11);
        ASSERT_TRUE(render(d, nullptr, {.destX = 10, .destY = 20, .opacity = 77, .angle = way.angle}, &host))
            << way.what;
        std::vector<std::uint8_t> bytes(host.BitsPointer(), host.BitsPointer() + host.pixelByteCount());
        if (first.empty())
            first = bytes;
        else
            EXPECT_LE(largestDifference(first, bytes), 1) << way.what;
    }
}

// A host image and no context: the drawing lands in the host's pixels on every route.
TEST_P(RenderOnOff, HostImageOnEveryRoute) {
    struct Case {
        const char* what;
        Engine engine;
        Call call;
        Route route;
    };
    // The 4 × 3 picture at (2, 1) covers columns 2 to 5 and rows 1 to 3. Scaled to 8 × 6 it still
    // begins at (2, 1), mirrored or not, and a quarter turn about its centre (4, 2.5) still covers
    // the probe at (3, 2). The pixel (0, 0) stays outside in every row of the table.
    const Case cases[] = {
        {"blending", Engine::AlphaBlend, {.destX = 2, .destY = 1}, Route::AlphaBlend},
        {"own", Engine::Own, {.destX = 2, .destY = 1}, Route::Own},
        {"own, scaled and mirrored",
         Engine::Own,
         {.destX = 2, .destY = 1, .destWidth = -8, .destHeight = 6},
         Route::Own},
        {"rotated", Engine::Own, {.destX = 2, .destY = 1, .angle = 90}, Route::Rotated},
        {"GDI+", Engine::GDIplus, {.destX = 2, .destY = 1}, Route::GDIplus},
        {"GDI+, scaled and mirrored",
         Engine::GDIplus,
         {.destX = 2, .destY = 1, .destWidth = -8, .destHeight = 6},
         Route::GDIplus},
        {"GDI+, rotated", Engine::GDIplus, {.destX = 2, .destY = 1, .angle = 90}, Route::Rotated},
    };
    for (const Case& c : cases) {
        c32bppDIB d;
        fillAll(d, 4, 3, {0, 0, 200, 255});
        useEngine(d, c.engine);
        c32bppDIB host;
        host.InitializeDIB(12, 10);
        ASSERT_TRUE(render(d, nullptr, c.call, &host)) << c.what;
        // When GDI+ is absent the replacement depends on the drawing: the blending transfer does
        // not mirror, so a negative width goes to the own route.
        const bool mirrored = c.call.destWidth < 0;
        const Route fallback = mirrored ? Route::Own : Route::AlphaBlend;
        EXPECT_EQ(c32bppDIB::lastRenderRoute(), c.route == Route::GDIplus && !gdiplus() ? fallback : c.route)
            << c.what;
        EXPECT_EQ(get(host, 3, 2), (Bgra{0, 0, 200, 255})) << c.what;
        EXPECT_EQ(get(host, 0, 0), (Bgra{0, 0, 0, 0})) << c.what;
        // The host was never given a context, so one made for the drawing must be gone again,
        // along with the selection.
        EXPECT_FALSE(host.isSelectedInOwnDC()) << c.what;
        EXPECT_EQ(host.OwnDC(), nullptr) << c.what;
    }
}

// A host smaller than the drawing: only the pixels inside it change, on every route.
TEST_P(RenderOnOff, HostSmallerThanTheDrawing) {
    for (Engine engine : {Engine::AlphaBlend, Engine::Own, Engine::GDIplus}) {
        for (bool scaled : {false, true}) {
            c32bppDIB d;
            fillAll(d, 10, 10, {5, 6, 7, 255});
            useEngine(d, engine);
            c32bppDIB host;
            host.InitializeDIB(4, 3);
            // Width 0 keeps the natural 10, so the drawing spans columns 1 to 10 over a host of 4
            // × 3. Writing past column 3 or row 2 would run outside the host's pixels; the checks
            // look at the untouched corner and at the last pixel inside.
            ASSERT_TRUE(render(d, nullptr, {.destX = 1, .destY = 1, .destWidth = scaled ? 30 : 0}, &host));
            EXPECT_EQ(get(host, 0, 0), (Bgra{0, 0, 0, 0}));
            EXPECT_EQ(get(host, 3, 2), (Bgra{5, 6, 7, 255}));
        }
    }
}

// The image's own context, its selection, the destination's stretch mode and the host's selection
// are as they were after every route, a failing one included.
TEST_P(RenderOnOff, ContextStateAfterEveryRoute) {
    struct Case {
        const char* what;
        Engine engine;
        Call call;
        bool onHost;
        bool result;
        bool noSurface = false; // drawn onto a context without a surface
    };
    // The failing rows matter as much as the others: a route that returns early must undo the
    // selections and modes it changed before it gave up.
    const Case cases[] = {
        {"blending", Engine::AlphaBlend, {.destWidth = 30}, false, true},
        {"blending into a host", Engine::AlphaBlend, {}, true, true},
        {"own", Engine::Own, {.destWidth = -30}, false, true},
        {"own into a host", Engine::Own, {.grey = 2}, true, true},
        {"own, failing: scaled wholly left of the origin",
         Engine::Own,
         {.destX = -200, .destWidth = 30},
         false,
         false},
        {"rotated", Engine::Own, {.angle = 30}, false, true},
        {"rotated into a host", Engine::AlphaBlend, {.angle = 200}, true, true},
        {"failing: nothing of the source", Engine::AlphaBlend, {.srcX = 50}, false, false},
        {"blending, failing: no surface", Engine::AlphaBlend, {}, false, false, true},
        {"own, failing: no surface", Engine::Own, {.grey = 1}, false, false, true},
        {"rotated, failing: no surface", Engine::Own, {.angle = 10}, false, false, true},
        {"GDI+", Engine::GDIplus, {.destHeight = -20}, false, true},
        {"GDI+ into a host", Engine::GDIplus, {.light = 20}, true, true},
        {"GDI+ rotated", Engine::GDIplus, {.angle = 45}, false, true},
        {"GDI+, failing: no surface", Engine::GDIplus, {}, false, false, true},
    };
    // The states an image can be in before a drawing: no context of its own, a context that it
    // manages, and one that also has the picture selected. Selected builds on KeptContext, so the
    // setup below runs both steps for it.
    enum class Start { NoContext, KeptContext, Selected };
    for (const Case& c : cases) {
        for (Start start : {Start::NoContext, Start::KeptContext, Start::Selected}) {
            for (bool hostSelected : {false, true}) {
                c32bppDIB d;
                randomPicture(d, 10, 8, 5);
                useEngine(d, c.engine);
                d.setHighQualityInterpolation(true);
                if (start != Start::NoContext)
                    d.setManageOwnDC(true);
                if (start == Start::Selected)
                    d.LoadDIBinDC(true);
                // Comparing the pointer, and not just whether one exists, catches a route that
                // deletes the image's context and makes another.
                const DrawContext* ownBefore = d.OwnDC();
                const bool selectedBefore = d.isSelectedInOwnDC();

                Canvas canvas(40, 40, 32);
                // Set before the drawing so that a route which changes the stretch mode for its
                // own use is caught if it does not put the old one back.
                canvas.dc()->setStretchMode(StretchMode::DropPixels);
                c32bppDIB host;
                host.InitializeDIB(40, 40);
                // Stays null when the host is not selected, and the check after the drawing then
                // demands that the host has no context either.
                DrawContext* hostDC = nullptr;
                if (hostSelected)
                    hostDC = host.LoadDIBinDC(true);

                DrawContext noSurface;
                // Three targets are possible: the host without a context, a context with no
                // surface that must make the drawing fail, and the canvas.
                const bool result = c.onHost      ? render(d, nullptr, c.call, &host)
                                    : c.noSurface ? render(d, &noSurface, c.call)
                                                  : render(d, canvas.dc(), c.call);
                const std::string what = std::string(c.what) + " start " +
                                         std::to_string(static_cast<int>(start)) +
                                         (hostSelected ? " host selected" : "");
                EXPECT_EQ(result, c.result) << what;
                EXPECT_EQ(d.OwnDC(), ownBefore) << what;
                EXPECT_EQ(d.isSelectedInOwnDC(), selectedBefore) << what;
                EXPECT_EQ(canvas.dc()->stretchMode(), StretchMode::DropPixels) << what;
                EXPECT_EQ(host.isSelectedInOwnDC(), hostSelected) << what;
                EXPECT_EQ(host.OwnDC(), hostDC) << what;
                if (hostDC != nullptr) {
                    EXPECT_EQ(hostDC->stretchMode(), StretchMode::DropPixels) << what;
                    // The host's picture must still be the surface selected in its context; an
                    // equal context pointer alone would not show that something else had been left
                    // in it.
                    EXPECT_EQ(hostDC->surface(), host.Handle()) << what;
                }
            }
        }
    }
}

// Only the part of a drawing that meets its target is made: a drawing cut by a small target is
// the same as the matching part of the drawing on a large one.
TEST_P(RenderOnOff, SmallTargetShowsThePartOfTheLargeDrawing) {
    struct Case {
        const char* what;
        Engine engine;
        bool highQuality;
        Call call;
    };
    // The sizes are not multiples of the 8 × 7 picture: 29 / 8 is 3.625. A route that begins its
    // stepping at the target's edge instead of the drawing's edge would therefore pick other
    // source pixels and differ from the large drawing.
    const Case cases[] = {
        {"own nearest", Engine::Own, false, {.destX = -3, .destY = -2, .destWidth = 29, .destHeight = 23}},
        {"own smooth", Engine::Own, true, {.destX = -3, .destY = -2, .destWidth = 29, .destHeight = 23}},
        {"own smooth mirrored",
         Engine::Own,
         true,
         {.destX = 4, .destY = 3, .destWidth = -29, .destHeight = -23}},
        {"own smooth lightened",
         Engine::Own,
         true,
         {.destX = 5, .destY = -7, .destWidth = 31, .destHeight = 27, .light = 30}},
        {"blending nearest",
         Engine::AlphaBlend,
         false,
         {.destX = -3, .destY = 2, .destWidth = 29, .destHeight = 23}},
        {"rotated nearest",
         Engine::Own,
         false,
         {.destX = -3, .destY = -2, .destWidth = 29, .destHeight = 23, .angle = 33}},
        {"rotated smooth",
         Engine::Own,
         true,
         {.destX = 2, .destY = -4, .destWidth = 29, .destHeight = 23, .angle = -71}},
        {"GDI+ nearest",
         Engine::GDIplus,
         false,
         {.destX = -3, .destY = -2, .destWidth = -29, .destHeight = 23}},
        {"GDI+ rotated",
         Engine::GDIplus,
         false,
         {.destX = 2, .destY = -4, .destWidth = 29, .destHeight = 23, .angle = 33}},
    };
    for (const Case& c : cases) {
        c32bppDIB d;
        randomPicture(d, 8, 7, 9);
        useEngine(d, c.engine);
        d.setHighQualityInterpolation(c.highQuality);
        Canvas small(11, 9, 32), large(60, 60, 32);
        small.pattern();
        large.pattern();
        // The large canvas puts the small one's origin at (20, 20).
        Call shifted = c.call;
        // Moving by 20 both ways brings a start of -3 to 17, so what the small canvas cuts off on
        // the left and top is really drawn on the large one. The move must keep x + y even in
        // total, here 40, or the two checkers would no longer match behind the picture.
        shifted.destX += 20;
        shifted.destY += 20;
        ASSERT_TRUE(render(d, small.dc(), c.call)) << c.what;
        ASSERT_TRUE(render(d, large.dc(), shifted)) << c.what;
        for (std::int32_t y = 0; y < 9; ++y)
            for (std::int32_t x = 0; x < 11; ++x) {
                EXPECT_EQ(small.at(x, y), large.at(x + 20, y + 20)) << c.what << " at " << x << "," << y;
            }
    }
}

// A small picture drawn huge costs only what meets the target: no gigabyte buffer, no overflowing
// square side (a width above 46,340 squared overflows 32 bits).
TEST_P(RenderOnOff, HugeDrawingsOnASmallTarget) {
    struct Case {
        const char* what;
        Engine engine;
        bool highQuality;
        Call call;
    };
    const std::int32_t huge = 1'000'000;
    // Half the size is taken from 32 in the turned rows, which puts the drawing's centre on the
    // middle of the 64 × 64 canvas, so the canvas stays covered at any angle. At 46341 the square
    // of the side is 2,147,488,281, just above the 32-bit limit of 2,147,483,647. At INT32_MAX
    // even a sum of two such sizes overflows, so positions have to be worked out in a wider type.
    const Case cases[] = {
        {"own smooth",
         Engine::Own,
         true,
         {.destX = -huge / 2, .destY = -huge / 2, .destWidth = huge, .destHeight = huge}},
        {"own nearest",
         Engine::Own,
         false,
         {.destX = -5, .destY = -5, .destWidth = huge, .destHeight = huge}},
        {"rotated",
         Engine::Own,
         false,
         {.destX = 32 - huge / 2,
          .destY = 32 - huge / 2,
          .destWidth = huge,
          .destHeight = huge,
          .angle = 33}},
        {"rotated at 46341",
         Engine::AlphaBlend,
         true,
         {.destX = 32 - 23170, .destY = 32 - 23170, .destWidth = 46341, .destHeight = 46341, .angle = 10}},
        {"rotated, the largest size",
         Engine::Own,
         false,
         {.destX = 32 - INT32_MAX / 2,
          .destY = 32 - INT32_MAX / 2,
          .destWidth = INT32_MAX,
          .destHeight = INT32_MAX,
          .angle = 45}},
        {"GDI+ smooth",
         Engine::GDIplus,
         true,
         {.destX = -huge / 2, .destY = -huge / 2, .destWidth = huge, .destHeight = huge}},
        {"GDI+ rotated",
         Engine::GDIplus,
         false,
         {.destX = 32 - huge / 2,
          .destY = 32 - huge / 2,
          .destWidth = huge,
          .destHeight = huge,
          .angle = 33}},
    };
    for (const Case& c : cases) {
        c32bppDIB d;
        // One opaque colour is enough: wherever in the enlarged picture the canvas falls, a
        // covered pixel must show it, and an uncovered one would remain 0.
        fillAll(d, 4, 4, {40, 50, 60, 255});
        useEngine(d, c.engine);
        d.setHighQualityInterpolation(c.highQuality);
        Canvas canvas(64, 64, 32);
        ASSERT_TRUE(render(d, canvas.dc(), c.call)) << c.what;
        // The middle and two opposite corners together show that the drawing reaches across the
        // canvas and was not cut too early.
        EXPECT_EQ(colourOf(canvas.at(32, 32)), (Bgra{40, 50, 60, 0})) << c.what;
        EXPECT_EQ(colourOf(canvas.at(0, 0)), (Bgra{40, 50, 60, 0})) << c.what;
        EXPECT_EQ(colourOf(canvas.at(63, 63)), (Bgra{40, 50, 60, 0})) << c.what;
    }
}

// The own turn: a 100 × 50 picture at 90 degrees lands turned clockwise in a transparent 112 × 112
// square centred on the destination's centre, every pixel an exact copy of a source pixel.
TEST(RenderRotated, QuarterTurnByTheOwnPath) {
    c32bppDIB d;
    // Opaque pixels over a transparent host come out unchanged by blending, so the copies can be
    // compared exactly, and a drawn pixel cannot be mistaken for an empty one.
    randomPicture(d, 100, 50, 21, true);
    useEngine(d, Engine::Own);
    d.setHighQualityInterpolation(false);
    c32bppDIB host;
    host.InitializeDIB(300, 300);
    // Destination (100, 100, 100 × 50): centre (150, 125); square from (94, 69) to (206, 181).
    ASSERT_TRUE(render(d, nullptr, {.destX = 100, .destY = 100, .angle = 90}, &host));
    for (std::int32_t y = 0; y < 300; ++y)
        for (std::int32_t x = 0; x < 300; ++x) {
            // The side 112 is the diagonal of 100 × 50, about 111.8, rounded up; half of it is 56,
            // which gives 150 - 56 = 94 and 125 - 56 = 69 as the first column and row that may be
            // touched.
            const Bgra p = get(host, x, y);
            if (x < 94 || x >= 206 || y < 69 || y >= 181) {
                ASSERT_EQ(p, (Bgra{0, 0, 0, 0})) << x << "," << y;
            }
        }
    // Turned clockwise: the source's column j, row i (from the top) shows at column 49 − i, row j
    // of the turned picture, which stands 50 wide and 100 high about the centre.
    for (std::int32_t i = 0; i < 50; ++i)
        for (std::int32_t j = 0; j < 100; ++j)
            ASSERT_EQ(get(host, 125 + 49 - i, 75 + j), get(d, j, i)) << i << "," << j;
}

// Half and three-quarter turns, mirrored drawings and negative angles by the own path.
TEST(RenderRotated, TurnsAndMirrorsByTheOwnPath) {
    c32bppDIB d;
    randomPicture(d, 20, 10, 4, true);
    useEngine(d, Engine::Own);
    d.setHighQualityInterpolation(false);
    // Checked by hand for 270 degrees: the turned picture is 10 wide and 20 high about (50, 45),
    // so source pixel (0, 0) lands at the bottom left, (45, 54). The angle 720.4 loses two whole
    // turns and rounds to 0, leaving just the two mirrorings, which together equal a half turn;
    // hence its formulas match those of 180.
    struct Case {
        const char* what;
        float angle;
        std::int32_t destWidth, destHeight;
        // Where source pixel (j, i) lands, relative to the square's centre drawing.
        int (*column)(int j, int i);
        int (*row)(int j, int i);
    };
    // The destination (40, 40, 20 × 10) has its centre at (50, 45).
    const Case cases[] = {
        {"180", 180, 20, 10, [](int j, int) { return 59 - j; }, [](int, int i) { return 49 - i; }},
        {"270", 270, 20, 10, [](int, int i) { return 45 + i; }, [](int j, int) { return 54 - j; }},
        {"-90", -90, 20, 10, [](int, int i) { return 45 + i; }, [](int j, int) { return 54 - j; }},
        {"mirrored, then 90", 90, -20, 10, [](int, int i) { return 54 - i; },
         [](int j, int) { return 54 - j; }},
        {"mirrored both ways, no turn left", 720.4f, -20, -10, [](int j, int) { return 59 - j; },
         [](int, int i) { return 49 - i; }},
    };
    for (const Case& c : cases) {
        c32bppDIB host;
        host.InitializeDIB(100, 100);
        // In a turned drawing a negative size reaches back from the given corner: 60 with width
        // -20 has its centre at 60 - 10 = 50, the same as 40 with width 20. This differs from an
        // unturned mirrored drawing, which still begins at destX, so the corner has to be moved
        // here to keep the centre at (50, 45).
        const std::int32_t x = c.destWidth < 0 ? 60 : 40, y = c.destHeight < 0 ? 50 : 40;
        ASSERT_TRUE(render(
            d, nullptr,
            {.destX = x, .destY = y, .destWidth = c.destWidth, .destHeight = c.destHeight, .angle = c.angle},
            &host))
            << c.what;
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 20; ++j)
                ASSERT_EQ(get(host, c.column(j, i), c.row(j, i)), get(d, j, i))
                    << c.what << " " << j << "," << i;
    }
}

// Nearest turns copy source pixels; smooth ones mix them without leaving the picture's colours.
TEST(RenderRotated, NearestCopiesAndSmoothMixes) {
    c32bppDIB d;
    // Being opaque, no source pixel equals the empty value that the count below skips.
    randomPicture(d, 30, 20, 8, true);
    useEngine(d, Engine::Own);
    std::vector<std::array<std::uint8_t, 4>> sourcePixels;
    for (std::int32_t y = 0; y < 20; ++y)
        for (std::int32_t x = 0; x < 30; ++x)
            sourcePixels.push_back(get(d, x, y));
    for (bool smooth : {false, true}) {
        d.setHighQualityInterpolation(smooth);
        c32bppDIB host;
        host.InitializeDIB(80, 80);
        ASSERT_TRUE(render(
            d, nullptr, {.destX = 25, .destY = 30, .destWidth = 33, .destHeight = 22, .angle = 37}, &host));
        int filled = 0, copies = 0;
        for (std::int32_t y = 0; y < 80; ++y)
            for (std::int32_t x = 0; x < 80; ++x) {
                const Bgra p = get(host, x, y);
                if (p == Bgra{0, 0, 0, 0})
                    continue;
                ++filled;
                // The comparison yields 0 or 1, so this counts the pixels whose four bytes match
                // some source pixel.
                copies += std::find(sourcePixels.begin(), sourcePixels.end(), p) != sourcePixels.end();
                // Holds for smooth turns as well: mixing stays among the picture's own pixels, so
                // the edges do not fade into the transparent surroundings.
                EXPECT_EQ(p[3], 255);
            }
        // The scaled picture has an area of 33 × 22 = 726 pixels and keeps it when turned. Its
        // slanted edges may lose some, so at least 653 are asked for.
        EXPECT_GT(filled, 33 * 22 * 9 / 10) << smooth;
        if (!smooth)
            EXPECT_EQ(copies, filled);
        else
            EXPECT_LT(copies, filled);
    }
}

TEST(RenderRotated, RefusesWhatCannotBeTurned) {
    c32bppDIB d;
    fillAll(d, 4, 4, {1, 2, 3, 255});
    useEngine(d, Engine::Own);
    Canvas canvas(10, 10, 32);
    // No number of whole turns can be taken from an infinite angle, and NaN compares false with
    // everything, so both have to be refused before the angle is reduced and turned into an
    // integer.
    EXPECT_FALSE(render(d, canvas.dc(), {.angle = NAN}));
    EXPECT_FALSE(render(d, canvas.dc(), {.angle = INFINITY}));
    DrawContext noSurface;
    EXPECT_FALSE(render(d, &noSurface, {.angle = 30}));
    // A turn that lands wholly off the target draws nothing there.
    EXPECT_TRUE(render(d, canvas.dc(), {.destX = 500, .angle = 30}));
    // Missing the target counts as success for a turn. The own scaled drawing behaves otherwise:
    // placed wholly left of the origin it returns false in ContextStateAfterEveryRoute.
    EXPECT_EQ(canvas.at(0, 0), (Bgra{0, 0, 0, 0}));
}

TEST_P(RenderOnOff, DropShadowDrawnAtItsOwnSize) {
    c32bppDIB d;
    fillAll(d, 6, 4, {0, 0, 0, 255});
    Canvas jit(30, 30, 32), byHand(30, 30, 32);
    jit.pattern();
    byHand.pattern();
    // The one call must equal the two steps below: make the shadow from the same blur and colour,
    // then draw it at (3, 5) in its natural size with opacity 60.
    ASSERT_TRUE(d.RenderDropShadow_JIT(jit.dc(), 3, 5, 2, 0x0000FF, 60));
    const auto shadow = d.CreateDropShadow(2, 0x0000FF);
    ASSERT_TRUE(shadow->Render(byHand.dc(), 3, 5, 0, 0, 0, 0, 0, 0, 60));
    EXPECT_EQ(jit.bytes(), byHand.bytes());
    // Two drawings that both did nothing would be equal too, so one pixel inside the shadow is
    // compared with the untouched checker.
    Canvas blank(30, 30, 32);
    blank.pattern();
    EXPECT_NE(jit.at(7, 8), blank.at(7, 8));
    c32bppDIB none;
    EXPECT_FALSE(none.RenderDropShadow_JIT(jit.dc(), 0, 0));
}

namespace {

std::vector<std::uint8_t> pixelsOf(const c32bppDIB& d) {
    return {d.BitsPointer(), d.BitsPointer() + d.pixelByteCount()};
}

// What the own scaling makes of the whole image at a size.
std::vector<std::uint8_t> ownScaled(const c32bppDIB& d, std::int32_t w, std::int32_t h) {
    // The scaled pixels land directly in target, which must already have the wanted size. Whether
    // the scaling is nearest or smooth follows the setting held by d, so callers set that first.
    c32bppDIB target;
    target.InitializeDIB(w, h);
    PixelBuffer unused, none;
    float light = 0;
    d.ScaleImage(unused, none, &target, 0, 0, 0, 0, 0, 0, w, h, light);
    return pixelsOf(target);
}

// Forgets the route of the last drawing.
void forgetRoute() {
    // Drawing an image without pixels fails and leaves Route::None. A copy that does not go
    // through Render leaves the last route as it was, so without this an AlphaBlend from an
    // earlier drawing would look like the copy's own.
    c32bppDIB none;
    none.Render(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

} // namespace

TEST(CopyImageTo, NothingWithoutAPicture) {
    c32bppDIB none;
    std::unique_ptr<c32bppDIB> target;
    // The pointer must stay null: a copy of nothing makes no empty image of the requested size.
    none.CopyImageTo(target, 5, 5);
    EXPECT_EQ(target, nullptr);
}

// Same size: byte for byte with the same Alpha and ImageType, whatever the engines.
TEST(CopyImageTo, SameSizeIsAByteCopy) {
    for (Engine engine : {Engine::Own, Engine::AlphaBlend}) {
        for (bool smooth : {false, true}) {
            c32bppDIB d;
            randomPicture(d, 7, 5, 2);
            // The pixels have mixed alpha, yet the flag is set to false. A copy that worked the
            // flag out from the pixels instead of carrying it over would fail.
            d.SetAlpha(false);
            d.SetImageType(FormatPng);
            useEngine(d, engine);
            d.setHighQualityInterpolation(smooth);
            std::unique_ptr<c32bppDIB> target;
            d.CopyImageTo(target, 0, 0);
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(pixelsOf(*target), pixelsOf(d));
            EXPECT_FALSE(target->Alpha());
            EXPECT_EQ(target->ImageType(), FormatPng);
        }
    }
}

// Without GDI+: the blending transfer for nearest copies where it may blend, else the own scaling.
TEST_P(RenderOnOff, CopyImageToResizingRoutes) {
    enum class By { Blending, OwnScaling, Gdiplus };
    struct Case {
        const char* what;
        SystemVersion system;
        Engine engine;
        bool smooth;
        By by;
    };
    const SystemVersion current{}, olderFamily{1, 4, 10, 0}; // the latter never stretches smoothly
    // The blending transfer needs three things at once: the blending allowed, nearest
    // interpolation and a system that can stretch smoothly. The smooth and olderFamily rows each
    // take one away and must end in the own scaling.
    const Case cases[] = {
        {"blending, nearest", current, Engine::AlphaBlend, false, By::Blending},
        {"blending allowed, smooth", current, Engine::AlphaBlend, true, By::OwnScaling},
        {"own nearest", current, Engine::Own, false, By::OwnScaling},
        {"no smooth stretching: never blends", olderFamily, Engine::AlphaBlend, false, By::OwnScaling},
        {"GDI+, smooth", current, Engine::GDIplusNoToken, true, By::Gdiplus},
        {"GDI+ and blending, nearest", current, Engine::GDIplusNoToken, false, By::Blending},
        {"GDI+ without blending, nearest", current, Engine::Own, false, By::Gdiplus},
    };
    for (const Case& c : cases) {
        c32bppDIB d(c.system);
        randomPicture(d, 9, 6, 4);
        useEngine(d, c.engine);
        // For the Own row this gives a mixture that no Engine value offers: GDI+ enabled while the
        // blending stays off.
        if (c.by == By::Gdiplus)
            d.setGDIplusEnabled(true);
        d.setHighQualityInterpolation(c.smooth);
        forgetRoute();
        c32bppDIB target;
        d.CopyImageTo(target, 14, 4);
        // Works out the way taken when GDI+ is absent. Both GDI+ rows of the table end in the own
        // scaling, one because it is smooth and the other because it may not blend.
        const By by = c.by == By::Gdiplus && !gdiplus()
                          ? (c.engine == Engine::Own || c.smooth ? By::OwnScaling : By::Blending)
                          : c.by;
        // Of the three ways just the blending passes through Render and leaves a route behind; the
        // others must leave the None set by forgetRoute.
        EXPECT_EQ(c32bppDIB::lastRenderRoute(), by == By::Blending ? Route::AlphaBlend : Route::None)
            << c.what;
        ASSERT_EQ(target.Width(), 14);
        ASSERT_EQ(target.Height(), 4);
        // The copy may change the image's settings while it works, but the blending flag must read
        // as before once it returns.
        EXPECT_EQ(d.isAlphaBlendFriendly(), c.engine != Engine::Own) << c.what;
        c32bppDIB expected;
        expected.InitializeDIB(14, 4);
        if (by == By::Blending) {
            ASSERT_TRUE(d.Render(nullptr, 0, 0, 14, 4, 0, 0, 0, 0, 100, true, false, &expected));
            EXPECT_EQ(pixelsOf(target), pixelsOf(expected)) << c.what;
        } else if (by == By::Gdiplus) {
            // Calls the GDI+ drawing directly with the whole 9 × 6 source and the 14 × 4 target.
            // It needs a context, so the expected image is selected for the call and released
            // before its pixels are read.
            ASSERT_TRUE(cGDIPlus().RenderGDIplus(d, expected.LoadDIBinDC(true), 0, 100, 0, 0, 14, 4, 0, 0, 9,
                                                 6, true, -1, 0, 0));
            expected.LoadDIBinDC(false);
            EXPECT_EQ(pixelsOf(target), pixelsOf(expected)) << c.what;
        } else {
            EXPECT_EQ(pixelsOf(target), ownScaled(d, 14, 4)) << c.what;
        }
    }
}

// Without GDI+ a negative size mirrors the whole image (and scales it when the size differs).
TEST(CopyImageTo, NegativeSizesMirrorTheWholeImage) {
    struct Case {
        std::int32_t w, h;
        bool axisX, axisY;
    };
    // The first three sizes match the 9 × 6 picture and so test mirroring alone; the last two also
    // scale. A negative width goes with the first argument of MirrorImage and a negative height
    // with the second.
    const Case cases[] = {{-9, 6, true, false},
                          {9, -6, false, true},
                          {-9, -6, true, true},
                          {-13, -4, true, true},
                          {-5, 6, true, false}};
    for (Engine engine : {Engine::Own, Engine::AlphaBlend}) {
        for (bool smooth : {false, true}) {
            for (const Case& c : cases) {
                c32bppDIB d;
                randomPicture(d, 9, 6, 6);
                useEngine(d, engine);
                d.setHighQualityInterpolation(smooth);
                c32bppDIB target;
                d.CopyImageTo(target, c.w, c.h);
                c32bppDIB mirrored;
                // The expected picture is built in the order mirror, then scale. With sizes that
                // do not divide evenly the other order may choose different pixels.
                d.CopyImageTo(mirrored, 0, 0);
                ASSERT_TRUE(mirrored.MirrorImage(c.axisX, c.axisY));
                // Set on the mirrored image itself, because ownScaled follows the setting of the
                // image it is given.
                mirrored.setHighQualityInterpolation(smooth);
                const std::int32_t w = std::abs(c.w), h = std::abs(c.h);
                const auto expected = w == 9 && h == 6 ? pixelsOf(mirrored) : ownScaled(mirrored, w, h);
                EXPECT_EQ(pixelsOf(target), expected) << c.w << "x" << c.h << " smooth " << smooth;
            }
        }
    }
}

// A reused target of the right size is cleared first, so nothing of its former picture shows
// through; one of another size is made anew; the held bytes go along when asked.
TEST(CopyImageTo, ReusedTargetsAndHeldBytes) {
    for (Engine engine : {Engine::Own, Engine::AlphaBlend}) {
        c32bppDIB d;
        // Nearly the whole picture is transparent, so blending it onto the old grey of the reused
        // target would leave the 90s standing.
        fillAll(d, 4, 4, {0, 0, 0, 0});
        put(d, 1, 1, {10, 20, 30, 255});
        d.OriginalBytes() = {1, 2, 3};
        useEngine(d, engine);
        d.setHighQualityInterpolation(false);
        c32bppDIB target;
        fillAll(target, 8, 8, {90, 90, 90, 255});
        d.CopyImageTo(target, 8, 8);
        EXPECT_EQ(get(target, 0, 0), (Bgra{0, 0, 0, 0}));
        // Doubling from 4 to 8 spreads source pixel (1, 1) over columns and rows 2 to 3, so (2, 2)
        // must show it.
        EXPECT_EQ(get(target, 2, 2), (Bgra{10, 20, 30, 255}));
        // The held bytes describe the source at its original size, and without the last argument
        // they are not passed on.
        EXPECT_TRUE(target.OriginalBytes().empty());
        d.CopyImageTo(target, 3, 2, true);
        EXPECT_EQ(target.Width(), 3);
        EXPECT_EQ(target.Height(), 2);
        EXPECT_EQ(target.OriginalBytes(), (std::vector<std::uint8_t>{1, 2, 3}));
    }
}

TEST(CopyImageTo, NewTargetTakesTheImageSettings) {
    c32bppDIB d;
    randomPicture(d, 5, 5, 1);
    d.setGdiToken(-1);
    d.setHighQualityInterpolation(true);
    std::unique_ptr<c32bppDIB> target;
    // The sign of -10 asks for mirroring, and the new image must take the absolute value as its
    // width.
    d.CopyImageTo(target, -10, 3);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->Width(), 10);
    EXPECT_EQ(target->Height(), 3);
    EXPECT_EQ(target->gdiToken(), -1);
    EXPECT_TRUE(target->HighQualityInterpolation());
    // Copying an image into itself changes nothing.
    const auto before = pixelsOf(d);
    // Resizing in place would free or overwrite the pixels that are still being read, so a target
    // equal to the source must be left alone, even with another size requested.
    d.CopyImageTo(d, 3, 3);
    EXPECT_EQ(pixelsOf(d), before);
}

namespace {

// A smooth picture (gradients, some transparency) on which a half-pixel difference stays small.
void gradientPicture(c32bppDIB& d, std::int32_t w, std::int32_t h) {
    d.InitializeDIB(w, h);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            // Alpha rises from 155 to just under 255. The colours are fractions of it below one,
            // since x stays under w and y under h, which keeps them within the alpha as
            // premultiplied pixels need.
            const int a = 155 + 100 * x / w;
            put(d, x, y,
                {static_cast<std::uint8_t>(a * x / w), static_cast<std::uint8_t>(a * y / h),
                 static_cast<std::uint8_t>(a * (x + y) / (w + h)), static_cast<std::uint8_t>(a)});
        }
}

// Peak signal-to-noise ratio of two byte runs, in decibels (100 when equal).
double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    // Takes the mean of the squared differences: if every byte is off by 1 the mean is 1 and the
    // result about 48 decibels. Both runs must be equally long, because the loop follows the
    // length of a alone.
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double e = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += e * e;
    }
    // Equal runs would divide by zero below, so they get a fixed value above any threshold used
    // here.
    if (sum == 0)
        return 100;
    return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

// The same turned drawing by the own path and by GDI+, into transparent hosts.
struct TurnedPair {
    std::vector<std::uint8_t> own, gdiplus;
};
// Leaves d on the GDI+ engine with the given interpolation. It is meant for use while GDI+ is
// present; otherwise both turns would take the own path and the comparison would prove nothing.
TurnedPair turnBoth(c32bppDIB& d, const Call& call, bool smooth, std::int32_t side) {
    TurnedPair pair;
    for (Engine engine : {Engine::AlphaBlend, Engine::GDIplus}) {
        useEngine(d, engine);
        d.setHighQualityInterpolation(smooth);
        c32bppDIB host;
        host.InitializeDIB(side, side);
        EXPECT_TRUE(render(d, nullptr, call, &host));
        (engine == Engine::GDIplus ? pair.gdiplus : pair.own) = pixelsOf(host);
    }
    return pair;
}

} // namespace

// Quarter turns by the own path are exactly GDI+'s nearest turns, mirrored and scaled ones too.
TEST_P(RenderOnOff, QuarterTurnsMatchGdiplusNearest) {
    if (!gdiplus())
        GTEST_SKIP() << "compares with GDI+";
    c32bppDIB d;
    // Pixels here are partly transparent, so a match shows equal blending into the empty host as
    // well as equal positions.
    randomPicture(d, 100, 50, 17);
    // The angle 450 must reduce to 90, and the mirrored call starts at 200 so that its centre, 200
    // - 50 = 150, equals that of the unmirrored ones. The last call turns an inner rectangle at
    // its own size, which would expose reading beyond that rectangle.
    const Call calls[] = {
        {.destX = 100, .destY = 100, .angle = 90},
        {.destX = 100, .destY = 100, .angle = 180},
        {.destX = 100, .destY = 100, .angle = 270},
        {.destX = 100, .destY = 100, .angle = -90},
        {.destX = 100, .destY = 100, .angle = 450},
        {.destX = 200, .destY = 100, .destWidth = -100, .angle = 90},
        {.destX = 90, .destY = 80, .destWidth = 200, .destHeight = 100, .angle = 270},
        {.destX = 120,
         .destY = 110,
         .destWidth = 50,
         .destHeight = 26,
         .srcX = 10,
         .srcY = 4,
         .srcWidth = 50,
         .srcHeight = 26,
         .angle = 180},
    };
    for (const Call& call : calls) {
        const TurnedPair pair = turnBoth(d, call, false, 320);
        EXPECT_EQ(largestDifference(pair.own, pair.gdiplus), 0) << call.angle << " " << call.destWidth;
    }
}

// Other turns come close to GDI+'s, nearest and smooth.
TEST_P(RenderOnOff, OtherTurnsCloseToGdiplus) {
    if (!gdiplus())
        GTEST_SKIP() << "compares with GDI+";
    c32bppDIB d;
    gradientPicture(d, 64, 48);
    for (float angle : {33.0f, 45.0f, 127.0f, -200.0f})
        for (bool smooth : {false, true}) {
            const TurnedPair pair =
                turnBoth(d, {.destX = 40, .destY = 50, .destWidth = 80, .destHeight = 60, .angle = angle},
                         smooth, 160);
            // Forty decibels correspond to a mean squared difference of about 6.5, that is,
            // roughly 2.5 steps per byte.
            EXPECT_GE(psnr(pair.own, pair.gdiplus), 40.0) << angle << " smooth " << smooth;
        }
}

// Lightness and grey work on colours divided back by alpha, so no colour ends above its alpha.
TEST_P(RenderOnOff, LightenedAndGreyColoursStayWithinAlpha) {
    for (Engine engine : {Engine::GDIplusNoToken, Engine::Own}) {
        for (const Call& call :
             {Call{.light = 60}, Call{.light = -60}, Call{.grey = 2}, Call{.grey = 4, .light = 90}}) {
            c32bppDIB d;
            fillAll(d, 2, 1, {64, 100, 20, 128});
            // A low alpha makes a wrong order of steps obvious: lightness 60 is 153 of 255, and
            // added straight to the stored blue of 10 it would go far above the alpha of 16.
            put(d, 1, 0, {10, 0, 3, 16});
            useEngine(d, engine);
            c32bppDIB host;
            host.InitializeDIB(2, 1);
            ASSERT_TRUE(render(d, nullptr, call, &host));
            for (std::int32_t x = 0; x < 2; ++x) {
                const Bgra p = get(host, x, 0);
                // The alpha may move by one step through rounding but must not be lightened along
                // with the colours.
                EXPECT_LE(std::abs(int{p[3]} - (x == 0 ? 128 : 16)), 1) << engineName(engine);
                for (int k = 0; k < 3; ++k)
                    EXPECT_LE(p[k], p[3])
                        << engineName(engine) << " light " << call.light << " grey " << call.grey;
            }
        }
    }
}

namespace {

// Turns, blends and scaled drawings big enough to be split into bands of rows, each drawn with the wide
// vector units allowed or not (each of wideRoutes) and on the threads or one: every drawing the same.
void expectDrawingsAlike(const std::vector<bool>& wideRoutes) {
    // Puts back the shared settings in its destructor, so they are restored even when a failing
    // ASSERT_TRUE leaves the function early. Otherwise later tests would run without the wide
    // units or on one thread.
    struct WideAtEnd {
        ~WideAtEnd() {
            setWideVectorRoutes(true);
            setScalingThreadLimit(0);
        }
    } wideAtEnd;
    struct Case {
        const char* what;
        Engine engine;
        bool smooth;
        Call call;
    };
    const Case cases[] = {
        {"turn, smooth",
         Engine::AlphaBlend,
         true,
         {.destX = -40, .destY = 10, .destWidth = 700, .destHeight = 500, .angle = 33}},
        {"turn, nearest",
         Engine::Own,
         false,
         {.destX = 30, .destY = -20, .destWidth = -650, .destHeight = 600, .angle = -71}},
        {"blend", Engine::AlphaBlend, false, {.destX = 3, .destY = 5}},
        {"own blend", Engine::Own, false, {.destX = -3, .destY = 7, .opacity = 60}},
        {"own smooth scaling",
         Engine::Own,
         true,
         {.destX = -3, .destY = 7, .destWidth = 900, .destHeight = 610}},
        {"blending transfer, stretched", Engine::AlphaBlend, false, {.destWidth = 801, .destHeight = 640}},
    };
    c32bppDIB d;
    randomPicture(d, 640, 480, 12);
    for (const Case& c : cases) {
        useEngine(d, c.engine);
        d.setHighQualityInterpolation(c.smooth);
        std::vector<std::uint8_t> first;
        for (bool wide : wideRoutes)
            for (unsigned threads : {0u, 1u}) {
                setWideVectorRoutes(wide);
                setScalingThreadLimit(threads);
                Canvas canvas(800, 640, 32);
                canvas.pattern();
                ASSERT_TRUE(render(d, canvas.dc(), c.call)) << c.what;
                if (first.empty())
                    first = canvas.bytes();
                else
                    EXPECT_EQ(canvas.bytes(), first) << c.what << " wide " << wide << " threads " << threads;
            }
    }
}

} // namespace

// The wide vector units change no byte of the drawings, in bands or on one thread.
TEST(Render, WideUnitsChangeNothing) {
    // Without these units both settings would run the same code, and the comparison would show
    // nothing.
    JGB_SKIP_WITHOUT_VECTORS(256, imagetest::Kernels::Common);
    expectDrawingsAlike({true, false});
}

// The bands of rows change no byte of the drawings.
TEST(Render, BandsChangeNothing) {
    // One vector setting is enough, since here the number of threads is the thing that varies;
    // this way the test also runs on processors without the wide units.
    expectDrawingsAlike({true});
}
