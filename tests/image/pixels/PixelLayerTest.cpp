#include "image/pixels/DrawContext.h"
#include "image/pixels/PixelMemoryLimit.h"
#include "image/pixels/PixelSurface.h"
#include "image/pixels/RowBands.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace image;

namespace {

using Bgra = std::array<std::uint8_t, 4>;

std::shared_ptr<PixelSurface> filled(std::int32_t w, std::int32_t h, int bits, Bgra v) {
    auto s = PixelSurface::create(w, h, bits);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            std::memcpy(s->pixel(x, y), v.data(), static_cast<std::size_t>(s->bytesPerPixel()));
    return s;
}

Bgra at(const PixelSurface& s, std::int32_t x, std::int32_t y) {
    Bgra v{0, 0, 0, 0};
    std::memcpy(v.data(), s.pixel(x, y), static_cast<std::size_t>(s.bytesPerPixel()));
    return v;
}

// A context with a fresh surface selected.
struct Ctx {
    DrawContext dc;
    std::shared_ptr<PixelSurface> s;
    explicit Ctx(std::shared_ptr<PixelSurface> surface) : s(std::move(surface)) { dc.select(s); }
};

// Every row of 0 .. rows − 1 worked exactly once.
bool everyRowOnce(const std::vector<std::atomic<int>>& worked) {
    for (const std::atomic<int>& n : worked)
        if (n.load() != 1)
            return false;
    return true;
}

// The threads that worked bands of one drawing; each band waits (up to a deadline that only a
// thread that never comes reaches) until `wanted` threads have each taken one.
struct Crowd {
    explicit Crowd(unsigned wanted) : wanted(wanted) {}
    void arrive(unsigned slot) {
        std::unique_lock lock(mutex);
        slots.insert(slot);
        threads.insert(std::this_thread::get_id());
        arrived.notify_all();
        arrived.wait_until(lock, deadline, [&] { return slots.size() >= wanted; });
    }
    const unsigned wanted;
    const std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::mutex mutex;
    std::condition_variable arrived;
    std::set<unsigned> slots;
    std::set<std::thread::id> threads;
};

// A drawing of `rows` rows on `threads` threads whose bands wait for each other (Crowd) and then
// call inBand(): how many threads took part, each with a slot of its own; 0 when some row was not
// worked exactly once.
std::size_t crowdedDrawing(std::int64_t rows, unsigned threads, const std::function<void()>& inBand = {}) {
    std::vector<std::atomic<int>> worked(static_cast<std::size_t>(rows));
    Crowd crowd(threads);
    workInSlots(rows, threads, [&](unsigned slot, std::int64_t first, std::int64_t end) {
        crowd.arrive(slot);
        if (inBand)
            inBand();
        for (std::int64_t r = first; r < end; ++r)
            ++worked[static_cast<std::size_t>(r)];
    });
    if (!everyRowOnce(worked) || crowd.slots.size() != crowd.threads.size())
        return 0;
    return crowd.threads.size();
}

} // namespace

// Threads started for a drawing take part in it, however late they start; each drawing here asks for
// more threads than any before it in this process.
TEST(RowBands, StartedThreadsJoinTheirFirstDrawing) {
    for (const unsigned threads : {3u, 6u, 12u})
        EXPECT_EQ(crowdedDrawing(16 * threads, threads), threads);
}

// A drawing made from within a band, on the calling thread or a kept one, is worked there alone and
// whole; the drawing around it and the drawings after it have their threads.
TEST(RowBands, DrawingsInsideABandWorkAlone) {
    constexpr std::int64_t InnerRows = 40;
    std::atomic<int> nested{0}, alone{0}, whole{0};
    EXPECT_EQ(crowdedDrawing(64, 4,
                             [&] {
                                 const std::thread::id band = std::this_thread::get_id();
                                 std::atomic<bool> here{true};
                                 std::vector<std::atomic<int>> inner(InnerRows);
                                 workInSlots(InnerRows, 4,
                                             [&](unsigned slot, std::int64_t f, std::int64_t e) {
                                                 if (slot != 0 || std::this_thread::get_id() != band)
                                                     here = false;
                                                 for (std::int64_t r = f; r < e; ++r)
                                                     ++inner[static_cast<std::size_t>(r)];
                                             });
                                 ++nested;
                                 alone += here;
                                 whole += everyRowOnce(inner);
                             }),
              4u);
    EXPECT_GT(nested, 0);
    EXPECT_EQ(alone, nested);
    EXPECT_EQ(whole, nested);
    EXPECT_EQ(crowdedDrawing(64, 4), 4u);
}

// A child made by fork after the threads started has none of them: it leaves main normally, also
// after drawings of its own, which start their own threads.
TEST(RowBands, ForkedChildrenEndNormally) {
    constexpr std::int64_t Rows = 64;
    ASSERT_EQ(crowdedDrawing(Rows, 4), 4u);
    for (const bool draws : {false, true}) {
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool right = !draws || crowdedDrawing(Rows, 4) == 4;
            // Leaving as main does, static objects and all.
            std::exit(right ? 0 : 3);
        }
        int status = 0;
        pid_t ended = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ended == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the child did not end; draws " << draws;
            continue;
        }
        ASSERT_EQ(ended, child);
        EXPECT_TRUE(WIFEXITED(status))
            << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "; draws " << draws;
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "draws " << draws;
    }
}

TEST(PixelSurface, LayoutIsBottomUpWithPaddedRows) {
    auto s24 = PixelSurface::create(3, 2, 24);
    ASSERT_TRUE(s24);
    EXPECT_EQ(s24->stride(), 12);
    EXPECT_EQ(s24->byteCount(), 24u);
    // Picture row 0 (top) is the last memory row.
    EXPECT_EQ(s24->row(0), s24->bits() + 12);
    auto s32 = PixelSurface::create(5, 1, 32);
    EXPECT_EQ(s32->stride(), 20);
    EXPECT_FALSE(PixelSurface::create(0, 1, 32));
    EXPECT_FALSE(PixelSurface::create(1, -1, 32));
    EXPECT_FALSE(PixelSurface::create(1, 1, 16));
}

TEST(PixelSurface, PixelMemoryLimitRefusesLargeSurfaces) {
    setPixelMemoryLimit(1024);
    EXPECT_TRUE(PixelSurface::create(16, 16, 32));  // exactly 1024 bytes
    EXPECT_FALSE(PixelSurface::create(16, 17, 32)); // 1088 bytes
    setPixelMemoryLimit(DefaultPixelMemoryLimit);
    // 2^31−1 squared pixels overflow no size computation and are refused.
    EXPECT_FALSE(PixelSurface::create(INT32_MAX, INT32_MAX, 32));
    EXPECT_EQ(allowedPixelBytes(INT64_MAX, 3), 0u);
}

TEST(DrawContext, SelectAnswersTheReplacedSurface) {
    DrawContext dc;
    auto a = PixelSurface::create(1, 1, 32), b = PixelSurface::create(1, 1, 32);
    EXPECT_EQ(dc.select(a), nullptr);
    EXPECT_EQ(dc.select(b), a);
    EXPECT_EQ(dc.surface(), b.get());
    EXPECT_EQ(dc.setStretchMode(StretchMode::Smooth), StretchMode::DropPixels);
    EXPECT_EQ(dc.setStretchMode(StretchMode::DropPixels), StretchMode::Smooth);
}

TEST(DrawContext, CopyClipsAgainstDestinationAndSource) {
    // Rectangles that reach past every edge on either side, and far beyond the 32-bit range.
    struct Case {
        std::int32_t x, y, w, h, sx, sy;
    };
    const Case cases[] = {{-2, -2, 10, 10, 0, 0},
                          {3, 3, 10, 10, -5, -5},
                          {0, 0, 4, 4, 2, 2},
                          {-1, 0, INT32_MAX, 4, 0, 0},
                          {INT32_MAX, 0, 5, 5, 0, 0},
                          {0, 0, 3, 3, INT32_MIN, 0},
                          {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0}};
    for (const Case& c : cases) {
        Ctx dst(filled(4, 4, 32, {9, 9, 9, 9}));
        auto src = PixelSurface::create(4, 4, 32);
        for (std::int32_t y = 0; y < 4; ++y)
            for (std::int32_t x = 0; x < 4; ++x)
                *src->pixel(x, y) = static_cast<std::uint8_t>(y * 4 + x);
        EXPECT_TRUE(dst.dc.copyFrom(c.x, c.y, c.w, c.h, *src, c.sx, c.sy));
        for (std::int32_t y = 0; y < 4; ++y)
            for (std::int32_t x = 0; x < 4; ++x) {
                const std::int64_t sx = std::int64_t{c.sx} + x - c.x, sy = std::int64_t{c.sy} + y - c.y;
                const bool inside = x - std::int64_t{c.x} >= 0 && x - std::int64_t{c.x} < c.w &&
                                    y - std::int64_t{c.y} >= 0 && y - std::int64_t{c.y} < c.h && sx >= 0 &&
                                    sx < 4 && sy >= 0 && sy < 4;
                EXPECT_EQ(*dst.s->pixel(x, y), inside ? sy * 4 + sx : 9) << x << "," << y;
            }
    }
}

TEST(DrawContext, CopyBetweenDepths) {
    Ctx d24(PixelSurface::create(2, 1, 24));
    Ctx d32(filled(2, 1, 32, {1, 1, 1, 77}));
    auto s32 = filled(2, 1, 32, {10, 20, 30, 40});
    EXPECT_TRUE(d24.dc.copyFrom(0, 0, 2, 1, *s32, 0, 0));
    EXPECT_EQ(at(*d24.s, 1, 0), (Bgra{10, 20, 30, 0}));
    EXPECT_TRUE(d32.dc.copyFrom(0, 0, 2, 1, d24.dc, 0, 0));
    EXPECT_EQ(at(*d32.s, 0, 0), (Bgra{10, 20, 30, 0}));
}

TEST(DrawContext, CopyWithinOneSurfaceOverlapping) {
    Ctx c(PixelSurface::create(4, 1, 32));
    for (int x = 0; x < 4; ++x)
        *c.s->pixel(x, 0) = static_cast<std::uint8_t>(x + 1);
    EXPECT_TRUE(c.dc.copyFrom(1, 0, 3, 1, c.dc, 0, 0));
    EXPECT_EQ(*c.s->pixel(0, 0), 1);
    EXPECT_EQ(*c.s->pixel(1, 0), 1);
    EXPECT_EQ(*c.s->pixel(2, 0), 2);
    EXPECT_EQ(*c.s->pixel(3, 0), 3);
}

TEST(DrawContext, RefusesNegativeSizesAndMissingSurfaces) {
    DrawContext empty;
    Ctx c(PixelSurface::create(2, 2, 32));
    EXPECT_FALSE(empty.copyFrom(0, 0, 1, 1, c.dc, 0, 0));
    EXPECT_FALSE(c.dc.copyFrom(0, 0, 1, 1, empty, 0, 0));
    EXPECT_FALSE(c.dc.copyFrom(0, 0, -1, 1, c.dc, 0, 0));
    EXPECT_FALSE(c.dc.stretchFrom(0, 0, 1, 1, c.dc, 0, 0, -1, 1));
    EXPECT_TRUE(c.dc.copyFrom(0, 0, 0, 0, c.dc, 0, 0));
}

TEST(DrawContext, BlendFollowsTheIntegerRule) {
    struct Case {
        Bgra src, dst;
        std::uint8_t constant;
        Bgra expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {10, 20, 30, 40}, 255, {10, 20, 30, 40}},           // transparent keeps
        {{255, 255, 255, 255}, {0, 0, 0, 255}, 255, {255, 255, 255, 255}}, // opaque copies
        {{255, 255, 255, 255}, {0, 0, 0, 255}, 127, {127, 127, 127, 255}}, // k = 128
        {{128, 128, 128, 128}, {255, 255, 255, 255}, 255, {255, 255, 255, 255}},
        {{128, 0, 0, 128}, {0, 0, 0, 0}, 255, {128, 0, 0, 128}},
        {{100, 50, 0, 200},
         {200, 200, 200, 255},
         100,
         {(200 * 177 + 100 * 100) / 255, (200 * 177 + 50 * 100) / 255, 200 * 177 / 255,
          (255 * 177 + 200 * 100) / 255}},
    };
    for (const Case& c : cases) {
        Ctx d(filled(1, 1, 32, c.dst));
        Ctx s(filled(1, 1, 32, c.src));
        EXPECT_TRUE(d.dc.blendFrom(0, 0, 1, 1, s.dc, 0, 0, 1, 1, {c.constant, true}));
        EXPECT_EQ(at(*d.s, 0, 0), c.expected);
    }
    // A 24-bit destination keeps no alpha, and constant alpha without per-pixel alpha.
    Ctx d(filled(1, 1, 24, {0, 0, 0, 0}));
    Ctx s(filled(1, 1, 32, {200, 100, 50, 0}));
    EXPECT_TRUE(d.dc.blendFrom(0, 0, 1, 1, s.dc, 0, 0, 1, 1, {255, false}));
    EXPECT_EQ(at(*d.s, 0, 0), (Bgra{200, 100, 50, 0}));
}

TEST(DrawContext, StretchNearestAndSmooth) {
    Ctx src(PixelSurface::create(2, 1, 32));
    std::memcpy(src.s->pixel(0, 0), Bgra{0, 0, 0, 255}.data(), 4);
    std::memcpy(src.s->pixel(1, 0), Bgra{200, 200, 200, 255}.data(), 4);
    Ctx dst(PixelSurface::create(4, 1, 32));
    EXPECT_TRUE(dst.dc.stretchFrom(0, 0, 4, 1, src.dc, 0, 0, 2, 1));
    EXPECT_EQ(at(*dst.s, 1, 0)[0], 0);
    EXPECT_EQ(at(*dst.s, 2, 0)[0], 200);
    dst.dc.setStretchMode(StretchMode::Smooth);
    EXPECT_TRUE(dst.dc.stretchFrom(0, 0, 4, 1, src.dc, 0, 0, 2, 1));
    EXPECT_EQ(at(*dst.s, 0, 0)[0], 0);
    EXPECT_EQ(at(*dst.s, 1, 0)[0], 50);
    EXPECT_EQ(at(*dst.s, 2, 0)[0], 150);
    EXPECT_EQ(at(*dst.s, 3, 0)[0], 200);
    // Shrinking averages the covered pixels.
    Ctx one(PixelSurface::create(1, 1, 32));
    one.dc.setStretchMode(StretchMode::Smooth);
    EXPECT_TRUE(one.dc.stretchFrom(0, 0, 1, 1, src.dc, 0, 0, 2, 1));
    EXPECT_EQ(at(*one.s, 0, 0), (Bgra{100, 100, 100, 255}));
}

TEST(DrawContext, StretchFromOutsideTheSourceLeavesTheDestination) {
    for (StretchMode mode : {StretchMode::DropPixels, StretchMode::Smooth}) {
        Ctx src(filled(2, 2, 32, {5, 5, 5, 255}));
        Ctx dst(filled(12, 12, 32, {9, 9, 9, 9}));
        dst.dc.setStretchMode(mode);
        // The source rectangle reaches one pixel past the source on every side.
        EXPECT_TRUE(dst.dc.stretchFrom(0, 0, 12, 12, src.dc, -1, -1, 4, 4));
        EXPECT_EQ(at(*dst.s, 0, 0)[0], 9);
        EXPECT_EQ(at(*dst.s, 3, 3)[0], 5);
        EXPECT_EQ(at(*dst.s, 8, 8)[0], 5);
        EXPECT_EQ(at(*dst.s, 11, 11)[0], 9);
        EXPECT_TRUE(dst.dc.stretchFrom(0, 0, 6, 6, src.dc, INT32_MAX - 1, 0, INT32_MAX, 3));
    }
}

TEST(DrawContext, FillClipsAndLeavesAlphaZero) {
    Ctx c(filled(3, 2, 32, {1, 1, 1, 1}));
    EXPECT_TRUE(c.dc.fillRect({2, -5, 100, 1}, 0x00332211));
    EXPECT_EQ(at(*c.s, 2, 0), (Bgra{0x33, 0x22, 0x11, 0}));
    EXPECT_EQ(at(*c.s, 1, 0), (Bgra{1, 1, 1, 1}));
    EXPECT_EQ(at(*c.s, 2, 1), (Bgra{1, 1, 1, 1}));
}

// The blending transfer of the drawing routes: refusals, nearest stretching whatever the mode, all
// four bytes of a 32-bit destination, the colour bytes of a 24-bit one.
TEST(DrawContext, AlphaBlendRefusesEmptySizesAndSourcesOutside) {
    struct Case {
        const char* what;
        std::int32_t w, h, sx, sy, sw, sh;
    };
    const Case cases[] = {
        {"no width", 0, 2, 0, 0, 2, 2},
        {"negative height", 2, -2, 0, 0, 2, 2},
        {"no source width", 2, 2, 0, 0, 0, 2},
        {"negative source height", 2, 2, 0, 0, 2, -1},
        {"source left of 0", 2, 2, -1, 0, 2, 2},
        {"source past the right", 2, 2, 1, 0, 2, 2},
        {"source past the bottom", 2, 2, 0, 1, 2, 2},
        {"source beyond 32 bits", 2, 2, INT32_MAX, 0, INT32_MAX, 2},
    };
    for (const Case& c : cases) {
        Ctx src(filled(2, 2, 32, {1, 2, 3, 255}));
        Ctx dst(filled(4, 4, 32, {9, 9, 9, 9}));
        EXPECT_FALSE(dst.dc.alphaBlend(0, 0, c.w, c.h, src.dc, c.sx, c.sy, c.sw, c.sh, {255, true}))
            << c.what;
        EXPECT_EQ(at(*dst.s, 0, 0), (Bgra{9, 9, 9, 9})) << c.what;
    }
    DrawContext empty;
    Ctx src(filled(2, 2, 32, {1, 2, 3, 255}));
    EXPECT_FALSE(empty.alphaBlend(0, 0, 1, 1, src.dc, 0, 0, 1, 1, {255, true}));
    EXPECT_FALSE(src.dc.alphaBlend(0, 0, 1, 1, empty, 0, 0, 1, 1, {255, true}));
}

TEST(DrawContext, AlphaBlendStretchesByNearestPixel) {
    Ctx src(PixelSurface::create(2, 1, 32));
    std::memcpy(src.s->pixel(0, 0), Bgra{0, 0, 0, 255}.data(), 4);
    std::memcpy(src.s->pixel(1, 0), Bgra{100, 50, 200, 200}.data(), 4);
    for (StretchMode mode : {StretchMode::DropPixels, StretchMode::Smooth}) {
        Ctx dst(filled(5, 1, 32, {10, 10, 10, 10}));
        dst.dc.setStretchMode(mode);
        // Columns 0, 0, 0, 1, 1 (i × 2 ÷ 5); past the right edge nothing is written.
        EXPECT_TRUE(dst.dc.alphaBlend(0, 0, 6, 1, src.dc, 0, 0, 2, 1, {255, true}));
        EXPECT_EQ(at(*dst.s, 2, 0), (Bgra{0, 0, 0, 255}));
        const std::uint8_t kept = 10 * 55 / 255;
        EXPECT_EQ(at(*dst.s, 3, 0),
                  (Bgra{static_cast<std::uint8_t>(kept + 100), static_cast<std::uint8_t>(kept + 50),
                        static_cast<std::uint8_t>(kept + 200), static_cast<std::uint8_t>(kept + 200)}));
        EXPECT_EQ(dst.dc.stretchMode(), mode);
    }
    // Constant alpha without per-pixel alpha: every source pixel counts as opaque.
    Ctx d24(filled(1, 1, 24, {0, 0, 0, 0}));
    Ctx s(filled(1, 1, 32, {200, 100, 50, 0}));
    EXPECT_TRUE(d24.dc.alphaBlend(0, 0, 1, 1, s.dc, 0, 0, 1, 1, {127, false}));
    EXPECT_EQ(at(*d24.s, 0, 0), (Bgra{200 * 127 / 255, 100 * 127 / 255, 50 * 127 / 255, 0}));
}
