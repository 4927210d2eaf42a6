/*
 * Puts one of two Qt editors behind a common interface. The constructor creates either line_ or
 * area_ and the other stays null, so the methods choose their path by testing these pointers. The
 * editor fills the wrapper, receives its focus and has its textChanged signal passed on as Change.
 */
#include "platform/forms/TextBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QVBoxLayout>

#include <map>

namespace platform {
namespace {
// The application's style with one password character of our own: a line edit masks with the
// character its style names, which most styles make "●".
class PasswordCharStyle : public QProxyStyle {
  public:
    explicit PasswordCharStyle(QChar c) : c_(c) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return c_.unicode();
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

  private:
    QChar c_;
};

// Returns one shared style per character, made on first use. QWidget::setStyle takes no ownership,
// so the application object is made the parent.
QStyle* passwordCharStyle(QChar c) {
    static std::map<char16_t, QStyle*> styles;
    QStyle*& s = styles[c.unicode()];
    if (!s) {
        s = new PasswordCharStyle(c);
        s->setParent(qApp);
    }
    return s;
}
} // namespace

TextBox::TextBox(QWidget* parent, const QString& name, Lines lines) : QWidget(parent) {
    setObjectName(name);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    if (lines == SingleLine) {
        line_ = new QLineEdit(this);
        l->addWidget(line_);
        connect(line_, &QLineEdit::textChanged, this, [this] { Q_EMIT Change(); });
        setFocusProxy(line_);
    } else {
        area_ = new QPlainTextEdit(this);
        area_->setWordWrapMode(QTextOption::NoWrap);
        area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        l->addWidget(area_);
        connect(area_, &QPlainTextEdit::textChanged, this, [this] { Q_EMIT Change(); });
        setFocusProxy(area_);
    }
}

QString TextBox::text() const {
    return line_ ? line_->text() : area_->toPlainText();
}

// Text that differs from the present content raises Change just as typing does, so a Change
// handler that calls this can be entered again.
void TextBox::setText(const QString& text) {
    if (line_)
        line_->setText(text);
    else
        area_->setPlainText(text);
}

void TextBox::setLocked(bool on) {
    if (line_)
        line_->setReadOnly(on);
    else
        area_->setReadOnly(on);
}

void TextBox::setPasswordChar(QChar c) {
    if (!line_)
        return;
    if (c.isNull()) {
        line_->setEchoMode(QLineEdit::Normal);
        return;
    }
    // The line edit reads its character from its style when the echo mode is set.
    line_->setStyle(passwordCharStyle(c));
    // Going through Normal makes the next call a real change when the box is already masked, since
    // setEchoMode returns early for the mode in force.
    line_->setEchoMode(QLineEdit::Normal);
    line_->setEchoMode(QLineEdit::Password);
}

void TextBox::setWordWrap(bool on) {
    // An overlong word is broken anywhere, since the horizontal scroll bar stays off and its end
    // would be out of view.
    if (area_)
        area_->setWordWrapMode(on ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
}

void TextBox::setVerticalScrollBar(bool on) {
    if (area_)
        area_->setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TextBox::setTransparent(bool on) {
    QWidget* e = editor();
    // Changing one role in a copy of the current palette keeps the colour set by setForeColor.
    // Switching transparency off gives white, whatever the background was before.
    QPalette p = e->palette();
    p.setColor(QPalette::Base, on ? QColor(Qt::transparent) : QColor(Qt::white));
    e->setPalette(p);
    // The multi-line editor draws on its viewport, a child widget with a background fill of its
    // own.
    if (area_)
        area_->viewport()->setAutoFillBackground(!on);
    if (line_)
        line_->setFrame(!on);
    else
        area_->setFrameShape(on ? QFrame::NoFrame : QFrame::StyledPanel);
}

void TextBox::setForeColor(const QColor& c) {
    QWidget* e = editor();
    QPalette p = e->palette();
    p.setColor(QPalette::Text, c);
    e->setPalette(p);
}

void TextBox::setFocusToText() {
    editor()->setFocus();
}

QWidget* TextBox::editor() const {
    if (line_)
        return line_;
    return area_;
}

} // namespace platform
