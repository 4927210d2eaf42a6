// The picture control's input under a real X server: pointer and keys come from the server's XTEST
// extension, so Qt sees them as it sees a user's (the server's own pointer grab, its auto-repeat).
#include "PictureFixtures.h"
#include "support/QtTestSupport.h"
#include "support/WindowSystem.h"

#include <QGuiApplication>

#include <xcb/xcbext.h>

#include <sys/uio.h>

using namespace Qt::StringLiterals;
using picturecontrol::PngImage;

namespace {

// The XTEST request FakeInput (minor opcode 2): one input event as if from the devices.
struct FakeInputRequest {
    std::uint8_t majorOpcode = 0, minorOpcode = 2;
    std::uint16_t length = 9;
    std::uint8_t type = 0, detail = 0, pad0[2] = {};
    std::uint32_t time = 0, root = 0;
    std::uint8_t pad1[8] = {};
    std::int16_t rootX = 0, rootY = 0;
    std::uint8_t pad2[7] = {};
    std::uint8_t deviceid = 0;
};
static_assert(sizeof(FakeInputRequest) == 36);

xcb_extension_t xtestExtension = {"XTEST", 0};

void fakeInput(std::uint8_t type, std::uint8_t detail, QPoint at = {}) {
    xcb_connection_t* c = support::x11();
    FakeInputRequest r;
    r.type = type;
    r.detail = detail;
    if (type == XCB_MOTION_NOTIFY) {
        r.root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        r.rootX = std::int16_t(at.x());
        r.rootY = std::int16_t(at.y());
    }
    const xcb_protocol_request_t request = {1, &xtestExtension, 2, 1};
    iovec parts[3];
    parts[2].iov_base = &r;
    parts[2].iov_len = sizeof r;
    xcb_send_request(c, 0, parts + 2, &request);
    xcb_flush(c);
    support::xEventsDelivered(); // the server's event back through Qt
}

void pointTo(const QWidget* w, QPoint at) {
    fakeInput(XCB_MOTION_NOTIFY, 0, w->mapToGlobal(at));
}
void button(std::uint8_t b, bool down) {
    fakeInput(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, b);
}
void key(std::uint8_t keycode, bool down) {
    fakeInput(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode);
}

bool hasXtest() {
    const xcb_query_extension_reply_t* e = xcb_get_extension_data(support::x11(), &xtestExtension);
    return e && e->present;
}

class InputOnX : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(support::x11(), nullptr);
        if (!hasXtest())
            GTEST_SKIP() << "the X server has no XTEST";
        host.window->move(100, 100);
        a = host.control(20, 20, 40, 40, u"A"_s);
        a->setAutoSize(false);
        a->setScaleMethod(PngImage::ScaleActualSize);
        a->setHitTest(3); // a margin of 10 pixels around the picture is not the control's
        ASSERT_TRUE(a->LoadImage_FromArray(pctest::pngBytes(pctest::framed(40, 40, 10))));
        QObject::connect(a, &PngImage::MouseDown,
                         [this](short& b, short&, float, float) { events << u"down %1"_s.arg(b); });
        QObject::connect(a, &PngImage::MouseUp,
                         [this](short& b, short&, float, float) { events << u"up %1"_s.arg(b); });
        QObject::connect(a, &PngImage::MouseMove, [this](short& b, short&, float, float) {
            if (b != 0 && (events.isEmpty() || events.back() != u"move"_s))
                events << u"move"_s; // moves with a button held, once per run
        });
        QObject::connect(a, &PngImage::Click, [this](short& b) { events << u"click %1"_s.arg(b); });
        QObject::connect(a, &PngImage::KeyDown,
                         [this](short& k, short&) { events << u"keydown %1"_s.arg(k); });
        QObject::connect(a, &PngImage::KeyPress, [this](short& k) { events << u"keypress %1"_s.arg(k); });
        QObject::connect(a, &PngImage::KeyUp, [this](short& k, short&) { events << u"keyup %1"_s.arg(k); });
        host.window->show();
        ASSERT_TRUE(support::shownAndSettled(host.window.get()));
        host.window->activateWindow();
        ASSERT_TRUE(support::runUntil([&] { return support::hasInputFocus(host.window.get()); }, 3000));
        ASSERT_TRUE(support::windowSystemSettled());
    }
    pctest::Host host;
    PngImage* a = nullptr;
    QStringList events;
};

// Waits until the control has raised what is expected (the server's events come back through Qt).
bool raised(const QStringList& events, const QStringList& expected) {
    support::runUntil([&] { return events == expected; }, 2000);
    return events == expected;
}

TEST_F(InputOnX, APressOnThePictureKeepsTheMouseUntilItsRelease) {
    pctest::Delivered parent(host.window.get());
    pointTo(a, {20, 20});
    button(1, true);
    pointTo(a, {300, 250}); // outside the window
    pointTo(a, {310, 260});
    button(1, false);
    EXPECT_TRUE(raised(events, {u"down 1"_s, u"move"_s, u"up 1"_s})) << events.join(u", "_s).toStdString();
    EXPECT_EQ(parent.events, QStringList{});

    // Pressed on the margin and released on the picture: the parent's, nothing of the control's.
    events.clear();
    pointTo(a, {2, 2});
    button(1, true);
    pointTo(a, {20, 20});
    button(1, false);
    ASSERT_TRUE(support::runUntil([&] { return parent.events.size() == 2; }, 2000));
    EXPECT_EQ(parent.events, (QStringList{u"press 1"_s, u"release 1"_s}));
    EXPECT_EQ(events, QStringList{});
}

TEST_F(InputOnX, AClickGivesTheKeysAndAHeldKeyRepeatsItsPressOnly) {
    pointTo(a, {20, 20});
    button(1, true);
    button(1, false);
    ASSERT_TRUE(support::runUntil([&] { return a->hasFocus(); }, 2000));
    events.clear();
    pctest::Delivered delivered(a);
    // Keycodes of the server's standard keyboard: 38 the A key, 119 Delete.
    key(38, true);
    // Held until the server repeats it (after its auto-repeat delay).
    support::runUntil([&] { return delivered.events.count(u"repeat"_s) > 1; }, 5000);
    key(38, false);
    ASSERT_TRUE(support::runUntil([&] { return delivered.events.endsWith(u"key release"_s); }, 2000));
    ASSERT_TRUE(support::xEventsDelivered());
    ASSERT_GT(delivered.events.count(u"repeat"_s), 1) << "no auto-repeat seen";
    EXPECT_EQ(events.count(u"keydown 65"_s), events.count(u"keypress 97"_s));
    EXPECT_GT(events.count(u"keydown 65"_s), delivered.events.count(u"key release"_s));
    // One KeyUp per release that Qt gives without the repeat mark: one, unless a busy machine
    // kept Qt from seeing a repeat's press behind its release in time.
    EXPECT_EQ(events.count(u"keyup 65"_s), delivered.events.count(u"key release"_s));
    EXPECT_EQ(events.back(), u"keyup 65"_s);

    events.clear();
    key(119, true);
    key(119, false);
    EXPECT_TRUE(raised(events, {u"keydown 46"_s, u"keyup 46"_s})) << events.join(u", "_s).toStdString();
}

} // namespace
