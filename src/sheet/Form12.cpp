/*
 * Takes a daily wage and switches the pay display on or off. Typing is checked at each change and
 * the whole value again on confirming; the result goes to the record file and directly to the main
 * window's pay label and menu tick. Both paths store first, then update the display, show a notice
 * and unload.
 */
#include "Form12.h"

#include "platform/forms/CommandButton.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Label.h"
#include "platform/forms/MenuItem.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/Twips.h"
#include "records/Globals.h"
#include "records/RecordFile.h"
#include "records/WriteBatch.h"
#include "sheet/Form1.h"
#include "sheet/PayText.h"

using namespace Qt::StringLiterals;

namespace sheet {

namespace {

void notice(const QString& text) {
    platform::msgBox(text, platform::MsgButtons::Ok, u"提示"_s);
}

} // namespace

Form12::Form12() {
    setObjectName(u"Form12"_s);
    setCaption(QString());
    setBorder(Border::FixedNoTitle);
    setBackColor(QColor(192, 192, 192));
    setClientSizeTwips(3255, 2010);

    QWidget* b = body();
    auto* prompt = new platform::Label(b, u"Label1"_s, u"输入您的每日工资："_s);
    prompt->setTransparent(true);
    prompt->setAutoSize(true);
    platform::moveTwips(prompt, 120, 300);

    Text1 = new platform::TextBox(b, u"Text1"_s);
    platform::setTwipsGeometry(Text1, 1800, 240, 1095, 270);
    connect(Text1, &platform::TextBox::Change, this, &Form12::Text1_Change);

    auto* unit = new platform::Label(b, u"Label2"_s, u"元"_s);
    unit->setTransparent(true);
    platform::setTwipsGeometry(unit, 3000, 300, 255, 255);

    auto* ok = new platform::CommandButton(b, u"Command1"_s, u"确定"_s);
    platform::setTwipsGeometry(ok, 360, 840, 855, 375);
    connect(ok, &QPushButton::clicked, this, &Form12::Command1_Click);
    auto* cancel = new platform::CommandButton(b, u"Command2"_s, u"取消"_s);
    platform::setTwipsGeometry(cancel, 2040, 840, 855, 375);
    connect(cancel, &QPushButton::clicked, this, &Form12::Command2_Click);
    auto* off = new platform::CommandButton(b, u"Command3"_s, u"关闭工资统计"_s);
    platform::setTwipsGeometry(off, 960, 1440, 1335, 375);
    connect(off, &QPushButton::clicked, this, &Form12::Command3_Click);
}

// An empty text passes the check. One wrong character discards the whole entry: "12a" leaves an
// empty box, not "12".
void Form12::Text1_Change() {
    if (PayText::onlyDigits(Text1->text()))
        return;
    notice(u"请输入正整数"_s);
    Text1->setText(QString()); // raises Change again, which finds nothing to check
}

void Form12::Command1_Click() {
    const QString wage = Text1->text();
    // An empty wage would switch the display on with nothing to multiply; more than 12 digits
    // would no longer be a wage a double holds exactly.
    if (!PayText::acceptableWage(wage)) {
        notice(u"请输入正整数"_s);
        return;
    }
    {
        // The batch stores wage and switch together, so the switch is not turned on without its
        // wage. The block ends it before the display changes.
        records::WriteBatch batch;
        records::WriteToINI(u"工资"_s, u"每日工资"_s, wage);
        records::WriteToINI(u"工资"_s, u"是否开启每日工资"_s, u"Yes"_s);
    }
    Form1& main = platform::form<Form1>();
    // Computed from the shared days worked, so a wage of 200 and 1.5 days make 300. Label50 is not
    // touched; the next RefreshPay loads it from the file.
    main.Label49->setCaption(PayText::amount(PayText::parseWage(wage).value_or(0), records::DaysWorked));
    main.MeiRiGongZi->setTicked(true);
    notice(u"设置成功，如需修改再次输入即可"_s);
    UnloadMe();
}

void Form12::Command2_Click() {
    UnloadMe();
}

void Form12::Command3_Click() {
    // Only the switch changes. The wage stays in the file, but turning the display on again here
    // still needs a new entry, as the box opens empty.
    records::WriteToINI(u"工资"_s, u"是否开启每日工资"_s, u"No"_s);
    Form1& main = platform::form<Form1>();
    main.Label49->setCaption(u"未开启"_s);
    main.MeiRiGongZi->setTicked(false);
    notice(u"已关闭工资计算，如需开启再次输入即可"_s);
    UnloadMe();
}

} // namespace sheet
