/*
 * Checks the life of forms: loading on first reference, activation, modal display, unloading and
 * the end of the program. form<T>() creates and loads the one instance of a type, while
 * loadedForm<T>() looks without creating. Activation, deletion and the check for the last closed
 * window wait for the event loop, so the tests call processEvents() or runUntil() before asserting
 * on them and skip it where they prove the delay. Later cases cover twips, border styles, dragging
 * and minimising.
 */
#include "platform/forms/Form.h"
#include "platform/forms/Twips.h"
#include "platform/system/ProgramEnd.h"
#include "support/QtTestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;
using platform::Form;
using platform::form;
using platform::loadedForm;

namespace {

// A form that counts its events and runs what a test hands it in them.
class Counting : public Form {
  public:
    // The client area of 3000 by 1500 twips is 200 by 100 pixels. The button gives tests a real
    // click handler to run code in.
    Counting() {
        setClientSizeTwips(3000, 1500);
        auto* b = new QPushButton(u"确定"_s, body());
        b->setObjectName(u"Command1"_s);
        platform::setTwipsGeometry(b, 120, 120, 1200, 450);
        connect(b, &QPushButton::clicked, this, [this] {
            if (onClick)
                onClick();
        });
    }
    int loads = 0, activates = 0, unloads = 0;
    // Empty hooks are skipped, so a test sets just the ones it needs. They run after the counter
    // has gone up, and the counter therefore includes the current event.
    std::function<void()> onLoad, onActivate, onClick;

  protected:
    void Load() override {
        ++loads;
        if (onLoad)
            onLoad();
    }
    void Activate() override {
        ++activates;
        if (onActivate)
            onActivate();
    }
    void Unload() override { ++unloads; }
};
// Distinct types are needed because form<T>() keeps one instance per type; a test with two forms
// on screen uses two of these.
class FormA : public Counting {};
class FormB : public Counting {};
class FormC : public Counting {};

// Hooks set before the form exists (its Load runs on the first reference).
std::function<void()> loadHookOfC;
class FormWithLoadHook : public Counting {
  protected:
    void Load() override {
        // Called first so that the load is counted even when the hook ends the program or runs an
        // event loop.
        Counting::Load();
        if (loadHookOfC)
            loadHookOfC();
    }
};

class Forms : public support::FormsTest {};

TEST_F(Forms, FirstReferenceCreatesAndLoadsOnce) {
    // Looking for a form that is not loaded gives null and must not load it as a side effect.
    EXPECT_EQ(loadedForm<FormA>(), nullptr);
    FormA& a = form<FormA>();
    EXPECT_EQ(a.loads, 1);
    EXPECT_EQ(&form<FormA>(), &a);
    EXPECT_EQ(a.loads, 1);
    EXPECT_EQ(loadedForm<FormA>(), &a);
    EXPECT_FALSE(a.isVisible()) << "a reference loads, it does not show";
    EXPECT_EQ(a.activates, 0);
}

TEST_F(Forms, ActivateFollowsShowOnceTheEventLoopRuns) {
    FormA& a = form<FormA>();
    a.Show();
    EXPECT_TRUE(a.isVisible());
    EXPECT_EQ(a.activates, 0) << "Activate comes after the handler that showed the form";
    support::processEvents();
    EXPECT_EQ(a.activates, 1);
    // Showing the form that is already active causes no second Activate, so the count stays at 1.
    a.Show(); // already the active form
    support::processEvents();
    EXPECT_EQ(a.activates, 1);
    EXPECT_EQ(platform::forms::active(), &a);
}

TEST_F(Forms, ModalShowWaitsAndTheOwnerIsActivatedAgain) {
    FormA& a = form<FormA>();
    a.Show();
    support::processEvents();
    ASSERT_EQ(a.activates, 1);

    bool afterModal = false;
    int childActivatesSeen = -1;
    a.onClick = [&] {
        FormB& b = form<FormB>();
        // Unloads the child from a zero timer, after its activation handler has returned. With the
        // child as the timer's context, the call is dropped if the child is destroyed first.
        b.onActivate = [&b] { QTimer::singleShot(0, &b, [&b] { b.UnloadMe(); }); };
        // Blocks in a nested event loop until the child closes; the lines after it run with the
        // child already unloaded.
        b.Show(Form::Modal);
        childActivatesSeen = b.activates; // b is still alive until the event loop deletes it
        afterModal = true;
    };
    support::click(support::find<QPushButton>(&a, u"Command1"_s));
    EXPECT_TRUE(afterModal);
    EXPECT_EQ(childActivatesSeen, 1);
    support::processEvents();
    EXPECT_EQ(loadedForm<FormB>(), nullptr);
    // The first activation came from Show, the second from the modal child's closing.
    EXPECT_EQ(a.activates, 2) << "the owner is activated when its modal child closes";
    EXPECT_FALSE(support::programQuit());
}

TEST_F(Forms, UnloadedFormIsLoadedAfreshOnTheNextReference) {
    FormA* first = &form<FormA>();
    first->Show();
    form<FormB>().Show(); // keeps the program alive
    first->UnloadMe();
    // The pointer is still usable here because an unloaded form is deleted later by the event
    // loop, which has not run since UnloadMe.
    EXPECT_EQ(first->unloads, 1);
    EXPECT_EQ(loadedForm<FormA>(), nullptr);
    FormA& second = form<FormA>();
    // A count of 1 shows a new instance: the old one, had it been reused, would have counted 2.
    EXPECT_EQ(second.loads, 1);
    support::processEvents();
    EXPECT_FALSE(support::programQuit());
}

TEST_F(Forms, ClosingTheLastVisibleFormEndsTheProgramAndUnloadsHiddenOnes) {
    FormA& a = form<FormA>();
    FormB& b = form<FormB>(); // loaded, never shown
    a.Show();
    support::processEvents();
    int hiddenUnloads = -1;
    // The hidden form will be gone once the program has ended, so its count is captured at its
    // hidden signal. The value 1 shows that Unload runs before that signal, and -1 would mean that
    // it never came.
    QObject::connect(&b, &Form::hidden, [&] { hiddenUnloads = b.unloads; });
    a.close(); // the close box
    EXPECT_FALSE(support::programQuit()) << "the end waits for the event loop";
    EXPECT_TRUE(support::runUntil([] { return support::programQuit(); }, 2000));
    EXPECT_EQ(hiddenUnloads, 1);
    EXPECT_TRUE(platform::forms::loaded().isEmpty());
    // programQuit() reports that the application has quit, by whatever way; programEnded() is
    // about endProgram() alone.
    EXPECT_FALSE(support::programEnded()) << "a normal end, not the explicit one";
}

TEST_F(Forms, AVisibleFormKeepsTheProgramAlive) {
    FormA& a = form<FormA>();
    FormB& b = form<FormB>();
    a.Show();
    b.Show();
    a.close();
    support::processEvents();
    EXPECT_FALSE(support::programQuit());
    b.close();
    EXPECT_TRUE(support::runUntil([] { return support::programQuit(); }, 2000));
}

// Hide keeps the form loaded, so the program goes on with no visible window. Closing the last
// visible form is what ends it.
TEST_F(Forms, HidingTheOnlyVisibleFormDoesNotEndTheProgram) {
    FormA& a = form<FormA>();
    a.Show();
    support::processEvents();
    a.Hide();
    support::processEvents();
    EXPECT_FALSE(support::programQuit());
    a.Show();
    support::processEvents();
    EXPECT_EQ(a.activates, 2) << "a hidden form is activated again when shown";
}

TEST_F(Forms, AFormThatUnloadsItselfOnActivationHandsOverWithoutEnding) {
    FormA& a = form<FormA>();
    // For a moment between these two calls no form is visible. The program survives because the
    // end is decided in the event loop, by which time FormB is shown.
    a.onActivate = [&a] {
        a.UnloadMe();
        form<FormB>().Show();
    };
    a.Show();
    support::processEvents();
    EXPECT_EQ(loadedForm<FormA>(), nullptr);
    ASSERT_NE(loadedForm<FormB>(), nullptr);
    EXPECT_EQ(loadedForm<FormB>()->activates, 1);
    EXPECT_FALSE(support::programQuit());
}

TEST_F(Forms, AMessageBoxClosedDuringLoadDoesNotEndTheProgram) {
    // Starts as rich text so that the later check for plain text can succeed only if the box was
    // really found and read.
    Qt::TextFormat format = Qt::RichText;
    QString shownText;
    loadHookOfC = [&] {
        // A real box (T2, say) opened and closed while no window of the program is shown.
        platform::script::end();
        // Set before msgBox because that call blocks; the timer then fires in the box's own event
        // loop and accepts it.
        QTimer::singleShot(20, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                format = box->textFormat();
                shownText = box->text();
                box->accept();
            }
        });
        platform::msgBox(u"程序发生错误！<b>T2</b>"_s, platform::MsgButtons::Ok, u"提示"_s);
        platform::script::begin();
    };
    // The window before hands over (the start-up's chain): it goes, then the next one loads, and its
    // box runs the event loop while no window is shown.
    form<FormA>().Show();
    support::processEvents();
    form<FormA>().UnloadMe();
    // A QPointer turns null if the form is deleted, which exposes a form destroyed by the event
    // loop that ran during its own Load.
    QPointer<FormWithLoadHook> loading = &form<FormWithLoadHook>();
    ASSERT_FALSE(loading.isNull()) << "the loading form went during its Load";
    auto& c = *loading;
    // The hook is global and captures this test's locals by reference, so it must be cleared
    // before they go out of scope.
    loadHookOfC = nullptr;
    EXPECT_EQ(format, Qt::PlainText) << "boxes never render markup";
    EXPECT_EQ(shownText, u"程序发生错误！<b>T2</b>"_s);
    // Qt's own rule would quit when the message box, the last open window, closes; it has to stay
    // off for the program's own check to decide.
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_FALSE(support::programQuit());
    c.Show(); // the hand-over goes on
    support::processEvents();
    EXPECT_EQ(c.activates, 1);
    EXPECT_FALSE(support::programQuit());
}

TEST_F(Forms, ExplicitEndStopsTheHandlerAndDropsEveryForm) {
    FormA& a = form<FormA>();
    a.Show();
    bool ranOn = false;
    a.onClick = [&] {
        // Control does not come back from endProgram(), so the next statement must not run.
        platform::endProgram();
        ranOn = true;
    };
    support::click(support::find<QPushButton>(&a, u"Command1"_s));
    EXPECT_TRUE(support::programEnded());
    EXPECT_FALSE(ranOn);
    EXPECT_TRUE(platform::forms::loaded().isEmpty());
}

// The end starts inside two nested handlers: the child's activation runs within the owner's
// Show(Modal). Both must be abandoned, so the statement after Show is never reached.
TEST_F(Forms, ExplicitEndInsideAModalChildEndsTheOwnersHandlerToo) {
    FormA& a = form<FormA>();
    a.Show();
    support::processEvents();
    bool ownerRanOn = false;
    a.onClick = [&] {
        FormB& b = form<FormB>();
        b.onActivate = [] { platform::endProgram(); };
        b.Show(Form::Modal);
        ownerRanOn = true;
    };
    EXPECT_TRUE(support::endsProgram([&] { support::click(support::find<QPushButton>(&a, u"Command1"_s)); }));
    EXPECT_FALSE(ownerRanOn);
}

TEST_F(Forms, ExplicitEndFromALoadIsSeenByTheCaller) {
    loadHookOfC = [] { platform::endProgram(); };
    EXPECT_TRUE(support::endsProgram([] { form<FormWithLoadHook>(); }));
    loadHookOfC = nullptr;
    // A form whose Load ended the program must not stay registered as loaded.
    EXPECT_EQ(loadedForm<FormWithLoadHook>(), nullptr);
}

TEST(Twips, FifteenToAPixelRoundedToTheNearest) {
    struct Case {
        int twips, px;
    } cases[] = {{0, 0}, {15, 1}, {7, 0}, {8, 1}, {6855, 457}, {9255, 617}, {240, 16}, {-15, -1}};
    for (auto c : cases)
        EXPECT_EQ(platform::px(c.twips), c.px) << c.twips;
    EXPECT_EQ(platform::twips(457), 6855);
}

TEST_F(Forms, ClientSizeAndControlPlacementInTwips) {
    FormA& a = form<FormA>();
    EXPECT_EQ(a.body()->size(), QSize(200, 100));
    auto* b = support::find<QPushButton>(&a, u"Command1"_s);
    // The round trip is exact because the values are multiples of 15: (8, 8, 80, 30) in pixels.
    EXPECT_EQ(platform::twipsGeometry(b), QRect(120, 120, 1200, 450));
    EXPECT_EQ(a.control<QPushButton>(u"Command1"_s), b);
}

} // namespace

namespace {

class Titleless : public Form {
  public:
    Titleless() {
        setBorder(Border::FixedNoTitle);
        setClientSizeTwips(3000, 1500);
        // With no title bar to hold, the body itself becomes the handle for moving the window.
        moveOnPress(body());
    }
};

void sendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    // The global point is worked out from where the widget is at the moment of sending, so it
    // takes account of a window that has moved since the last event.
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST_F(Forms, ATitlelessFormMovesWhenItsBodyIsDragged) {
    Titleless& f = form<Titleless>();
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::FramelessWindowHint));
    f.Show();
    support::processEvents();
    const QPoint before = f.pos();
    // Any button moves the window.
    sendMouse(f.body(), QEvent::MouseButtonPress, {10, 10}, Qt::RightButton, Qt::RightButton);
    // A move event names no changed button and lists the held one, as Qt does. From (10, 10) to
    // (40, 30) the window shifts by (30, 20).
    sendMouse(f.body(), QEvent::MouseMove, {40, 30}, Qt::NoButton, Qt::RightButton);
    sendMouse(f.body(), QEvent::MouseButtonRelease, {40, 30}, Qt::RightButton, Qt::NoButton);
    support::processEvents();
    EXPECT_EQ(f.pos(), before + QPoint(30, 20));
}

class Splash : public Form {
  public:
    Splash() {
        setBorder(Border::None);
        setTopmost(true);
        setShowInTaskbar(false);
        setTranslucent(true);
        setClientSizeTwips(9840, 6255);
    }
};

TEST_F(Forms, ASplashIsFramelessTopmostAndTranslucent) {
    Splash& s = form<Splash>();
    s.Show();
    EXPECT_TRUE(s.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(s.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Keeping the form off the taskbar shows up as the Tool window type.
    EXPECT_TRUE(s.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(s.testAttribute(Qt::WA_TranslucentBackground));
    // 9840 by 6255 twips divided by 15 gives 656 by 417 pixels.
    EXPECT_EQ(s.body()->size(), QSize(656, 417));
}

// A window manager may minimise a window that has no minimise button (openbox draws one on every
// window): such a form comes back at once; one with the button stays minimised until it is shown.
TEST_F(Forms, OnlyAFormWithAMinimiseButtonStaysMinimised) {
    // The forms are made through functions because the first reference already creates and loads a
    // form; each one should come into being in its own pass.
    struct Case {
        const char* form;
        std::function<Form&()> make;
        bool minimiseButton;
    } cases[] = {
        {"fixed single", []() -> Form& { return form<FormA>(); }, false},
        {"title-less",
         []() -> Form& {
             Form& f = form<FormB>();
             f.setBorder(Form::Border::FixedNoTitle);
             return f;
         },
         false},
        {"splash", []() -> Form& { return form<Splash>(); }, false},
        {"with a minimise button",
         []() -> Form& {
             Form& f = form<FormC>();
             f.setMinButton(true);
             return f;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        Form& f = c.make();
        f.Show();
        support::processEvents();
        // Adds the minimised flag to the current state, as a window manager would, instead of
        // replacing other flags.
        f.setWindowState(f.windowState() | Qt::WindowMinimized);
        support::processEvents();
        EXPECT_EQ(f.windowState().testFlag(Qt::WindowMinimized), c.minimiseButton);
        EXPECT_TRUE(f.isVisible());
        // Showing it again brings it back, minimise button or not.
        f.Show();
        EXPECT_FALSE(f.windowState().testFlag(Qt::WindowMinimized));
        support::processEvents();
        EXPECT_FALSE(f.windowState().testFlag(Qt::WindowMinimized));
        // Forms of earlier passes are still on screen, so this also proves that Show brings the
        // current one to the front of them.
        EXPECT_EQ(platform::forms::active(), &f);
    }
}

// A form hidden while minimised opens restored at its next Show, modeless or modal.
TEST_F(Forms, AFormHiddenMinimisedOpensRestored) {
    for (const Form::ShowMode mode : {Form::Modeless, Form::Modal}) {
        SCOPED_TRACE(int(mode));
        FormC& f = form<FormC>();
        f.setMinButton(true);
        f.Show();
        support::processEvents();
        f.setWindowState(Qt::WindowMinimized);
        // Hidden before the event loop runs, so the form goes out of sight while still marked as
        // minimised.
        f.Hide();
        bool restoredWhileOpen = false;
        // Set only now, so the first Show above does not trigger it. The state is read during
        // activation because a modal form is hidden again by the time Show returns.
        f.onActivate = [&] {
            restoredWhileOpen = f.isVisible() && !f.windowState().testFlag(Qt::WindowMinimized);
            // Hiding from a timer lets the activation finish first; for the modal pass, it is also
            // what makes Show return.
            QTimer::singleShot(0, &f, [&f] { f.Hide(); });
        };
        f.Show(mode);
        // In the modeless pass activation happens here, whereas in the modal pass it already ran
        // inside Show.
        support::processEvents();
        EXPECT_TRUE(restoredWhileOpen);
        // Unloading gives the next pass a fresh form, without the old handler that refers to this
        // pass's local variable.
        f.UnloadMe();
        support::processEvents();
    }
}

} // namespace
