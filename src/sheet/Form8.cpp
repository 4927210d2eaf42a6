/*
 * Lays out the help text as fixed blocks inside two ruled boxes and ends with a clickable contact
 * line. The constructor does all the building, and the click handler is the only code that runs
 * later. The contact number is read from the installation settings through one helper, both for
 * the line shown and for the copy.
 */
#include "Form8.h"

#include "platform/forms/Dialogs.h"
#include "platform/system/Fonts.h"
#include "platform/system/InstallSettings.h"
#include "platform/forms/Label.h"
#include "platform/forms/Line.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace sheet {
namespace {
// Trimmed here so that stray blanks around the stored setting reach neither the label nor the
// clipboard. Nothing is cached: each call reads the setting again.
QString contactNumber() {
    return platform::InstallSettings::value(platform::setting::MakerContactNumber).trimmed();
}
} // namespace

Form8::Form8() : InfoWindow(u"帮助 - 岚舟记工表"_s, QColor(192, 192, 192), 5175, 9015) {
    QWidget* b = body();
    // Eight segments make two closed boxes with a gap of 120 twips: the title's from 120 to 840
    // and the text's from 960 to 8880.
    const struct {
        int x1, y1, x2, y2;
    } lines[] = {{120, 120, 5040, 120},  {120, 840, 5040, 840},  {120, 120, 120, 840},
                 {5040, 120, 5040, 840}, {120, 960, 5040, 960},  {120, 8880, 5040, 8880},
                 {120, 960, 120, 8880},  {5040, 960, 5040, 8880}};
    int n = 1;
    for (const auto& l : lines)
        new platform::Line(b, u"Line"_s + QString::number(n++), l.x1, l.y1, l.x2, l.y2);

    // A point is 20 twips, so the 24-point title needs 480 of the 495 twips of height; a larger
    // font needs a taller box.
    auto* title = boxLabel(u"Label1"_s, u"岚舟记工表 V1.1"_s, 240, 240, 4695, 495);
    title->setFont(platform::windowsFont(u"宋体"_s, 24, true));
    title->setCentred(true);

    const QFont heading = platform::windowsFont(u"宋体"_s, 9, true);
    // The bold font is set only after autoLabel has returned the label, so the size has to be
    // taken again or the box may not fit the bold text.
    const auto head = [&](const QString& name, const QString& text, int top) {
        auto* l = autoLabel(name, text, 240, top);
        l->setFont(heading);
        l->adjustSize();
    };
    head(u"Label2"_s, u"1、关于更换皮肤、更换加载图片的问题"_s, 1080);
    boxLabel(
        u"Label3"_s,
        u"更换皮肤背景图片类型可以为jpg、gif、bmp、dib、ico，gif图片需为不透明的静态图片，程序加载时显示的图片类型必须为png。"_s,
        240, 1440, 4740, 540);
    // Tops and heights are fixed and nothing flows: this block ends at 2040 + 735 = 2775, just
    // above the heading at 2880. A longer text needs a greater height here and a shift of
    // everything below it.
    boxLabel(
        u"Label4"_s,
        u"图片格式，皮肤背景图片的格式要求为 像素：(463-480)×(669-680)，最好不要超出这个范围，否则图像将被拉大，显示不全。程序加载时显示的图片格式为 像素：550×430，图像过大时，超出像素范围的部分将显示不出来。"_s,
        240, 2040, 4695, 735);
    head(u"Label5"_s, u"2、关于检查新版功能和读取公告区内容"_s, 2880);
    boxLabel(u"Label6"_s, u"检查新版本&读取公告区的内容都需要在连接网络的状态下才有效。"_s, 240, 3240, 4695,
             375);
    head(u"Label7"_s, u"3、关于打印记工情况"_s, 3720);
    boxLabel(
        u"Label8"_s,
        u"目前版本支持任何类型的纸张打印，甚至可以是小票打印机。若电脑未安装打印机驱动或未连接打印机时将无法打印，甚至可能发生错误提示。"_s,
        240, 4080, 4695, 615);
    head(u"Label10"_s, u"4、关于更新版本后记工数据丢失"_s, 4800);
    boxLabel(u"Label11"_s, u"数据丢失都是由于数据文件Data.qbx引发的，一般发生在安装新版本之后。"_s, 240, 5160,
             4695, 375);
    boxLabel(u"Label12"_s,
             u"安装新版本时，一定要将安装路径填写为上次安装的路径，否则就会造成新版本打开时数据丢失。"_s, 240,
             5580, 4695, 375);
    boxLabel(u"Label15"_s,
             u"默认的安装路径为：D:\\Program Files\\Tolvik\\Quillom 如果您需要更改，建议您只更改硬盘分区。"_s,
             240, 6000, 4695, 375);
    boxLabel(
        u"Label16"_s,
        u"在V1.0 Beta版本之后，都带有数据备份功能，您只需要注册登录帐号，即可进行数据备份，数据备份至服务器后将不用再担心数据丢失，随时随地只需有网络即可将服务器中的数据文件同步至本地。"_s,
        240, 6420, 4695, 735);
    head(u"Label13"_s, u"5、关于无法运行本软件的问题"_s, 7320);
    boxLabel(
        u"Label14"_s,
        u"如果无法正常运行本软件，或提示缺少组件。如果您是win 7系统请以管理员权限运行本软件。如果还无法解决请与作者联系。"_s,
        240, 7680, 4695, 615);

    auto* contact = autoLabel(u"Label9"_s, u"若还有疑问请联系作者！作者QQ："_s + contactNumber(), 240, 8520);
    contact->setFont(heading);
    contact->setForeColor(Qt::blue);
    contact->setCursor(Qt::PointingHandCursor);
    contact->setToolTip(u"点击复制作者QQ号"_s);
    // Measured last, once the bold font is in place, because the label's area is also what the
    // user clicks.
    contact->adjustSize();
    connect(contact, &platform::Label::Click, this, &Form8::Label9_Click);
}

void Form8::Label9_Click() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(contactNumber());
    }
    platform::msgBox(kCopied, platform::MsgButtons::Ok, u"提示"_s);
}

} // namespace sheet
