/*
 * Gives a push button form-wide Enter and Esc keys. A default or cancel button installs itself
 * once as an event filter on its window and clicks itself for the key presses that reach the
 * window. A focused button takes Enter in its own keyPressEvent first. Taking a role clears it on
 * the other command buttons under the same window.
 */
#include "platform/forms/CommandButton.h"

#include <QKeyEvent>

namespace platform {
namespace {

// Enter or Return, from the main keys or the keypad, without a modifier.
bool isEnter(const QKeyEvent* e) {
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
           (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool isEscape(const QKeyEvent* e) {
    return e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier;
}

} // namespace

CommandButton::CommandButton(QWidget* parent, const QString& name, const QString& caption)
    : QPushButton(caption, parent) {
    setObjectName(name);
    setAutoDefault(false);
}

// The inner call passes false, so it skips the search and cannot recurse further.
void CommandButton::setDefault(bool on) {
    if (on)
        for (CommandButton* other : window()->findChildren<CommandButton*>())
            if (other != this && other->default_)
                other->setDefault(false);
    default_ = on;
    QPushButton::setDefault(on);
    watchForm();
}

void CommandButton::setCancel(bool on) {
    if (on)
        for (CommandButton* other : window()->findChildren<CommandButton*>())
            if (other != this && other->cancel_)
                other->cancel_ = false;
    cancel_ = on;
    watchForm();
}

// While the button has no parent, window() is the button itself: nothing is installed and
// watching_ stays false, so a later call can still do it.
void CommandButton::watchForm() {
    if (watching_ || window() == this)
        return;
    // A key that no control of the form took comes up to the form itself.
    window()->installEventFilter(this);
    watching_ = true;
}

void CommandButton::keyPressEvent(QKeyEvent* e) {
    if (isEnter(e) && isEnabled()) {
        click();
        return;
    }
    QPushButton::keyPressEvent(e);
}

bool CommandButton::eventFilter(QObject* watched, QEvent* e) {
    if (watched == window() && e->type() == QEvent::KeyPress && isVisible() && isEnabled()) {
        const auto* key = static_cast<QKeyEvent*>(e);
        if ((default_ && isEnter(key)) || (cancel_ && isEscape(key))) {
            click();
            return true;
        }
    }
    return QPushButton::eventFilter(watched, e);
}

} // namespace platform
