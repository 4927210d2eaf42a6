/*
 * A plain-text label on top of QLabel that adds a caption with optional resizing, simple colour
 * and border setters, and mouse signals. A press is remembered until its release, and the two
 * together make a click.
 */
#include "Label.h"

#include <QMouseEvent>

namespace platform {

Label::Label(QWidget* parent, const QString& name, const QString& caption) : QLabel(parent) {
    setObjectName(name);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setText(caption);
}

void Label::setCaption(const QString& caption) {
    setText(caption);
    if (autoSize_)
        adjustSize();
}

void Label::setAutoSize(bool on) {
    autoSize_ = on;
    if (on)
        adjustSize();
}

void Label::setTransparent(bool on) {
    // The colour from setBackColor is painted as a fill only while this is off.
    setAutoFillBackground(!on);
}

void Label::setBackColor(const QColor& c) {
    // Changes one role in a copy of the palette, so the other colours stay.
    QPalette p = palette();
    p.setColor(QPalette::Window, c);
    setPalette(p);
}

void Label::setForeColor(const QColor& c) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c);
    setPalette(p);
}

void Label::setBorder(bool on) {
    setFrameStyle(on ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
}

void Label::setCentred(bool on) {
    setAlignment((on ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
}

void Label::mousePressEvent(QMouseEvent* e) {
    pressed_ = true;
    Q_EMIT MouseDown(e->button());
    QLabel::mousePressEvent(e);
}

void Label::mouseReleaseEvent(QMouseEvent* e) {
    // Dragging out before releasing gives no click. The signal goes out last, once the pressed
    // state is reset and QLabel has handled the event.
    const bool click = pressed_ && rect().contains(e->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(e);
    if (click)
        Q_EMIT Click();
}

} // namespace platform
