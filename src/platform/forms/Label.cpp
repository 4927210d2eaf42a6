/*
 * Sets up a top-left aligned plain-text label and maps its properties onto Qt's. Colours go
 * through the palette, and the size follows the caption only while auto-size is on.
 */
#include "platform/forms/Label.h"

namespace platform {

Label::Label(QWidget* parent, const QString& name, const QString& caption) : ClickableLabel(parent) {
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
    // The fill uses the palette's Window colour, the one setBackColor sets, so that colour shows
    // only when the label is not transparent.
    setAutoFillBackground(!on);
}

void Label::setBackColor(const QColor& c) {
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
    // setAlignment replaces both directions, so the top alignment is given again.
    setAlignment((on ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
}

} // namespace platform
