/*
 * Drives the PngImage control with synthetic mouse, keyboard, drag and window events and compares
 * the signals it raises, in order, with lists written out by hand. Most cases run on two 20 by 20
 * controls, A and B, side by side in one window, whose events land in one shared log, so the order
 * between the controls can be checked as well. Events go either straight to a control, which tests
 * its own answer, or through the window, which also tests who receives them. Waits run the event
 * loop up to a limit, so timers for fades, the leave poll and shut-downs get their turn. A last
 * test follows the GDI+ starts that controls share within a top-level window.
 */
#include "PictureFixtures.h"

#include "image/system/cCrossComm.h"
#include "picturecontrol/GdiplusWindowHost.h"
#include "picturecontrol/PropertyBag.h"
#include "platform/forms/Form.h"

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;
using picturecontrol::PngImage;

namespace {

// Records the mouse and fade events of controls in one list, in order.
struct EventLog {
    // Filled by the watched controls as they emit and cleared by the tests between phases, so an
    // expected list covers what happened since the last clear.
    QStringList events;
    // The connections hold the address of this log and a copy of the name, so a log copied after
    // this call would stay empty while the original went on filling.
    void watch(PngImage* c, const QString& name) {
        QObject::connect(c, &PngImage::MouseEnter, [this, name] { events << name + u" enter"_s; });
        QObject::connect(c, &PngImage::MouseExit, [this, name] { events << name + u" exit"_s; });
        // The arguments are references that a handler may change; the log just reads them, so
        // watching a control does not alter what it does next.
        QObject::connect(c, &PngImage::Click,
                         [this, name](short& b) { events << name + u" click %1"_s.arg(b); });
        QObject::connect(c, &PngImage::MouseDown, [this, name](short& b, short&, float, float) {
            events << name + u" down %1"_s.arg(b);
        });
        QObject::connect(c, &PngImage::MouseUp, [this, name](short& b, short&, float, float) {
            events << name + u" up %1"_s.arg(b);
        });
        QObject::connect(c, &PngImage::DblClick,
                         [this, name](short& b) { events << name + u" dblclick %1"_s.arg(b); });
    }
};

// Waits, up to 2 s, until a fade of `reference` started now has stepped twice by its timer: a
// timer of the same interval started before it would have fired by then.
bool aFadeOfTheSameIntervalStepped(PngImage* reference, std::int32_t interval) {
    // From 100 the first step gives 90 inside the call, so reaching 70 takes two timer steps, 80
    // and 70. One timer step could tie with the timer under test; the second leaves it time to
    // have fired.
    reference->setOpacity(100);
    reference->FadeInOut(0, 10, interval); // 90 at once
    const bool stepped = QTest::qWaitFor([&] { return reference->Opacity() <= 70; }, 2000);
    // A step of 0 ends the fade, and the reference control stays at the opacity it had reached, so
    // no timer of it runs on into the rest of the test.
    reference->FadeInOut(reference->Opacity(), 0); // stops it
    return stepped;
}

// A covers x 0 to 20 of the window and B x 20 to 40. Points given to a control are its own, so
// (10, 10) is the middle of either one, while points given to the window hit A there.
class PngImageMouse : public ::testing::Test {
  protected:
    void SetUp() override {
        a = host.control(0, 0, 20, 20, u"A"_s);
        b = host.control(20, 0, 20, 20, u"B"_s);
        for (PngImage* c : {a, b}) {
            // With automatic sizing off and the picture at its actual size, one picture pixel is
            // one control pixel. The margin of 5 then puts the visible part at 5 to 15, which the
            // hit tests below rely on.
            c->setAutoSize(false);
            c->setScaleMethod(PngImage::ScaleActualSize);
            // A failed assertion in SetUp keeps the test body from running, so no test works on a
            // control without its picture.
            ASSERT_TRUE(c->LoadImage_FromArray(pctest::pngBytes(pctest::framed(20, 20, 5))));
        }
        // The log is connected before the window is shown, so events raised by showing it are
        // recorded too.
        log.watch(a, u"A"_s);
        log.watch(b, u"B"_s);
        host.window->show();
    }
    pctest::Host host;
    // Plain pointers to controls in the host's window. A test that deletes one early sets its
    // pointer to null.
    PngImage* a = nullptr;
    PngImage* b = nullptr;
    EventLog log;
};

TEST_F(PngImageMouse, ControlsOfOneParentShareOneCoordinator) {
    ASSERT_NE(a->CrossTalkClass(), nullptr);
    EXPECT_EQ(a->CrossTalkClass(), b->CrossTalkClass());
    EXPECT_EQ(a->CrossTalkClass()->registered().size(), 2u);
    // Hiding takes the control out of the coordinator's list at once, without the event loop
    // running.
    b->hide();
    EXPECT_EQ(a->CrossTalkClass()->registered().size(), 1u);
    // B is shown again before it is deleted, so the last count tests that destruction removes a
    // control that had come back, not one already gone.
    b->show();
    delete b;
    b = nullptr;
    EXPECT_EQ(a->CrossTalkClass()->registered().size(), 1u);
}

TEST_F(PngImageMouse, MovingStraightFromOneControlToTheNext) {
    // 3 is the answer for a hit and 0 for a miss. The second hit inside A adds no further enter
    // event, as the list checked below shows.
    EXPECT_EQ(a->hitTestPoint(10, 10), 3);
    EXPECT_EQ(a->hitTestPoint(12, 11), 3);
    EXPECT_TRUE(a->isMouseOver());
    EXPECT_TRUE(a->leavePollRunning());
    // No miss was reported to A: B's hit alone makes A exit, before B's own enter, and ends A's
    // leave poll. Without that order a handler would see two controls under the mouse at the same
    // time.
    EXPECT_EQ(b->hitTestPoint(10, 10), 3);
    EXPECT_EQ(log.events, (QStringList{u"A enter"_s, u"A exit"_s, u"B enter"_s}));
    EXPECT_FALSE(a->leavePollRunning());
    // A transparent margin is no part of the picture with HitTest 3, and is with HitTest 0.
    b->setHitTest(3);
    // The point (1, 1) lies in the margin of 5, so B exits as the fourth event. Asking again finds
    // B already left and adds nothing, and the hit at (10, 10) enters it as the fifth.
    EXPECT_EQ(b->hitTestPoint(1, 1), 0);
    EXPECT_EQ(log.events.back(), u"B exit"_s);
    EXPECT_EQ(b->hitTestPoint(1, 1), 0);
    EXPECT_EQ(log.events.size(), 4);
    EXPECT_EQ(b->hitTestPoint(10, 10), 3);
    b->setHitTest(0);
    // B is still entered from the hit before, so the margin point now counts as a hit without
    // raising a new event.
    EXPECT_EQ(b->hitTestPoint(2, 2), 3);
    EXPECT_EQ(log.events.size(), 5);
}

TEST_F(PngImageMouse, LeavingIsNoticedOnceByTheHitTestOrThePoll) {
    a->hitTestPoint(10, 10);
    // The cursor is far away: the poll notices within 100 ms.
    QCursor::setPos(host.window->mapToGlobal(QPoint(300, 250)));
    // The limit of 2 s is far above the poll's 100 ms, so a slow machine does not fail the test;
    // the wait ends as soon as the control notices.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a->isMouseOver(); }, 2000));
    a->hitTestPoint(50, 50); // the hit test later finds nothing new
    EXPECT_EQ(log.events, (QStringList{u"A enter"_s, u"A exit"_s}));
}

TEST_F(PngImageMouse, DisablingClearsTheCaptureWithoutMouseExit) {
    a->hitTestPoint(10, 10);
    // The mouse is over A when it is disabled. The over state and the coordinator's captured
    // control are both dropped, yet the log still holds just the enter, and the hit rectangle
    // keeps the control's full size.
    a->setControlEnabled(false);
    EXPECT_FALSE(a->isMouseOver());
    EXPECT_EQ(a->CrossTalkClass()->CapturedControl(), nullptr);
    EXPECT_EQ(log.events, QStringList{u"A enter"_s});
    EXPECT_EQ(a->hitRectangle(), (image::PixelRect{0, 0, 20, 20}));
}

TEST_F(PngImageMouse, ButtonStateOfClicks) {
    // Sent straight to the control, a press and a release give one Click that carries the button:
    // 1 for left, 2 for right.
    QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(a, Qt::RightButton, {}, QPoint(10, 10));
    // The filter matches a part of the text, so it would let a dblclick entry through as well; an
    // unexpected double click makes the lists differ.
    EXPECT_EQ(log.events.filter(u"click"_s), (QStringList{u"A click 1"_s, u"A click 2"_s}));
    EXPECT_TRUE(log.events.contains(u"A down 1"_s));
    EXPECT_TRUE(log.events.contains(u"A up 1"_s));
    // A release of a button never pressed on the control: the next Click reports 0.
    QTest::mouseRelease(a, Qt::MiddleButton, {}, QPoint(10, 10));
    EXPECT_EQ(log.events.filter(u"click"_s).back(), u"A click 0"_s);
}

TEST_F(PngImageMouse, ADoubleClickRaisesNoSecondClick) {
    // Through the window, as the window system delivers a double click.
    QWindow* window = host.window->windowHandle();
    // A window that is not yet exposed may not pass mouse events on to its controls, so each test
    // that sends them through the window waits here first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(10, 10));
    // Whether an enter comes first depends on where the mouse was before, which is not the subject
    // here.
    log.events.removeAll(u"A enter"_s);
    // The second press raises DblClick in place of a second MouseDown, and the second release
    // raises MouseUp without a Click.
    EXPECT_EQ(log.events,
              (QStringList{u"A down 1"_s, u"A up 1"_s, u"A click 1"_s, u"A dblclick 1"_s, u"A up 1"_s}));
    // The next single click clicks again.
    log.events.clear();
    QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(log.events.filter(u"click"_s), QStringList{u"A click 1"_s});
}

TEST_F(PngImageMouse, KeyEventsGiveTheHostsKeyCodesAndShiftBits) {
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        // The code is the same for press and release, but the shift bits may differ, because a
        // modifier key counts itself as held on its press and no longer on its release.
        short code, downShift, upShift;
    };
    // Shift is bit 1, Ctrl 2 and Alt 4, so Ctrl and Alt together give 6. Letters use the code of
    // their capital, 65 for a. Function keys count up from 112, so F12 is 112 + 11 = 123. Shift+1
    // arrives from Qt as an exclamation mark and must still give 49, the code of the 1 key, while
    // a digit on the keypad has a code of its own, 101 for 5.
    const Case cases[] = {
        {"Enter", Qt::Key_Return, {}, 13, 0, 0},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 13, 0, 0},
        {"Esc", Qt::Key_Escape, {}, 27, 0, 0},
        {"Left", Qt::Key_Left, {}, 37, 0, 0},
        {"Down", Qt::Key_Down, {}, 40, 0, 0},
        {"F1", Qt::Key_F1, {}, 112, 0, 0},
        {"F12", Qt::Key_F12, {}, 123, 0, 0},
        {"a", Qt::Key_A, {}, 65, 0, 0},
        {"Shift+Z", Qt::Key_Z, Qt::ShiftModifier, 90, 1, 1},
        {"Ctrl+Alt+Delete", Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier, 46, 6, 6},
        {"7", Qt::Key_7, {}, 55, 0, 0},
        {"Shift+1", Qt::Key_Exclam, Qt::ShiftModifier, 49, 1, 1},
        {"keypad 5", Qt::Key_5, Qt::KeypadModifier, 101, 0, 0},
        {"keypad +", Qt::Key_Plus, Qt::KeypadModifier, 107, 0, 0},
        {"=", Qt::Key_Equal, {}, 187, 0, 0},
        {";", Qt::Key_Semicolon, {}, 186, 0, 0},
        {"Space", Qt::Key_Space, {}, 32, 0, 0},
        {"Backspace", Qt::Key_Backspace, {}, 8, 0, 0},
        {"Ctrl+Tab (Tab alone moves the focus)", Qt::Key_Tab, Qt::ControlModifier, 9, 2, 2},
        {"Shift itself", Qt::Key_Shift, {}, 16, 1, 0},
        {"Ctrl itself", Qt::Key_Control, Qt::ControlModifier, 17, 2, 0},
        {"a key without a code", Qt::Key_LaunchMail, {}, 0, 0, 0},
    };
    // Each entry is 0 for KeyDown or 1 for KeyUp, then the code, then the shift bits.
    QList<QList<int>> seen;
    QObject::connect(a, &PngImage::KeyDown, [&](short& code, short& shift) {
        seen << QList<int>{0, code, shift};
    });
    QObject::connect(a, &PngImage::KeyUp, [&](short& code, short& shift) {
        seen << QList<int>{1, code, shift};
    });
    for (const Case& c : cases) {
        seen.clear();
        QKeyEvent down(QEvent::KeyPress, c.key, c.modifiers);
        QKeyEvent up(QEvent::KeyRelease, c.key, c.modifiers);
        QCoreApplication::sendEvent(a, &down);
        QCoreApplication::sendEvent(a, &up);
        // sendEvent returns after the handlers have run, so no wait is needed. A key without a
        // code still raises both events, with code 0.
        EXPECT_EQ(seen, (QList<QList<int>>{{0, c.code, c.downShift}, {1, c.code, c.upShift}})) << c.what;
    }
}

TEST_F(PngImageMouse, TheDragsEffectIsTheHandlersAnswer) {
    a->setOLEDropMode(1);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(u"/home/工头/图片.png"_s)});
    QList<int> states;
    // The -1 is no valid offer, so if OLEDragOver were not raised the check for 3 would fail. The
    // 3 is copy, 1, and move, 2, both offered.
    std::int32_t answer = 0, offered = -1;
    int drops = 0;
    QObject::connect(
        a, &PngImage::OLEDragOver,
        [&](image::DropDataObject*, std::int32_t& effect, short&, short&, float, float, short& state) {
            states << state;
            offered = effect;
            effect = answer;
        });
    QObject::connect(a, &PngImage::OLEDragDrop,
                     [&](image::DropDataObject* data, std::int32_t& effect, short&, short&, float, float) {
                         ++drops;
                         ASSERT_EQ(data->Files.size(), 1u);
                         effect = answer;
                     });
    const Qt::DropActions offer = Qt::CopyAction | Qt::MoveAction;
    // Plays the events Qt sends to a widget during a drag: enter, a move at the same point, a move
    // 2 right and 1 down, then a drop or a leave. It returns whether the last move or the drop was
    // accepted, and with which action.
    const auto drag = [&](QPoint at, bool drop) {
        QDragEnterEvent enter(at, offer, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(a, &enter);
        QDragMoveEvent withEnter(at, offer, &mime, Qt::LeftButton, {}); // sent with the enter
        QCoreApplication::sendEvent(a, &withEnter);
        QDragMoveEvent move(at + QPoint(2, 1), offer, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(a, &move);
        // The answer to the move is read before the drag ends; a drop replaces it with its own.
        std::pair<bool, Qt::DropAction> result{move.isAccepted(), move.dropAction()};
        if (drop) {
            QDropEvent dropped(QPointF(at + QPoint(2, 1)), offer, &mime, Qt::LeftButton, {});
            QCoreApplication::sendEvent(a, &dropped);
            result = {dropped.isAccepted(), dropped.dropAction()};
        } else {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(a, &leave);
        }
        return result;
    };

    // Effect 0 refuses: the drag is told so and no drop follows.
    answer = 0;
    EXPECT_EQ(drag(QPoint(10, 10), true), (std::pair{false, Qt::IgnoreAction}));
    // State 0 is entering and 2 is moving. Three events were sent before the drop but two states
    // came, so the move that accompanies the enter raises nothing of its own.
    EXPECT_EQ(states, (QList<int>{0, 2}));
    EXPECT_EQ(offered, 3);
    // The drop event was sent all the same; the control does not pass it on after an answer of 0.
    EXPECT_EQ(drops, 0);
    // Entering and leaving: 0, 2, 1.
    states.clear();
    EXPECT_EQ(drag(QPoint(10, 10), false).first, false);
    EXPECT_EQ(states, (QList<int>{0, 2, 1}));
    // Effect 2 takes a copy: a drop is never a move.
    states.clear();
    answer = 2;
    // The handler answers move, but the source is told copy. A source told that its file was moved
    // may delete the original.
    EXPECT_EQ(drag(QPoint(10, 10), true), (std::pair{true, Qt::CopyAction}));
    EXPECT_EQ(states, (QList<int>{0, 2}));
    EXPECT_EQ(drops, 1);
}

// MouseDown reports its position in the unit of the form that holds the control, not in pixels.
// Mode 1 is twips, 1440 to the inch, so at 96 pixels to the inch one pixel is 15 and the point (4,
// 6) becomes (60, 90). Mode 3 is pixels and leaves (4, 6) as it is.
TEST(PngImageEvents, MouseCoordinatesAreInTheFormsScaleMode) {
    pctest::Host warmUp; // installs the platform
    auto form = std::make_unique<platform::Form>();
    EXPECT_EQ(form->ScaleMode(), 1);
    QList<QPointF> downs;
    const auto place = [&] {
        auto* c = new PngImage(form->body());
        c->setGeometry(0, 0, 20, 20);
        c->setAutoSize(false);
        EXPECT_TRUE(c->LoadImage_FromStdPicture(pctest::opaque(20, 20)));
        QObject::connect(c, &PngImage::MouseDown,
                         [&](short&, short&, float x, float y) { downs << QPointF(x, y); });
        return c;
    };
    PngImage* twips = place();
    EXPECT_EQ(twips->parentScaleMode(), 1);
    QTest::mousePress(twips, Qt::LeftButton, {}, QPoint(4, 6));
    form->setScaleMode(3);
    twips->Refresh(); // reads the parent's scale mode again
    QTest::mousePress(twips, Qt::LeftButton, {}, QPoint(4, 6));
    EXPECT_EQ(downs, (QList<QPointF>{{60, 90}, {4, 6}}));
}

TEST_F(PngImageMouse, FadeStepsAndTheirEnd) {
    struct Case {
        int start, target, step, interval;
        QList<int> opacities; // every value the property took, in order
    };
    // From 50 to 100 in steps of 30 the values are 80 and then 100, as 110 would pass the target.
    // A fade to the value it starts from takes no step, changes nothing and reports no end.
    const QList<Case> cases = {
        {100, 0, 10, 30, {90, 80, 70, 60, 50, 40, 30, 20, 10, 0}},
        {50, 100, 30, 5, {80, 100}},
        {40, 40, 10, 30, {}},
    };
    for (const Case& t : cases) {
        // The start value is set before the signal is connected, so it does not appear among the
        // values seen.
        a->setOpacity(t.start);
        QList<int> seen;
        const auto conn = QObject::connect(a, &PngImage::PropertyChanged, [&](const QString& n) {
            if (n == u"Opacity"_s)
                seen << a->Opacity();
        });
        QSignalSpy done(a, &PngImage::FadeTerminated);
        a->FadeInOut(t.target, t.step, t.interval);
        if (!t.opacities.isEmpty()) {
            EXPECT_EQ(seen.first(), t.opacities.first()); // the first step at once
            ASSERT_TRUE(done.wait(3000));
            EXPECT_EQ(done.first().at(0).toInt(), t.target);
        } else {
            // There is no end signal to wait for, so B's fade serves as the clock: once it has
            // stepped twice, a timer wrongly started on A would have fired too.
            ASSERT_TRUE(aFadeOfTheSameIntervalStepped(b, t.interval));
            EXPECT_EQ(done.count(), 0);
        }
        EXPECT_EQ(seen, t.opacities);
        // The handler writes to a list that ends with this round of the loop, so it must be
        // disconnected before the next round changes the opacity.
        QObject::disconnect(conn);
    }
}

TEST_F(PngImageMouse, AStoppedFadeEndsSilentlyAndHidingStopsIt) {
    QSignalSpy done(a, &PngImage::FadeTerminated);
    a->FadeInOut(0, 10, 30);
    EXPECT_EQ(a->Opacity(), 90);
    // A step of 0 stops the fade where it is: the target of 50 is not taken and the opacity stays
    // at 90. The next fade therefore starts at 90 and is at 80 when hiding stops it.
    a->FadeInOut(50, 0);
    EXPECT_EQ(a->fadeStep(), 0);
    a->FadeInOut(0, 10, 30);
    a->hide();
    EXPECT_EQ(a->fadeStep(), 0);
    ASSERT_TRUE(aFadeOfTheSameIntervalStepped(b, 30));
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(a->Opacity(), 80);
    // A step beyond any range still ends at the target.
    a->show();
    // The size of INT32_MIN does not fit into 32 bits, so merely dropping its sign would overflow.
    // The fade must still go from 80 up to 100.
    a->FadeInOut(100, INT32_MIN, 10);
    // With so large a step the end may be reported inside FadeInOut itself, before a wait could
    // begin, so the count is looked at first.
    ASSERT_TRUE(done.count() == 1 || done.wait(1000));
    EXPECT_EQ(a->Opacity(), 100);
}

// The place of the first press settles the owner. Pressed on the picture, the control gets each
// later move, press and release wherever the mouse is; pressed on the margin, the parent gets the
// presses and releases even over the picture. Ownership ends when the last held button goes up,
// not the first.
TEST_F(PngImageMouse, ThePressDecidesWhoGetsTheMouseUntilItsLastButtonIsUp) {
    a->setHitTest(3); // the margin of 5 pixels is no part of the picture
    QWindow* window = host.window->windowHandle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QObject::connect(a, &PngImage::MouseMove, [&](short& b, short&, float, float) {
        if (b != 0) // moves with a button held; hovering is another matter
            log.events << u"A move %1"_s.arg(b);
    });
    // Records the presses and releases that reach the window itself, which shows that an event the
    // control passed over went to its parent and was not lost.
    pctest::Delivered parent(host.window.get());
    enum Kind { Press, Move, Release };
    struct Step {
        Kind kind;
        Qt::MouseButton button;
        QPoint at; // in the window: A is 0..20, its picture 5..15
    };
    struct Case {
        const char* what;
        QList<Step> steps;
        // What the control and its parent must have received, in order. An empty list is a claim
        // too: that side must have seen none of the recorded events.
        QStringList control, parent;
    };
    const Qt::MouseButton L = Qt::LeftButton, R = Qt::RightButton;
    const QPoint picture(10, 10), margin(1, 1), away(100, 100);
    // A release outside the picture gives MouseUp without Click, whether it is far away or on the
    // margin. Dragging away and back before the release does give a Click. In the two-button case
    // the left button goes up first, and the right button's release still belongs to the control.
    const Case cases[] = {
        {"pressed on the picture, released far from the control",
         {{Press, L, picture}, {Move, L, away}, {Release, L, away}},
         {u"A down 1"_s, u"A move 1"_s, u"A up 1"_s},
         {}},
        {"pressed on the picture, released on its margin",
         {{Press, L, picture}, {Move, L, margin}, {Release, L, margin}},
         {u"A down 1"_s, u"A move 1"_s, u"A up 1"_s},
         {}},
        {"pressed on the picture, dragged away and back",
         {{Press, L, picture}, {Move, L, away}, {Move, L, picture}, {Release, L, picture}},
         {u"A down 1"_s, u"A move 1"_s, u"A move 1"_s, u"A up 1"_s, u"A click 1"_s},
         {}},
        {"a second button pressed and released away while the first holds the control",
         {{Press, L, picture}, {Move, L, away}, {Press, R, away}, {Release, L, away}, {Release, R, away}},
         {u"A down 1"_s, u"A move 1"_s, u"A down 2"_s, u"A up 1"_s, u"A up 2"_s},
         {}},
        {"pressed on the margin, released on the picture",
         {{Press, L, margin}, {Move, L, picture}, {Release, L, picture}},
         {},
         {u"press 1"_s, u"release 1"_s}},
        {"pressed on the margin, a second button on the picture",
         {{Press, L, margin},
          {Move, L, picture},
          {Press, R, picture},
          {Release, R, picture},
          {Release, L, picture}},
         {},
         {u"press 1"_s, u"press 2"_s, u"release 2"_s, u"release 1"_s}},
    };
    for (const Case& c : cases) {
        // The mouse goes to the starting point before the logs are cleared, so what hovering
        // raises on the way is not counted.
        QTest::mouseMove(window, c.steps.first().at);
        log.events.clear();
        parent.events.clear();
        for (const Step& s : c.steps) {
            if (s.kind == Press)
                QTest::mousePress(window, s.button, {}, s.at);
            else if (s.kind == Release)
                QTest::mouseRelease(window, s.button, {}, s.at);
            else
                QTest::mouseMove(window, s.at);
        }
        // Enter and exit depend on the path of the mouse, and this test compares just the button
        // events and the moves made with a button held.
        log.events.removeAll(u"A enter"_s);
        log.events.removeAll(u"A exit"_s);
        EXPECT_EQ(log.events, c.control) << c.what;
        EXPECT_EQ(parent.events, c.parent) << c.what;
    }
}

// A release the control never sees (it was disabled mid-press, or a modal box opened from its
// own event took the release) leaves nobody owning the mouse: hovering is hovering again.
TEST_F(PngImageMouse, AReleaseThatNeverCameLeavesNoOwnerOfTheMouse) {
    a->setHitTest(3); // the margin of 5 pixels is no part of the picture
    QWindow* window = host.window->windowHandle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    enum Loss { ControlDisabled, ParentDisabled, BoxFromMouseDown, BoxFromDblClick };
    struct Case {
        const char* what;
        Loss loss;
        QPoint pressed; // in the window: A is 0..20, its picture 5..15
    };
    const QPoint picture(10, 10), margin(1, 1);
    const Case cases[] = {
        {"the control disabled while pressed on its picture", ControlDisabled, picture},
        {"the control disabled while pressed on its margin", ControlDisabled, margin},
        {"the parent disabled while the control was pressed", ParentDisabled, picture},
        {"a modal box opened from MouseDown", BoxFromMouseDown, picture},
        {"a modal box opened from DblClick", BoxFromDblClick, picture},
    };
    QStringList moves;
    QObject::connect(a, &PngImage::MouseMove,
                     [&](short& b, short&, float, float) { moves << u"move %1"_s.arg(b); });
    // The box takes the release the window system sends while it is open, then closes.
    const auto boxTakingTheRelease = [&] {
        // exec runs an event loop of its own, so the timer of 0 ms fires while the box is open.
        // The release then meets a window blocked by the modal box, and reject ends the loop so
        // the control's handler can return.
        QDialog box(host.window.get());
        box.setModal(true);
        QTimer::singleShot(0, &box, [&] {
            QTest::mouseRelease(window, Qt::LeftButton, {}, picture);
            box.reject();
        });
        box.exec();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTest::mouseMove(window, c.pressed);
        // Both handlers are connected anew in each round and act just for their own kind of loss.
        const auto onDown = QObject::connect(a, &PngImage::MouseDown, [&](short&, short&, float, float) {
            if (c.loss == BoxFromMouseDown)
                boxTakingTheRelease();
        });
        const auto onDblClick = QObject::connect(a, &PngImage::DblClick, [&](short&) {
            if (c.loss == BoxFromDblClick)
                boxTakingTheRelease();
        });
        switch (c.loss) {
        case ControlDisabled:
        case ParentDisabled: {
            const auto enable = [&](bool on) {
                if (c.loss == ControlDisabled)
                    a->setControlEnabled(on);
                else
                    host.window->setEnabled(on);
            };
            // The press arrives while everything is enabled; the release comes between disabling
            // and enabling, so the control does not see it.
            QTest::mousePress(window, Qt::LeftButton, {}, c.pressed);
            enable(false);
            QTest::mouseRelease(window, Qt::LeftButton, {}, c.pressed);
            enable(true);
            break;
        }
        case BoxFromMouseDown:
            QTest::mousePress(window, Qt::LeftButton, {}, c.pressed);
            break;
        case BoxFromDblClick:
            QTest::mouseDClick(window, Qt::LeftButton, {}, c.pressed);
            break;
        }
        // Disconnected before the checks, or the click below would open the box again.
        QObject::disconnect(onDown);
        QObject::disconnect(onDblClick);
        // Hovering: over the margin nothing, over the picture moves without a button.
        moves.clear();
        QTest::mouseMove(window, margin);
        QTest::mouseMove(window, QPoint(2, 1));
        QTest::mouseMove(window, picture);
        // A control that still believed it was pressed would report moves over the margin as well,
        // and a parent still owning the mouse would keep the move over the picture from the
        // control. One move with button 0 rules out both.
        EXPECT_EQ(moves, QStringList{u"move 0"_s}) << moves.join(u", "_s).toStdString();
        // And the next click clicks.
        log.events.clear();
        QTest::mouseClick(window, Qt::LeftButton, {}, picture);
        EXPECT_EQ(log.events.filter(u"click"_s), QStringList{u"A click 1"_s});
        // Leaves the control, so the next round starts with the mouse arriving from outside.
        QTest::mouseMove(window, QPoint(100, 100));
    }
}

// A double click whose release is lost to a disable from DblClick: enabled again, a click on the
// same spot (no move between, which would also end the old press) clicks.
TEST_F(PngImageMouse, AClickAfterADoubleClickCutShortByADisableClicks) {
    QWindow* window = host.window->windowHandle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const struct {
        const char* what;
        QWidget* disabled;
    } cases[] = {
        {"the control disabled from DblClick", a},
        {"the parent disabled from DblClick", host.window.get()},
    };
    const QPoint picture(10, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTest::mouseMove(window, picture);
        // The control has an Enabled value of its own, set through setControlEnabled; the parent
        // is an ordinary widget. Both ways must leave the control able to click again.
        const auto enable = [&](bool on) {
            if (c.disabled == a)
                a->setControlEnabled(on);
            else
                c.disabled->setEnabled(on);
        };
        const auto onDblClick = QObject::connect(a, &PngImage::DblClick, [&](short&) { enable(false); });
        log.events.clear();
        QTest::mouseDClick(window, Qt::LeftButton, {}, picture);
        // Disconnected once the double click is over, so the check below cannot disable anything
        // again.
        QObject::disconnect(onDblClick);
        EXPECT_TRUE(log.events.contains(u"A dblclick 1"_s)) << log.events.join(u", "_s).toStdString();
        // The second release would have added an up after the double click, so the double click
        // being last shows that the release did not arrive.
        EXPECT_EQ(log.events.back(), u"A dblclick 1"_s) << "the release was lost";
        enable(true);
        log.events.clear();
        QTest::mouseClick(window, Qt::LeftButton, {}, picture);
        // The whole list is compared: a press still taken as part of the old double click would
        // show as a dblclick, or lack its click.
        EXPECT_EQ(log.events, (QStringList{u"A down 1"_s, u"A up 1"_s, u"A click 1"_s}))
            << log.events.join(u", "_s).toStdString();
        QTest::mouseMove(window, QPoint(100, 100));
    }
}

// Separates two values: Enabled is what was set on the control itself and is what gets stored,
// while isEnabled also takes the parents into account. Disabling the parent must change neither
// Enabled nor what is saved, or a control stored at that moment would come back disabled.
TEST_F(PngImageMouse, EnabledIsTheControlsOwnValueUnderADisabledParent) {
    QSignalSpy reports(a, &PngImage::PropertyChanged);
    // Membership in the coordinator's list follows the control's own value, so B stays in it under
    // a disabled parent while A leaves it.
    const auto registered = [&](PngImage* c) {
        const auto& r = c->CrossTalkClass()->registered();
        return std::find(r.begin(), r.end(), c) != r.end();
    };
    // Writes the control's properties into a new bag and reads Enabled back, which tests what
    // would be saved and not merely what the getter says.
    const auto stored = [](PngImage* c) {
        picturecontrol::PropertyBag bag;
        c->WriteProperties(bag);
        return bag.ReadProperty(u"Enabled"_s, true).toBool();
    };
    host.window->setEnabled(false);
    EXPECT_TRUE(b->Enabled());
    EXPECT_TRUE(stored(b));
    a->setControlEnabled(false);
    EXPECT_FALSE(a->Enabled());
    // Counted from before the parent was disabled, so the single report is A's own change; the
    // parent's change raised none on it.
    EXPECT_EQ(reports.count(), 1);
    EXPECT_FALSE(registered(a));
    EXPECT_TRUE(registered(b));
    host.window->setEnabled(true);
    // Enabling the parent does not bring A back, because A was disabled by its own value.
    EXPECT_FALSE(a->Enabled());
    EXPECT_FALSE(a->isEnabled());
    EXPECT_FALSE(stored(a));
    EXPECT_TRUE(b->isEnabled());

    // Enabling it again under a disabled parent takes effect when the parent is enabled.
    host.window->setEnabled(false);
    a->setControlEnabled(true);
    EXPECT_TRUE(a->Enabled());
    EXPECT_TRUE(registered(a));
    EXPECT_EQ(reports.count(), 2);
    // The disabled parent still stops the events.
    QWindow* window = host.window->windowHandle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(log.events.filter(u"down"_s).isEmpty());
    host.window->setEnabled(true);
    EXPECT_TRUE(a->isEnabled());
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(log.events.filter(u"click"_s), QStringList{u"A click 1"_s});

    // The shaped hit area comes back with the parent.
    a->setHitTest(3);
    host.window->setEnabled(false);
    a->setScaleMethod(PngImage::ScaleFit); // a new layout while the parent is disabled
    host.window->setEnabled(true);
    EXPECT_EQ(a->hitTestPoint(1, 1), 0);
    EXPECT_EQ(a->hitTestPoint(10, 10), 3);
}

// Auto-repeat sends a release and a press for each repeat. The marked releases are swallowed and
// the marked presses count, so one press and three repeats give four times the press events and a
// single KeyUp at the real release.
TEST_F(PngImageMouse, AHeldKeyRepeatsItsPressAndIsReleasedOnce) {
    QStringList seen;
    QObject::connect(a, &PngImage::KeyDown, [&](short& code, short&) { seen << u"down %1"_s.arg(code); });
    QObject::connect(a, &PngImage::KeyPress, [&](short& ascii) { seen << u"press %1"_s.arg(ascii); });
    QObject::connect(a, &PngImage::KeyUp, [&](short& code, short&) { seen << u"up %1"_s.arg(code); });
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        // The character the key types. KeyPress is taken from it, while KeyDown and KeyUp use the
        // key code: a gives code 65 but character 97. Delete carries the character 127 and must
        // still raise no KeyPress.
        QString text;
        QStringList once; // what one press raises
        short code;
    };
    const Case cases[] = {
        {"a", Qt::Key_A, {}, u"a"_s, {u"down 65"_s, u"press 97"_s}, 65},
        {"Enter", Qt::Key_Return, {}, u"\r"_s, {u"down 13"_s, u"press 13"_s}, 13},
        {"Esc", Qt::Key_Escape, {}, u"\x1b"_s, {u"down 27"_s, u"press 27"_s}, 27},
        {"Backspace", Qt::Key_Backspace, {}, u"\b"_s, {u"down 8"_s, u"press 8"_s}, 8},
        {"Delete, no character", Qt::Key_Delete, {}, u"\x7f"_s, {u"down 46"_s}, 46},
        {"keypad Delete", Qt::Key_Delete, Qt::KeypadModifier, u"\x7f"_s, {u"down 46"_s}, 46},
        {"Left", Qt::Key_Left, {}, QString(), {u"down 37"_s}, 37},
    };
    for (const Case& c : cases) {
        seen.clear();
        // The window system's auto-repeat: a release and a press, both marked, for every repeat.
        const auto send = [&](QEvent::Type type, bool repeat) {
            QKeyEvent e(type, c.key, c.modifiers, c.text, repeat);
            QCoreApplication::sendEvent(a, &e);
        };
        send(QEvent::KeyPress, false);
        for (int i = 0; i < 3; ++i) {
            send(QEvent::KeyRelease, true);
            send(QEvent::KeyPress, true);
        }
        send(QEvent::KeyRelease, false);
        QStringList expected;
        for (int i = 0; i < 4; ++i)
            expected << c.once;
        expected << u"up %1"_s.arg(c.code);
        EXPECT_EQ(seen, expected) << c.what;
    }
}

TEST_F(PngImageMouse, AClickOrTabGivesTheControlTheKeyboard) {
    auto* other = new QLineEdit(host.window.get());
    // Placed clear of both controls, so it can hold the focus without covering them.
    other->setGeometry(100, 100, 80, 20);
    other->show();
    a->setHitTest(3);
    QWindow* window = host.window->windowHandle();
    // A widget has the keyboard focus only in the active window, so the checks with hasFocus would
    // fail before the window is active.
    host.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    other->setFocus();
    QStringList keys;
    for (PngImage* c : {a, b})
        QObject::connect(c, &PngImage::KeyDown,
                         [&keys, c](short& code, short&) { keys << c->objectName() + u" %1"_s.arg(code); });

    // A click on the margin is none of the control's: the focus stays.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(other->hasFocus());
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(a->hasFocus());
    // Sent to the window, the key goes to whichever widget has the focus, so the entry shows that
    // the click really moved the keyboard to A.
    QTest::keyClick(window, Qt::Key_A);
    EXPECT_EQ(keys, QStringList{u"A 65"_s});
    // Tab goes on in the window's order.
    QTest::keyClick(window, Qt::Key_Tab);
    // Qt's tab order follows creation, and B was made right after A. The Tab press itself does not
    // appear in the list below, so the control raised no KeyDown for it.
    EXPECT_TRUE(b->hasFocus());
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_EQ(keys, (QStringList{u"A 65"_s, u"B 32"_s}));
}

TEST_F(PngImageMouse, ADropIsNeverTakenAsAMove) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(u"/home/工头/照片.png"_s)});
    // LeavesTheEffect connects handlers that do not touch the effect, which differs from None,
    // where no handler is connected: the first takes the drop as a copy, the second refuses it.
    enum Handler { None, LeavesTheEffect, Answers };
    struct Case {
        const char* what;
        Handler handler;
        std::int32_t answer;
        Qt::DropActions offer;
        bool accepted;
        // Compared just for accepted drops, so in the refused rows it states the idea and is not
        // checked.
        Qt::DropAction action;
    };
    const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;
    // A move answered with copy on offer becomes a copy. With only a move on offer there is
    // nothing to turn it into, so the drop is refused and OLEDragDrop is not raised.
    const Case cases[] = {
        {"nobody handles it", None, 0, copyOrMove, false, Qt::IgnoreAction},
        {"nobody handles it, only a move offered", None, 0, Qt::MoveAction, false, Qt::IgnoreAction},
        {"the handler leaves the effect", LeavesTheEffect, 0, copyOrMove, true, Qt::CopyAction},
        {"the handler answers move", Answers, 2, copyOrMove, true, Qt::CopyAction},
        {"the handler answers move, only a move offered", Answers, 2, Qt::MoveAction, false,
         Qt::IgnoreAction},
        {"the handler answers copy", Answers, 1, copyOrMove, true, Qt::CopyAction},
    };
    for (const Case& c : cases) {
        // As the splash chooser's preview: drop mode 1 from its stored settings.
        picturecontrol::PropertyBag stored;
        stored.set(u"OLEdrop"_s, QVariant::fromValue<short>(1));
        // A new control for each row, below A and B, so no handler or setting from the row before
        // is left on it. Deleting it at the end of the round also ends its connections, which
        // refer to variables of that round.
        PngImage* target = host.control(0, 40, 20, 20);
        target->ReadProperties(stored);
        int drops = 0;
        if (c.handler != None) {
            const auto answer = [&c](std::int32_t& effect) {
                if (c.handler == Answers)
                    effect = c.answer;
            };
            QObject::connect(target, &PngImage::OLEDragOver,
                             [answer](image::DropDataObject*, std::int32_t& effect, short&, short&, float,
                                      float, short&) { answer(effect); });
            QObject::connect(
                target, &PngImage::OLEDragDrop,
                [answer, &drops](image::DropDataObject*, std::int32_t& effect, short&, short&, float, float) {
                    ++drops;
                    answer(effect);
                });
        }
        // With Shift held the drag proposes a move, as a file manager may without it.
        const QPoint at(10, 10);
        const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
        QDragEnterEvent enter(at, c.offer, &mime, Qt::LeftButton, shift);
        QCoreApplication::sendEvent(target, &enter);
        // Makes sure that the drag does propose a move; otherwise the checks below could pass
        // without testing anything.
        ASSERT_EQ(enter.proposedAction(), Qt::MoveAction) << c.what;
        QDragMoveEvent move(at + QPoint(1, 1), c.offer, &mime, Qt::LeftButton, shift);
        QCoreApplication::sendEvent(target, &move);
        // A refused move event may still carry an action, so a refusal is counted as ignored
        // before it is compared.
        EXPECT_NE(move.isAccepted() ? move.dropAction() : Qt::IgnoreAction, Qt::MoveAction) << c.what;
        QDropEvent dropped(QPointF(at + QPoint(1, 1)), c.offer, &mime, Qt::LeftButton, shift);
        QCoreApplication::sendEvent(target, &dropped);
        EXPECT_EQ(dropped.isAccepted(), c.accepted) << c.what;
        if (dropped.isAccepted()) {
            EXPECT_EQ(dropped.dropAction(), c.action) << c.what;
        }
        EXPECT_EQ(drops, c.handler != None && c.accepted ? 1 : 0) << c.what;
        delete target;
    }
}

} // namespace

namespace {

// The first control in a top-level window starts GDI+ for it, and the other coordinators in that
// window share the start. A token above 0 belongs to the coordinator that started it, -1 to one
// that relies on another's start, and 0 means that nothing runs. The start outlives the window by
// 50 ms and is then shut down once.
TEST(PngImageCoordinator, GdiplusRunsPerTopLevelWindowUntil50msAfterItsEnd) {
    using picturecontrol::GdiplusWindowHostQt;
    const QString marker = QString::fromLatin1(GdiplusWindowHostQt::markerName());
    pctest::Host warmUp; // installs the platform
    image::qt::setGdiplusPresent(true);
    // The shut-downs of windows that ended before run first: every start left is a live marker's.
    const auto liveMarkers = [&] {
        qsizetype n = 0;
        for (QWidget* w : QApplication::allWidgets())
            n += w->findChildren<QObject*>(marker, Qt::FindDirectChildrenOnly).size();
        return n;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return image::qt::gdiplusRunningStarts() == liveMarkers(); }, 2000));
    // The counters cover the whole process, so the checks compare with these values and not with
    // fixed numbers.
    const int shutdowns = GdiplusWindowHostQt::shutdowns();
    const int running = image::qt::gdiplusRunningStarts();
    auto window = std::make_unique<QWidget>();
    auto* frame = new QWidget(window.get());
    auto* a = new PngImage(window.get());
    auto* b = new PngImage(frame); // another parent of the same window: another coordinator
    ASSERT_NE(a->CrossTalkClass(), b->CrossTalkClass());
    EXPECT_GT(a->CrossTalkClass()->gdiToken(), 0);
    EXPECT_EQ(b->CrossTalkClass()->gdiToken(), -1);
    // B's coordinator made no start of its own, yet B must still report GDI+ as ready.
    EXPECT_TRUE(b->GDIplusInitialized());
    EXPECT_EQ(a->SourceDIB().gdiToken(), a->CrossTalkClass()->gdiToken());
    EXPECT_EQ(window->findChildren<QObject*>(marker, Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_EQ(image::qt::gdiplusRunningStarts(), running + 1);

    window.reset();
    // No event loop has run since the window was destroyed, so a shut-down waiting on a timer
    // cannot have happened yet.
    EXPECT_EQ(image::qt::gdiplusRunningStarts(), running + 1); // not before the 50 ms
    ASSERT_TRUE(QTest::qWaitFor([&] { return GdiplusWindowHostQt::shutdowns() == shutdowns + 1; }, 2000));
    EXPECT_EQ(image::qt::gdiplusRunningStarts(), running);
    // Once: a second shut-down the window's end queued would be due before a timer of the same 50 ms
    // started now.
    bool later = false;
    QTimer::singleShot(50, [&] { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, 2000));
    EXPECT_EQ(GdiplusWindowHostQt::shutdowns(), shutdowns + 1);

    // A window owned by another (a property page of a chooser) shares its owner's start.
    const int startsBefore = image::qt::gdiplusRunningStarts();
    auto chooser = std::make_unique<QWidget>();
    auto* preview = new PngImage(chooser.get());
    // A dialog is a top-level window to Qt even with a parent, so sharing has to follow the owner
    // and cannot stop at the nearest window.
    auto* page = new QDialog(chooser.get());
    auto* onPage = new PngImage(page);
    EXPECT_GT(preview->CrossTalkClass()->gdiToken(), 0);
    EXPECT_EQ(onPage->CrossTalkClass()->gdiToken(), -1);
    EXPECT_TRUE(page->findChildren<QObject*>(marker, Qt::FindDirectChildrenOnly).isEmpty());
    EXPECT_EQ(image::qt::gdiplusRunningStarts(), startsBefore + 1);
    chooser.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return image::qt::gdiplusRunningStarts() == startsBefore; }, 2000));

    // Without GDI+ nothing starts and no marker is made.
    image::qt::setGdiplusPresent(false);
    QWidget plain;
    auto* c = new PngImage(&plain);
    EXPECT_EQ(c->CrossTalkClass()->gdiToken(), 0);
    EXPECT_FALSE(c->GDIplusInitialized());
    EXPECT_TRUE(plain.findChildren<QObject*>(marker, Qt::FindDirectChildrenOnly).isEmpty());
    // The setting is global to the process, so it is put back for the tests that run afterwards.
    image::qt::setGdiplusPresent(true);
}

} // namespace
