#include "InfoWindow.h"

#include "platform/forms/Label.h"
#include "platform/forms/Twips.h"
#include "platform/system/Fonts.h"

using namespace Qt::StringLiterals;

namespace sheet {

InfoWindow::InfoWindow(const QString& caption, const QColor& back, int clientWidth, int clientHeight) {
    setCaption(caption);
    setBorder(Border::FixedSingle);
    setBackColor(back);
    setClientSizeTwips(clientWidth, clientHeight);
    body()->setFont(platform::windowsFont(u"宋体"_s, 9));
}

platform::Label* InfoWindow::autoLabel(const QString& name, const QString& text, int left, int top) {
    auto* l = new platform::Label(body(), name, text);
    l->setAutoSize(true);
    l->adjustSize();
    platform::moveTwips(l, left, top);
    return l;
}

void InfoWindow::fitText(platform::Label* label) {
    // The stand-in faces set lines wider apart than the original's: a text that would be cut off
    // at the bottom of its box is set a little smaller, down to 7 pt, so it stays whole.
    QFont f = label->font();
    while (label->heightForWidth(label->width()) > label->height() && f.pointSizeF() > 7) {
        f.setPointSizeF(f.pointSizeF() - 0.25);
        label->setFont(f);
    }
}

platform::Label* InfoWindow::boxLabel(const QString& name, const QString& text, int left, int top, int width,
                                      int height) {
    auto* l = new platform::Label(body(), name, text);
    l->setWordWrap(true);
    platform::setTwipsGeometry(l, left, top, width, height);
    fitText(l);
    return l;
}

} // namespace sheet
