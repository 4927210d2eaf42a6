/*
 * Keeps the list of loaded forms and ends the program once none of them is visible. Show displays
 * a form and queues its activation; unloading takes it off the list, hides it and queues an end
 * check. Runtime is the state they share: the list, the active form and the counters and flags
 * that postpone or cancel an end check. Queued activations and end checks run from zero timers, so
 * they judge the state found when control is back in an event loop.
 */
#include "platform/forms/Form.h"

#include "platform/forms/Twips.h"
#include "platform/system/Fonts.h"
#include "platform/system/ProgramEnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace platform {
namespace {

// The client area below the menu bar: back colour, then the picture at its own size.
class FormBody : public QWidget {
  public:
    explicit FormBody(QWidget* parent) : QWidget(parent) { setObjectName(u"body"_s); }
    QColor back{192, 192, 192};
    QPixmap picture;
    bool translucent = false;
    bool thinBorder = false;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // A translucent body is left unfilled, so the desktop shows through wherever the picture
        // does not cover it.
        if (!translucent)
            p.fillRect(rect(), back);
        if (!picture.isNull())
            p.drawPixmap(0, 0, picture);
        if (thinBorder) {
            p.setPen(QColor(64, 64, 64));
            // The outline of a rectangle reaches one pixel past its width and height: a 200 by 100
            // body is outlined as 199 by 99 to keep the right and bottom edges inside.
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }
};

struct Runtime {
    std::vector<std::pair<std::type_index, Form*>> forms; // in the order of loading
    QPointer<Form> active;
    bool endCheckQueued = false;
    quint64 shows = 0; // counts every Show, so an end check sees a hand-over that happened meanwhile
    // Set while the remaining hidden forms unload, so the end checks their runUnload asks for are
    // dropped.
    bool quitting = false;
    int loading = 0;                // Loads running
    bool endCheckAfterLoad = false; // an end check met a Load running
};
Runtime& rt() {
    static Runtime r;
    return r;
}

FormBody* bodyOf(const Form* f) {
    return static_cast<FormBody*>(f->body());
}

} // namespace

// --- the runtime -------------------------------------------------------------------------------

Form* FormsRuntime::find(std::type_index type) {
    // With several forms of one type, the one loaded first is found.
    for (auto& [t, f] : rt().forms)
        if (t == type)
            return f;
    return nullptr;
}

void FormsRuntime::add(std::type_index type, Form* f) {
    rt().forms.emplace_back(type, f);
}

void FormsRuntime::load(Form* f) {
    // A form that loads is to be shown: a box of its Load runs the event loop while no form is
    // visible, which is no end.
    struct Loading {
        // Counting in a constructor and destructor brings the count down again however Load is
        // left.
        Loading() { ++rt().loading; }
        ~Loading() {
            // Loads can nest; only the outermost one queues the postponed check, and the exchange
            // clears the flag so that it is queued once.
            if (--rt().loading == 0 && std::exchange(rt().endCheckAfterLoad, false))
                queueEndCheck();
        }
    } loading;
    f->Load();
}

void FormsRuntime::activate(Form* f) {
    if (!f || !f->loaded_ || !f->isVisible() || rt().active == f)
        return;
    // Recorded before Activate runs, so a window activation arriving during Activate finds the
    // form already active and does not run it again.
    rt().active = f;
    f->Activate();
}

void FormsRuntime::queueActivate(Form* f) {
    // The form may be deleted before the timer fires; the pointer is then null and nothing
    // happens.
    QPointer<Form> p(f);
    QTimer::singleShot(0, qApp, [p] {
        if (p)
            activate(p);
    });
}

void FormsRuntime::formGone(Form* f) {
    auto& forms = rt().forms;
    std::erase_if(forms, [f](const auto& e) { return e.second == f; });
    if (rt().active == f)
        rt().active = nullptr;
}

void FormsRuntime::queueEndCheck() {
    if (rt().endCheckQueued || rt().quitting)
        return;
    // A form still visible now keeps the program; its own unload queues the next check.
    for (auto& e : rt().forms)
        if (e.second->isVisible())
            return;
    rt().endCheckQueued = true;
    // If the count is 5 here and a form is shown before the timer fires, the check finds 6 and
    // gives up, even if that form is hidden again by then.
    const quint64 showsAtQueue = rt().shows;
    QTimer::singleShot(0, qApp, [showsAtQueue] {
        rt().endCheckQueued = false;
        if (programEnded() || rt().quitting)
            return;
        // A form shown since the check was queued took over (the start-up chain hands from window
        // to window, and a window may hide itself before its successor's timer shows the next one):
        // that is no end. Its own unload queues the next check.
        if (rt().shows != showsAtQueue)
            return;
        if (rt().loading > 0) {
            rt().endCheckAfterLoad = true;
            return;
        }
        for (auto& e : rt().forms)
            if (e.second->isVisible())
                return;
        // No visible form is left: the hidden ones go with the last one, then the program ends.
        rt().quitting = true;
        // The front is read anew each turn because runUnload takes the form off the list, which
        // would invalidate an iterator.
        while (!rt().forms.empty())
            rt().forms.front().second->runUnload();
        rt().quitting = false;
        quitProgram();
    });
}

void FormsRuntime::discard(Form* f) {
    f->discard();
}

namespace forms {
QList<Form*> loaded() {
    QList<Form*> out;
    for (auto& e : rt().forms)
        out.append(e.second);
    return out;
}
Form* active() {
    return rt().active;
}
// Drops the forms without running their Unload and without an end check. The list is emptied
// first, so the loop walks a copy that nothing else changes.
void discardAll() {
    auto forms = std::exchange(rt().forms, {});
    rt().active = nullptr;
    for (auto& e : forms)
        FormsRuntime::discard(e.second);
}

namespace {
class KeepFromMinimised : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(watched);
        if (e->type() == QEvent::WindowStateChange && w && w->isWindow() &&
            w->windowState().testFlag(Qt::WindowMinimized) &&
            !w->windowFlags().testFlag(Qt::WindowMinimizeButtonHint))
            // After the window manager is done minimising it: restored in the middle of that, the
            // window could end up minimised all the same.
            QTimer::singleShot(0, w, [w] {
                // Asked again because the window may have been hidden or given a minimise button
                // since the timer was set.
                if (w->isVisible() && !w->windowFlags().testFlag(Qt::WindowMinimizeButtonHint))
                    bringToFront(w);
            });
        // The event is only observed; the window still handles it itself.
        return false;
    }
};
} // namespace

// The filter is the window's child and is deleted with it.
void keepFromMinimised(QWidget* window) {
    window->installEventFilter(new KeepFromMinimised(window));
}

void bringToFront(QWidget* window) {
    if (window->windowState().testFlag(Qt::WindowMinimized))
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}
} // namespace forms

// --- the form ----------------------------------------------------------------------------------

Form::Form() : QWidget(nullptr, Qt::Window) {
    installFontSubstitutes();
    // The end check decides when the program ends; Qt's own rule would quit between two windows of
    // a hand-over.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    body_ = new FormBody(this);
    layout_->addWidget(body_);
    setScaleMode(1);
    setFont(windowsFont(u"宋体"_s, 9));
    // Needs layout_ and body_, so it follows their creation.
    setBorder(Border::FixedSingle);
    forms::keepFromMinimised(this);
}

Form::~Form() {
    // Still loaded here means the form is destroyed without an unload, so the list must drop its
    // pointer now.
    if (loaded_)
        FormsRuntime::formGone(this);
}

QWidget* Form::body() const {
    return body_;
}

QMenuBar* Form::menuBar() {
    if (!menuBar_) {
        menuBar_ = new QMenuBar(this);
        menuBar_->setObjectName(u"menuBar"_s);
        // Keeps the menu inside the window on desktops that have a global menu bar.
        menuBar_->setNativeMenuBar(false);
        layout_->setMenuBar(menuBar_);
    }
    return menuBar_;
}

QMenu* Form::addMenu(const QString& name, const QString& caption) {
    QMenu* m = menuBar()->addMenu(caption);
    m->setObjectName(name);
    m->menuAction()->setObjectName(name);
    return m;
}

// Sizes the body alone; a menu bar's height is added by the layout, and a window that is not
// Sizable follows the sum.
void Form::setClientSizeTwips(int width, int height) {
    body_->setFixedSize(px(width), px(height));
}

// Rebuilds the flags, keeping only the topmost and tool ones, so setControlBox, setMinButton and
// setMaxButton take effect only when called after it. Qt hides a visible window when its flags
// change, so it must then be shown again.
void Form::setBorder(Border border) {
    Qt::WindowFlags f = windowFlags() & (Qt::WindowStaysOnTopHint | Qt::Tool);
    f |= Qt::Window;
    switch (border) {
    case Border::None:
        f |= Qt::FramelessWindowHint;
        break;
    case Border::FixedNoTitle:
        f |= Qt::FramelessWindowHint;
        break;
    case Border::FixedSingle:
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        break;
    case Border::Sizable:
        f |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
             Qt::WindowCloseButtonHint;
        break;
    }
    setWindowFlags(f);
    bodyOf(this)->thinBorder = border == Border::FixedNoTitle;
    layout_->setSizeConstraint(border == Border::Sizable ? QLayout::SetDefaultConstraint
                                                         : QLayout::SetFixedSize);
}

void Form::setScaleMode(int mode) {
    scaleMode_ = mode;
    body_->setProperty("ScaleMode", mode);
}

void Form::setControlBox(bool on) {
    setWindowFlag(Qt::WindowCloseButtonHint, on);
}

void Form::setMinButton(bool on) {
    setWindowFlag(Qt::WindowMinimizeButtonHint, on);
}

void Form::setMaxButton(bool on) {
    setWindowFlag(Qt::WindowMaximizeButtonHint, on);
}

void Form::setTopmost(bool on) {
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

void Form::setShowInTaskbar(bool on) {
    setWindowFlag(Qt::Tool, !on);
}

void Form::setBackColor(const QColor& c) {
    bodyOf(this)->back = c;
    body_->update();
}

void Form::setTranslucent(bool on) {
    setAttribute(Qt::WA_TranslucentBackground, on);
    bodyOf(this)->translucent = on;
    body_->update();
}

void Form::setPicture(const QPixmap& picture) {
    // An opaque picture is held three bytes to the pixel rather than four: the main window's
    // background picture is the largest thing the program holds. Drawn, it gives the same pixels.
    QPixmap held = picture;
    // A 1920 by 1080 picture takes about 6.2 MB this way instead of 8.3 MB. NoFormatConversion
    // stops Qt from turning it back into four bytes to the pixel.
    if (!picture.isNull() && !picture.hasAlphaChannel() && picture.depth() == 32)
        held = QPixmap::fromImage(picture.toImage().convertToFormat(QImage::Format_RGB888),
                                  Qt::NoFormatConversion);
    bodyOf(this)->picture = std::move(held);
    body_->update();
}

QPixmap Form::picture() const {
    return bodyOf(this)->picture;
}

// Waits at most two seconds for the window system to expose the window, then paints at once. User
// input is held back meanwhile, but timers run and may hide the form, hence the second visibility
// test.
void Form::drawOnScreenNow() {
    QElapsedTimer waited;
    waited.start();
    while (isVisible() && !(windowHandle() && windowHandle()->isExposed()) && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    if (!isVisible())
        return;
    repaint();
    QGuiApplication::sync();
}

void Form::moveOnPress(QWidget* area) {
    area->installEventFilter(this);
}

void Form::Show(ShowMode mode) {
    if (!loaded_)
        return;
    QPointer<Form> self(this);
    // Taken before this form is shown, since it is the form to activate again after a modal one.
    QPointer<Form> owner = rt().active;
    if (mode == Modal)
        setWindowModality(Qt::ApplicationModal);
    if (!shownOnce_) {
        shownOnce_ = true;
        // The size must be final before centring. On a 1920 by 1040 area at the origin, a 400 by
        // 300 form goes to (959, 519) - (199, 149) = (760, 370).
        adjustSize();
        if (centred_)
            if (QScreen* s = screen())
                move(s->availableGeometry().center() - rect().center());
    }
    ++rt().shows;
    if (windowState().testFlag(Qt::WindowMinimized)) // shown so, it would open minimised
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    forms::bringToFront(this);
    FormsRuntime::queueActivate(this);
    if (mode != Modal)
        return;

    // A modal Show returns only when the form is hidden, unloaded, discarded or destroyed, as each
    // of these ends the loop.
    QEventLoop loop;
    connect(this, &Form::hidden, &loop, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    // A form already hidden again has sent its signal, and the loop would wait for another.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    // The form may have been deleted while the loop ran.
    if (self)
        setWindowModality(Qt::NonModal);
    if (programEnded())
        endProgram();
    if (owner && owner != self)
        FormsRuntime::queueActivate(owner);
}

void Form::Hide() {
    hide();
}

void Form::UnloadMe() {
    runUnload();
}

// Unload runs while the form still counts as loaded. Clearing loaded_ next turns later calls, such
// as one from a close event, into no-ops, and the form leaves the list before the end check looks
// at it.
void Form::runUnload() {
    if (!loaded_)
        return;
    Unload();
    loaded_ = false;
    FormsRuntime::formGone(this);
    hide();
    // Emitted explicitly because a form that was never visible gets no hide event.
    Q_EMIT hidden();
    // Deletion waits for the event loop, since this can run inside one of the form's own event
    // handlers.
    deleteLater();
    FormsRuntime::queueEndCheck();
}

void Form::discard() {
    // Keeps the destructor from calling formGone and a late close event from running Unload.
    loaded_ = false;
    hide();
    Q_EMIT hidden();
    deleteLater();
}

void Form::closeEvent(QCloseEvent* e) {
    // The close is accepted before Unload runs, so Unload cannot keep the window open.
    e->accept();
    runUnload();
}

bool Form::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate && loaded_)
        FormsRuntime::activate(this);
    return QWidget::event(e);
}

void Form::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // A spontaneous hide comes from the window system, as when minimising; it must not end a modal
    // Show.
    if (e->spontaneous())
        return;
    // Forgetting the active form lets Activate run again at the next Show.
    if (rt().active == this)
        rt().active = nullptr;
    Q_EMIT hidden();
}

bool Form::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        // The window manager moves the window where it can; otherwise the form follows the pointer
        // itself.
        if (windowHandle() && windowHandle()->startSystemMove())
            break;
        // With the pointer at (500, 300) and the frame at (450, 280) the offset is (50, 20);
        // moving the pointer to (510, 305) puts the frame at (460, 285).
        pressOffset_ = me->globalPosition().toPoint() - frameGeometry().topLeft();
        pressMoving_ = true;
        break;
    }
    case QEvent::MouseMove:
        if (pressMoving_)
            move(static_cast<QMouseEvent*>(e)->globalPosition().toPoint() - pressOffset_);
        break;
    case QEvent::MouseButtonRelease:
        pressMoving_ = false;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace platform
