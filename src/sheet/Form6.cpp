/*
 * Builds the print dialog and, on 确定, drives the print page: start the wait cursor, fill the page,
 * show it modally, then unload this dialog.
 */
#include "Form6.h"

#include "platform/forms/CommandButton.h"
#include "platform/forms/KeptClose.h"
#include "platform/forms/Label.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/Twips.h"
#include "platform/system/Fonts.h"

using namespace Qt::StringLiterals;
using platform::setTwipsGeometry;

namespace sheet {

Form6::Form6() {
    setCaption(u"打印本月记工情况"_s);
    setBorder(Border::FixedSingle);
    setControlBox(false);
    setBackColor(QColor(192, 192, 192));
    setClientSizeTwips(3615, 1935);
    QWidget* b = body();
    b->setFont(platform::windowsFont(u"宋体"_s, 9));

    auto* label1 = new platform::Label(b, u"Label1"_s, u"提示：目前支持所有纸型打印！"_s);
    label1->setAutoSize(true);
    label1->adjustSize();
    platform::moveTwips(label1, 600, 360);
    auto* label2 = new platform::Label(b, u"Label2"_s, u"月份："_s);
    label2->setAutoSize(true);
    label2->adjustSize();
    platform::moveTwips(label2, 720, 840);

    Text1 = new platform::TextBox(b, u"Text1"_s);
    // Disabled below, so the user can't type a month. The text goes unchanged to Form7::fill,
    // which compares it with two-digit months; the opener therefore has to set "07", not "7".
    Text1->setText(u"1"_s);
    Text1->setEnabled(false);
    setTwipsGeometry(Text1, 1320, 780, 1335, 270);

    Command1 = new platform::CommandButton(b, u"Command1"_s, u"确定"_s);
    setTwipsGeometry(Command1, 240, 1320, 1095, 375);
    Command2 = new platform::CommandButton(b, u"Command2"_s, u"取消"_s);
    setTwipsGeometry(Command2, 2280, 1320, 1095, 375);
    connect(Command1, &QPushButton::clicked, this, &Form6::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form6::Command2_Click);
}

void Form6::Command1_Click() {
    // The main window's close box while the printout runs closes it once both windows are gone.
    const platform::KeptClose closes;
    Form7& page = platform::form<Form7>();
    // Comes before the filling so that the wait cursor covers that work too; the page ends it
    // after printing or when it unloads.
    page.beginWait();
    // Without a source the page gets an empty PrintSheet: no cell is shown, so no day is marked,
    // and both totals are blank.
    page.fill(Text1->text(), source ? source() : PrintSheet{});
    page.Show(Modal);
    UnloadMe();
}

void Form6::Command2_Click() {
    UnloadMe();
}

} // namespace sheet
