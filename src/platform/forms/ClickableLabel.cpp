/*
 * Pairs a press with its release through pressed_, so a release that had no press before it raises
 * no Click.
 */
#include "platform/forms/ClickableLabel.h"

#include <QMouseEvent>

namespace platform {

void ClickableLabel::mousePressEvent(QMouseEvent* e) {
    pressed_ = true;
    Q_EMIT MouseDown(e->button());
    QLabel::mousePressEvent(e);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* e) {
    const bool click = pressed_ && rect().contains(e->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(e);
    if (click)
        Q_EMIT Click();
}

} // namespace platform
