/*
 * Paints the about window's picture in code and puts two labels over it: one for the operating
 * system's name, filled in on load, and one without a caption that makes the painted link line
 * clickable. The link opens the author list, Form10.
 */
#include "Form9.h"

#include "Form10.h"
#include "platform/system/Fonts.h"
#include "platform/forms/Label.h"
#include "platform/system/SysInfo.h"
#include "platform/forms/Twips.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace sheet {
namespace {

// The about picture, 353 × 600 pixels: the program's name and logo, its makers, and the link line
// to the list of the authors of the source code it uses (under Label1).
QPixmap aboutPicture() {
    // The width matches the window: at 15 twips to the pixel, its 5295 twips are 353 pixels.
    QPixmap pic(353, 600);
    // A new QPixmap has undefined contents, so it must be filled before anything is drawn on it.
    pic.fill(Qt::white);
    QPainter p(&pic);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 120, 200));
    p.drawRoundedRect(QRectF(126, 60, 100, 100), 18, 18);
    // drawText uses the pen, which was switched off so that the square has no outline; without a
    // new pen the character would not appear.
    p.setPen(Qt::white);
    p.setFont(platform::windowsFont(u"楷体_GB2312"_s, 40, true));
    p.drawText(QRectF(126, 60, 100, 100), Qt::AlignCenter, u"记"_s);
    p.setPen(Qt::black);
    p.setFont(platform::windowsFont(u"楷体_GB2312"_s, 22, true));
    p.drawText(QRectF(0, 190, 353, 40), Qt::AlignCenter, u"岚舟记工表"_s);
    p.setFont(platform::windowsFont(u"宋体"_s, 10));
    p.drawText(QRectF(0, 240, 353, 24), Qt::AlignCenter, u"版本:Ver 1.1.00 CN"_s);
    p.drawText(QRectF(0, 300, 353, 24), Qt::AlignCenter, u"岚舟工作室 开发"_s);
    p.drawText(QRectF(0, 330, 353, 24), Qt::AlignCenter, u"感谢您的支持"_s);
    // The link line, under the click area of Label1 (1200, 7280 twips; 3015 × 330).
    QFont link = platform::windowsFont(u"宋体"_s, 9);
    link.setUnderline(true);
    p.setFont(link);
    p.setPen(Qt::blue);
    p.drawText(QRectF(platform::px(1200), platform::px(7280), platform::px(3015), platform::px(330)),
               Qt::AlignCenter, u"本软件调用源码作者名单"_s);
    return pic;
}

} // namespace

Form9::Form9() : InfoWindow(u"关于 - 岚舟记工表"_s, Qt::white, 5295, 8595) {
    setPicture(aboutPicture());
    // Provisional text, replaced in Load.
    Label2 = new platform::Label(body(), u"Label2"_s, u"[检测操作系统版本]"_s);
    Label2->setCentred(true);
    platform::setTwipsGeometry(Label2, 0, 7920, 5295, 255);
    Label1 = new platform::Label(body(), u"Label1"_s);
    Label1->setCursor(Qt::PointingHandCursor);
    // The same four numbers as the link rectangle in aboutPicture; change both together, or the
    // click area leaves the visible text.
    platform::setTwipsGeometry(Label1, 1200, 7280, 3015, 330);
    connect(Label1, &platform::Label::Click, this, &Form9::Label1_Click);
}

// An empty name means that detection failed, and the failure text then follows the same prefix.
QString Form9::systemLine(const QString& systemName) {
    return u"您的操作系统："_s + (systemName.isEmpty() ? u"检测操作系统版本失败"_s : systemName);
}

void Form9::Load() {
    Label2->setCaption(systemLine(platform::operatingSystemName()));
}

// Shown modally, so the about window stays open behind the list and takes no input until the list
// is closed.
void Form9::Label1_Click() {
    platform::form<Form10>().Show(Modal);
}

} // namespace sheet
