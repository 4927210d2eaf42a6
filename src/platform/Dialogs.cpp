/*
 * Shows a modal message box, or, while a script is active, logs the request and answers it without
 * opening a window. The script lives in one state shared by the whole process: begin it, queue
 * answers, run the code under test, read the log, then end it. It has no locking, so all calls
 * belong on one thread.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QMessageBox>

#include <deque>

using namespace Qt::StringLiterals;

namespace platform {
namespace {
struct Script {
    bool active = false;
    std::deque<MsgResult> answers;
    QList<ShownBox> shown;
};
Script& state() {
    static Script s;
    return s;
}
// The answer of a scripted box when the queue is empty: the declining button where there is one.
MsgResult defaultAnswer(MsgButtons b) {
    switch (b) {
    case MsgButtons::Ok:
        return MsgResult::Ok;
    case MsgButtons::YesNo:
        return MsgResult::No;
    case MsgButtons::OkCancel:
        return MsgResult::Cancel;
    }
    return MsgResult::Ok;
}
} // namespace

MsgResult msgBox(const QString& text, MsgButtons buttons, const QString& title, MsgIcon icon) {
    auto& s = state();
    if (s.active) {
        s.shown.append({text, title, buttons, icon});
        // The box is logged before this test, so unanswered boxes appear in the log too. Queued
        // answers are used in the order given and are not checked against the box's buttons.
        if (s.answers.empty())
            return defaultAnswer(buttons);
        MsgResult r = s.answers.front();
        s.answers.pop_front();
        return r;
    }
    QMessageBox box;
    // Keeps Qt from reading text that contains tags, such as a file name with angle brackets, as
    // markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setWindowTitle(title.isEmpty() ? QApplication::applicationDisplayName() : title);
    switch (icon) {
    case MsgIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MsgIcon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgIcon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    }
    switch (buttons) {
    case MsgButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MsgButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MsgButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    case QMessageBox::Cancel:
        return MsgResult::Cancel;
    default:
        return buttons == MsgButtons::Ok ? MsgResult::Ok : defaultAnswer(buttons);
    }
}

namespace script {
void begin() {
    // Replaces the whole state, so answers queued before this call are lost.
    state() = Script{};
    state().active = true;
}
void end() {
    // Discards the log as well; read shown() first.
    state() = Script{};
}
bool active() {
    return state().active;
}
void answer(MsgResult r) {
    state().answers.push_back(r);
}
const QList<ShownBox>& shown() {
    // Refers to the live log, which later boxes extend and begin, end or clearShown empty.
    return state().shown;
}
void clearShown() {
    state().shown.clear();
}
} // namespace script

} // namespace platform
