#include "InfoWindow.h"

#include "platform/Fonts.h"
#include "platform/Label.h"
#include "platform/Twips.h"

using namespace Qt::StringLiterals;

namespace sheet {

InfoWindow::InfoWindow(const QString& caption, const QColor& back, int clientWidth, int clientHeight) {
    setCaption(caption);
    setBorder(Border::FixedSingle);
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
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

platform::Label* InfoWindow::boxLabel(const QString& name, const QString& text, int left, int top, int width,
                                      int height) {
    auto* l = new platform::Label(body(), name, text);
    l->setWordWrap(true);
    platform::setTwipsGeometry(l, left, top, width, height);
    return l;
}

} // namespace sheet
