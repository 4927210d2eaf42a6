/*
 * Gives password windows a common look and a label that masks or unmasks their boxes. The label's
 * caption is the only record of the current state: toggle() reads it, changes the boxes, then
 * writes the opposite caption.
 */
#include "PasswordWindow.h"

#include "platform/system/Fonts.h"
#include "platform/forms/Form.h"
#include "platform/forms/Label.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/Twips.h"

#include <QMouseEvent>

using namespace Qt::StringLiterals;

namespace startup {
namespace {
// The toggle is no moving area: its press stops here instead of reaching the body.
class ToggleLabel : public platform::Label {
  public:
    using platform::Label::Label;

  protected:
    void mousePressEvent(QMouseEvent* e) override {
        platform::Label::mousePressEvent(e);
        // Qt passes an ignored press on to the parent widget, so the event is accepted after the
        // base handler has run, whatever that handler left set.
        e->accept();
    }
};
} // namespace

void PasswordWindow::style(platform::Form& form, int widthTwips, int heightTwips) {
    form.setCaption(QString());
    form.setBorder(platform::Form::Border::FixedNoTitle);
    form.setBackColor(QColor(192, 192, 192));
    form.setClientSizeTwips(widthTwips, heightTwips);
    form.moveOnPress(form.body());
}

platform::Label* PasswordWindow::toggleLabel(QWidget* body, const QString& name, int left, int top) {
    auto* l = new ToggleLabel(body, name, u"暗"_s);
    l->setAutoSize(true);
    l->setForeColor(QColor(0, 0, 255));
    QFont f = platform::windowsFont(u"宋体"_s, 9);
    f.setUnderline(true);
    l->setFont(f);
    l->setCursor(Qt::PointingHandCursor);
    platform::moveTwips(l, left, top);
    return l;
}

void PasswordWindow::toggle(platform::Label& label, const QList<platform::TextBox*>& boxes) {
    // With "暗" the boxes get a null character, which means no mask, and the caption becomes "明";
    // the next click finds "明" and restores "*". The boxes must therefore start masked, as the
    // label starts at "暗".
    const bool unmask = label.caption() == u"暗"_s;
    for (platform::TextBox* b : boxes)
        b->setPasswordChar(unmask ? QChar() : u'*');
    label.setCaption(unmask ? u"明"_s : u"暗"_s);
}

} // namespace startup
