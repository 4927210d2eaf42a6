/*
 * Lets a handler wait for a transfer while the window can still be closed or deleted. post queues
 * the handler, which calls timed or untimed; both go through await, which holds busy_ for the
 * length of the wait. A close request in that time only sets closeRequested_ and cancels the
 * transfer; await then unloads the window and gives the handler no outcome.
 */
#include "online/OnlineWindow.h"

#include "platform/forms/Dialogs.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/Timer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace online {

void notice(const QString& text) {
    platform::msgBox(text, platform::MsgButtons::Ok, u"提示"_s);
}

OnlineWindow::OnlineWindow() {
    setBorder(Border::FixedSingle);
    Inet1 = new platform::Transfer(this);
    Inet1->setObjectName(u"Inet1"_s);
    Timer1 = new platform::Timer(this, u"Timer1"_s, 1, false);
    Ticks = new TransferTimer(Timer1);
}

void OnlineWindow::post(std::function<void()> f) {
    QPointer<OnlineWindow> self(this);
    // Queued on qApp, not on the window, so the guarded pointer must tell whether the window still
    // exists on arrival.
    QMetaObject::invokeMethod(
        qApp,
        [self, f = std::move(f)] {
            if (self && self->isLoaded() && !self->busy_)
                f();
        },
        Qt::QueuedConnection);
}

std::optional<platform::FtpOutcome> OnlineWindow::await(const std::function<platform::FtpOutcome()>& run) {
    if (busy_)
        return std::nullopt;
    // The window can be deleted during run: self is then null, and not even busy_ may be written.
    QPointer<OnlineWindow> self(this);
    busy_ = true;
    const platform::FtpOutcome outcome = run();
    if (!self)
        return std::nullopt;
    busy_ = false;
    if (!isLoaded())
        return std::nullopt;
    if (closeRequested_) {
        UnloadMe();
        return std::nullopt;
    }
    return outcome;
}

std::optional<platform::FtpOutcome>
OnlineWindow::timed(const std::function<bool(platform::Transfer&)>& start) {
    return await([&] { return TimedTransfer(*Inet1, *Ticks, start); });
}

std::optional<platform::FtpOutcome>
OnlineWindow::untimed(const std::function<bool(platform::Transfer&)>& start) {
    return await([&] { return StartAndWait(*Inet1, start); });
}

void OnlineWindow::closeWindow() {
    if (busy_) {
        closeRequested_ = true;
        hide();
        Inet1->Cancel();
        return;
    }
    UnloadMe();
}

void OnlineWindow::closeEvent(QCloseEvent* e) {
    // Accepting the event would let the window go while await is still on the stack, so
    // closeWindow hides it instead.
    if (busy_) {
        e->ignore();
        closeWindow();
        return;
    }
    Form::closeEvent(e);
}

void OnlineWindow::Unload() {
    Inet1->Cancel();
}

platform::TextBox* OnlineWindow::textBox(const QString& name, int maxLength, bool password) {
    auto* t = new platform::TextBox(body(), name);
    if (password)
        t->setPasswordChar(u'*');
    if (auto* line = qobject_cast<QLineEdit*>(t->editor()))
        line->setMaxLength(maxLength);
    return t;
}

} // namespace online
