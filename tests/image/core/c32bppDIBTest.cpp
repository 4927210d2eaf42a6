/*
 * Checks the lifecycle and settings of an image object: how it looks when new, which sizes it
 * accepts, what erasing and destroying leave behind, how it enters and leaves a drawing context,
 * and how system capabilities switch drawing features on. The tests build their own images, but
 * the pixel-memory limit and the GDI+ probe are set through free functions and outlive a single
 * image. The tests that change them put them back before they end, since FreshImage counts on GDI+
 * being absent and the size tests on the default limit.
 */
#include "image/core/c32bppDIB.h"
#include "image/pixels/PixelMemoryLimit.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace image;

namespace {
// The probe takes no arguments, so the test sets its answer and reads its call count through these
// two variables.
int probeCalls = 0;
bool countingProbeSays = true;
bool countingProbe() {
    ++probeCalls;
    return countingProbeSays;
}

// std::all_of is true for an empty range, so callers check the size or the creation first.
bool allZero(const c32bppDIB& d) {
    const std::uint8_t* p = d.BitsPointer();
    return std::all_of(p, p + d.pixelByteCount(), [](std::uint8_t b) { return b == 0; });
}
} // namespace

TEST(c32bppDIB, FreshImage) {
    c32bppDIB d;
    EXPECT_EQ(d.ImageType(), FormatMemory);
    EXPECT_FALSE(d.Alpha());
    EXPECT_EQ(d.Width(), 0);
    EXPECT_EQ(d.Handle(), nullptr);
    EXPECT_EQ(d.BitsPointer(), nullptr);
    // This system: AlphaBlend present and on, GDI+ absent.
    EXPECT_EQ(d.CapabilityFlags(), std::uint32_t{CapAlphaBlendOn | CapAlphaBlendPresent});
    EXPECT_FALSE(d.isGDIplusEnabled());
    EXPECT_FALSE(d.HighQualityInterpolation());
}

TEST(c32bppDIB, InitializeDIBSizes) {
    struct Case {
        std::int32_t w, h;
        bool ok;
        std::int32_t ew, eh;
    };
    // A negative height gives the same image as its positive twin, so 10 by -5 reads back as 5
    // rows. INT32_MIN has no positive 32-bit twin, and INT32_MAX squared times 4 bytes passes the
    // signed 64-bit range.
    const Case cases[] = {{10, -5, true, 10, 5},
                          {10, 5, true, 10, 5},
                          {10, 0, false, 0, 0},
                          {-1, 5, false, 0, 0},
                          {0, 5, false, 0, 0},
                          {3, INT32_MIN, false, 0, 0},
                          {1, INT32_MIN + 1, false, 0, 0}, // 2^31−1 rows: beyond the pixel-memory limit
                          {INT32_MAX, INT32_MAX, false, 0, 0}};
    for (const Case& c : cases) {
        c32bppDIB d;
        EXPECT_EQ(d.InitializeDIB(c.w, c.h), c.ok) << c.w << "x" << c.h;
        EXPECT_EQ(d.Width(), c.ew);
        EXPECT_EQ(d.Height(), c.eh);
        if (c.ok) {
            EXPECT_EQ(d.ImageType(), FormatMemory);
            EXPECT_TRUE(d.Alpha());
            EXPECT_EQ(d.scanWidth(), c.ew * 4);
            EXPECT_EQ(d.pixelByteCount(), std::uint64_t(c.ew) * c.eh * 4);
            EXPECT_TRUE(allZero(d));
        } else {
            // A new image starts as FormatMemory, so FormatNone here shows that the refused call
            // itself reset the type.
            EXPECT_EQ(d.ImageType(), FormatNone);
            EXPECT_EQ(d.Handle(), nullptr);
        }
    }
}

TEST(c32bppDIB, PixelMemoryLimitRefusesCleanly) {
    setPixelMemoryLimit(4 * 100 * 100);
    c32bppDIB d;
    EXPECT_TRUE(d.InitializeDIB(100, 100));
    // 101 rows need 40400 bytes against a limit of 40000; the refusal also discards the 100 by 100
    // image made just before.
    EXPECT_FALSE(d.InitializeDIB(100, 101));
    EXPECT_EQ(d.ImageType(), FormatNone);
    EXPECT_EQ(d.BitsPointer(), nullptr);
    setPixelMemoryLimit(DefaultPixelMemoryLimit);
    // The default admits 256 MiB: 8192 × 8192 pixels, and not one row more.
    EXPECT_FALSE(d.InitializeDIB(8192, 8193));
    EXPECT_TRUE(d.InitializeDIB(8192, 8192));
}

TEST(c32bppDIB, DestroyAndErase) {
    c32bppDIB d;
    d.setManageOwnDC(true);
    ASSERT_TRUE(d.InitializeDIB(2, 2));
    d.OriginalBytes() = {1, 2, 3};
    d.BitsPointer()[5] = 7;
    d.SetImageType(FormatPng);
    d.SetAlpha(false);
    d.EraseDIB();
    EXPECT_TRUE(allZero(d));
    EXPECT_EQ(d.ImageType(), FormatMemory);
    EXPECT_TRUE(d.Alpha());
    d.DestroyDIB();
    EXPECT_EQ(d.Handle(), nullptr);
    EXPECT_EQ(d.Width(), 0);
    EXPECT_EQ(d.Height(), 0);
    EXPECT_FALSE(d.Alpha());
    EXPECT_EQ(d.ImageType(), FormatNone);
    EXPECT_TRUE(d.OriginalBytes().empty());
    // Destroying drops the context but keeps the setting that asks for one.
    EXPECT_TRUE(d.ManageOwnDC());
    EXPECT_EQ(d.OwnDC(), nullptr);
    // Without an image the held bytes stay, and erasing does nothing.
    d.OriginalBytes() = {4};
    d.DestroyDIB();
    d.EraseDIB();
    EXPECT_EQ(d.OriginalBytes().size(), 1u);
    EXPECT_EQ(d.ImageType(), FormatNone);
}

TEST(c32bppDIB, LoadDIBinDCPairs) {
    c32bppDIB d;
    EXPECT_EQ(d.LoadDIBinDC(true), nullptr);
    ASSERT_TRUE(d.InitializeDIB(3, 2));
    DrawContext* dc = d.LoadDIBinDC(true);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->surface(), d.Handle());
    // Selecting twice hands back the same context instead of making a second one.
    EXPECT_EQ(d.LoadDIBinDC(true), dc);
    EXPECT_EQ(d.LoadDIBinDC(false), nullptr);
    EXPECT_EQ(d.OwnDC(), nullptr);
    EXPECT_FALSE(d.isSelectedInOwnDC());

    d.setManageOwnDC(true);
    ASSERT_NE(d.OwnDC(), nullptr);
    EXPECT_FALSE(d.isSelectedInOwnDC());
    dc = d.LoadDIBinDC(true);
    EXPECT_EQ(dc, d.OwnDC());
    // With a managed context, deselecting detaches the image but keeps the context alive, unlike
    // the temporary one above.
    d.LoadDIBinDC(false);
    EXPECT_EQ(d.OwnDC(), dc);
    EXPECT_EQ(dc->surface(), nullptr);
    d.setManageOwnDC(false);
    EXPECT_EQ(d.OwnDC(), nullptr);
}

TEST(c32bppDIB, StartCapabilityFlagsTable) {
    struct Case {
        SystemVersion v;
        std::uint32_t flags;
    };
    const Case cases[] = {{{1, 4, 0, 0}, 32}, {{1, 4, 10, 0}, 24}, {{1, 4, 90, 0}, 24}, {{2, 5, 0, 0}, 9},
                          {{2, 10, 0, 0}, 9}, {{2, 4, 0, 5}, 32},  {{2, 4, 0, 6}, 0},   {{2, 3, 51, 6}, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(startCapabilityFlags(c.v), c.flags);
}

TEST(c32bppDIB, CapabilitySwitches) {
    c32bppDIB old({1, 4, 10, 0}); // 24: AlphaBlend present, no halftone
    EXPECT_FALSE(old.isAlphaBlendFriendly());
    old.setAlphaBlendFriendly(true);
    EXPECT_TRUE(old.isAlphaBlendFriendly());
    old.setAlphaBlendFriendly(false);
    EXPECT_FALSE(old.isAlphaBlendFriendly());

    c32bppDIB none({2, 4, 0, 6}); // 0: no AlphaBlend
    none.setAlphaBlendFriendly(true);
    EXPECT_FALSE(none.isAlphaBlendFriendly());

    // Installed before the image exists, since a new image reports GDI+ as enabled without being
    // asked to turn it on; one probe call covers both getters below.
    setGdiplusProbe(&countingProbe);
    probeCalls = 0;
    countingProbeSays = true;
    c32bppDIB withGdiplus;
    EXPECT_TRUE(withGdiplus.isGDIplusEnabled());
    EXPECT_TRUE(withGdiplus.HighQualityInterpolation());
    EXPECT_EQ(probeCalls, 1);
    withGdiplus.setGDIplusEnabled(true); // already on: no second test
    EXPECT_EQ(probeCalls, 1);
    withGdiplus.setGDIplusEnabled(false);
    EXPECT_FALSE(withGdiplus.isGDIplusEnabled());

    c32bppDIB win95({1, 4, 0, 0}); // 32: never GDI+
    EXPECT_FALSE(win95.isGDIplusEnabled());
    win95.setGDIplusEnabled(true);
    EXPECT_FALSE(win95.isGDIplusEnabled());
    // Still 1, so switching GDI+ off and the refused attempt on win95 did not run the probe.
    EXPECT_EQ(probeCalls, 1);

    countingProbeSays = false;
    c32bppDIB failing;
    EXPECT_FALSE(failing.isGDIplusEnabled());
    EXPECT_FALSE(failing.HighQualityInterpolation());
    setGdiplusProbe(nullptr);
}

TEST(c32bppDIB, ZlibIsFoundOnThisSystem) {
    c32bppDIB d;
    EXPECT_TRUE(d.isZlibEnabled());
}
