/*
 * Checks the three jobs of the coordinator of a group of controls: a registry sorted by address,
 * the hand-over of mouse capture, and one GDI+ start for each top-level window. FakeControl points
 * back to its coordinator and writes its releases to a log that several controls can share, which
 * shows their order. FakeHost stands in for the window system and keeps the markers by which
 * separate coordinators learn that GDI+ was already started. The host is set for the whole class,
 * so it has to be in place before a token is asked for and taken away before it is destroyed.
 */
#include "image/system/cCrossComm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

using image::cCrossComm;
using image::ICrossComm;

// A control that logs its releases together with what the coordinator said was captured then.
struct FakeControl : ICrossComm {
    cCrossComm* comm = nullptr;
    std::vector<ICrossComm*>* log = nullptr;
    ICrossComm* capturedDuringRelease = nullptr;
    int releases = 0;
    cCrossComm* CrossTalkClass() const override { return comm; }
    void ReleaseMouseCapture() override {
        ++releases;
        // Asked from inside the release, to show whom the coordinator still names as captured at
        // that moment.
        capturedDuringRelease = comm ? comm->CapturedControl() : nullptr;
        if (log)
            log->push_back(this);
    }
};

bool ascending(const std::vector<ICrossComm*>& v) {
    // std::less orders pointers to unrelated objects, which a plain < need not do. Equal
    // neighbours also pass as sorted, so duplicates are caught by the count of nine in the test
    // below.
    return std::is_sorted(v.begin(), v.end(), std::less<ICrossComm*>());
}

TEST(CrossComm, RegistryStaysSortedWithoutDuplicatesWhateverTheOrder) {
    // Array elements lie at rising addresses, so index order is address order: the first order
    // adds at the end each time, the second at the front, the third in between.
    std::array<FakeControl, 9> c;
    // Several orders of the same nine controls, each with a repeat and a null.
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1, 0}, {4, 0, 8, 2, 6, 1, 7, 3, 5}};
    for (const auto& order : orders) {
        cCrossComm comm;
        comm.AddRef(nullptr);
        // A null is dropped before any room is made for it; otherwise six slots would show here.
        EXPECT_EQ(comm.slotCount(), 0u);
        for (int i : order) {
            comm.AddRef(&c[i]);
            comm.AddRef(&c[i]);
            ASSERT_TRUE(ascending(comm.registered()));
        }
        EXPECT_EQ(comm.registered().size(), 9u);
    }
}

TEST(CrossComm, RegistryGrowsBySixAndShrinksToTheCount) {
    std::array<FakeControl, 12> c;
    cCrossComm comm;
    struct Step {
        bool add;
        int index;
        std::size_t count;
        std::size_t slots;
    };
    // The slots are the count rounded up to a multiple of six: the seventh control makes 12, going
    // back to six makes 6, and only an empty registry has 0. Removing control 9, which was never
    // added, and control 5 a second time must change nothing.
    const std::vector<Step> steps = {
        {true, 0, 1, 6},   {true, 1, 2, 6},  {true, 2, 3, 6},  {true, 3, 4, 6},  {true, 4, 5, 6},
        {true, 5, 6, 6},   {true, 6, 7, 12}, {false, 6, 6, 6}, {true, 6, 7, 12}, {true, 7, 8, 12},
        {false, 7, 7, 12}, {false, 6, 6, 6}, {false, 9, 6, 6}, {false, 0, 5, 6}, {false, 1, 4, 6},
        {false, 2, 3, 6},  {false, 3, 2, 6}, {false, 4, 1, 6}, {false, 5, 0, 0}, {false, 5, 0, 0},
    };
    for (const Step& s : steps) {
        if (s.add)
            comm.AddRef(&c[s.index]);
        else
            comm.RemoveRef(&c[s.index]);
        EXPECT_EQ(comm.registered().size(), s.count) << (s.add ? "add " : "remove ") << s.index;
        EXPECT_EQ(comm.slotCount(), s.slots) << (s.add ? "add " : "remove ") << s.index;
    }
}

TEST(CrossComm, CaptureHandOverReleasesThePreviousControlOnce) {
    std::vector<ICrossComm*> log;
    FakeControl a, b;
    cCrossComm comm;
    a.comm = b.comm = &comm;
    a.log = b.log = &log;
    comm.AddRef(&a);
    comm.AddRef(&b);

    comm.setCapturedControl(&a);
    // Capturing the control that already has the capture is no hand-over, so nothing is released.
    comm.setCapturedControl(&a);
    EXPECT_TRUE(log.empty());
    comm.setCapturedControl(&b);
    EXPECT_EQ(log, std::vector<ICrossComm*>{&a});
    // The old control is released before the new one is stored: during its release, a still finds
    // itself captured.
    EXPECT_EQ(a.capturedDuringRelease, &a);
    EXPECT_EQ(comm.CapturedControl(), &b);
    comm.setCapturedControl(nullptr);
    EXPECT_EQ(log, (std::vector<ICrossComm*>{&a, &b}));
    EXPECT_EQ(comm.CapturedControl(), nullptr);
}

TEST(CrossComm, RemovingTheCapturedControlForgetsItWithoutARelease) {
    FakeControl a, stranger;
    cCrossComm comm;
    a.comm = stranger.comm = &comm;
    comm.AddRef(&a);
    comm.setCapturedControl(&a);
    comm.RemoveRef(&a);
    EXPECT_EQ(comm.CapturedControl(), nullptr);
    EXPECT_EQ(a.releases, 0);
    // A control that never registered is still forgotten as the captured one.
    comm.setCapturedControl(&stranger);
    // The captured control is compared apart from the registry look-up. If a removal that finds
    // nothing registered returned early, the coordinator would keep a pointer to a control that
    // may be gone.
    comm.RemoveRef(&stranger);
    EXPECT_EQ(comm.CapturedControl(), nullptr);
    EXPECT_EQ(stranger.releases, 0);
}

// A window system of nested windows, some carrying the marker; GDI+ may be missing.
struct FakeHost : image::GdiplusWindowHost {
    std::vector<std::pair<void*, void*>> parents; // window → parent or owner
    std::vector<void*> marked;
    bool gdiplusPresent = true;
    int starts = 0;
    // Climbs one link at a time and scans the list again after each step, so the order of the
    // pairs does not matter: panel leads to frame, frame to top, and top has no entry. A cycle in
    // the list would never end.
    void* topLevelWindow(void* w) override {
        for (bool moved = true; moved;) {
            moved = false;
            for (auto& [child, parent] : parents)
                if (child == w) {
                    w = parent;
                    moved = true;
                    break;
                }
        }
        return w;
    }
    bool hasMarker(void* top) override {
        return std::find(marked.begin(), marked.end(), top) != marked.end();
    }
    // Tokens are 101, 102 and so on, so a token also tells which start it came from. A missing
    // GDI+ gives 0 and is not counted as a start.
    std::int32_t startGdiplus() override { return gdiplusPresent ? ++starts + 100 : 0; }
    bool createMarker(void* top, std::int32_t) override {
        marked.push_back(top);
        return true;
    }
};

TEST(CrossComm, GdiplusStartsOncePerTopLevelWindow) {
    int top = 0, frame = 0, panel = 0, otherTop = 0;
    FakeHost host;
    host.parents = {{&panel, &frame}, {&frame, &top}};
    cCrossComm::setWindowHost(&host);

    // Each coordinator keeps its own token: 101 for the one that started GDI+, -1 for one that
    // found the marker on the same top window, 0 for no window or a failed start.
    cCrossComm first, second, third, none;
    first.ManageGDIToken(&panel);
    EXPECT_EQ(first.gdiToken(), 101);
    EXPECT_EQ(host.marked, std::vector<void*>{&top});
    second.ManageGDIToken(&frame);
    EXPECT_EQ(second.gdiToken(), -1);
    EXPECT_EQ(host.marked.size(), 1u);
    EXPECT_EQ(host.starts, 1);
    none.ManageGDIToken(nullptr);
    EXPECT_EQ(none.gdiToken(), 0);

    host.gdiplusPresent = false;
    third.ManageGDIToken(&otherTop);
    EXPECT_EQ(third.gdiToken(), 0);
    // The failed start left no marker on the other window, so that window does not pass for one
    // where GDI+ runs.
    EXPECT_EQ(host.marked.size(), 1u);
    // The host is a local of this test; the class must not keep a pointer to it.
    cCrossComm::setWindowHost(nullptr);
}

} // namespace
