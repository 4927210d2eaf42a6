/*
 * Asks for the password and then opens the next window: SubMain at start-up, Form3 in change mode.
 * The caption of the hidden Label3 is the only record of the mode, and startupMode reads it
 * wherever the two ways part. Both an activation without a password and a correct entry end in
 * handOver; a wrong entry empties the box and waits for the next.
 */
#include "Form4.h"

#include "Form3.h"
#include "PasswordWindow.h"
#include "StartupPassword.h"
#include "SubMain.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Label.h"
#include "platform/system/ProgramEnd.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/Twips.h"

#include <QCloseEvent>

using namespace Qt::StringLiterals;

namespace startup {

Form4::Form4() {
    setObjectName(u"Form4"_s);
    PasswordWindow::style(*this, 2415, 1320);
    QWidget* b = body();

    Label1 = new platform::Label(b, u"Label1"_s, u"密码："_s);
    Label1->setAutoSize(true);
    platform::moveTwips(Label1, 120, 300);
    moveOnPress(Label1);

    Text1 = new platform::TextBox(b, u"Text1"_s);
    Text1->setPasswordChar(u'*');
    platform::setTwipsGeometry(Text1, 720, 240, 1215, 270);

    Label2 = PasswordWindow::toggleLabel(b, u"Label2"_s, 2100, 300);
    connect(Label2, &platform::Label::Click, this, &Form4::Label2_Click);

    Command1 = new platform::CommandButton(b, u"Command1"_s, u"确定"_s);
    platform::setTwipsGeometry(Command1, 240, 720, 735, 375);
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, &Form4::Command1_Click);

    Command2 = new platform::CommandButton(b, u"Command2"_s, u"取消"_s);
    platform::setTwipsGeometry(Command2, 1440, 720, 735, 375);
    connect(Command2, &QPushButton::clicked, this, &Form4::Command2_Click);

    Label3 = new platform::Label(b, u"Label3"_s, u"0"_s);
    platform::setTwipsGeometry(Label3, 720, 960, 735, 255);
    Label3->hide();
}

void Form4::showChangeMode() {
    Form4& f = platform::form<Form4>();
    // The caption must be set before Show, since the activation may hand over at once and would
    // otherwise lead to SubMain.
    f.Label3->setCaption(u"1"_s);
    f.Show();
}

bool Form4::startupMode() const {
    return Label3->caption() == u"0"_s;
}

void Form4::handOver() {
    // Read before UnloadMe, while Label3 surely still holds the mode.
    const bool startup = startupMode();
    UnloadMe();
    if (startup)
        platform::form<SubMain>().Show();
    else
        platform::form<Form3>().Show();
}

void Form4::Activate() {
    if (StartupPassword::isOn()) {
        Text1->setFocusToText();
        return;
    }
    handOver();
}

void Form4::Command1_Click() {
    if (!StartupPassword::matches(Text1->text(), StartupPassword::stored())) {
        platform::msgBox(u"密码错误！请重新输入！"_s, platform::MsgButtons::Ok, u"提示"_s);
        Text1->setText(QString());
        Text1->setFocusToText();
        return;
    }
    handOver();
}

void Form4::Command2_Click() {
    if (startupMode())
        platform::endProgram();
    UnloadMe();
}

void Form4::Label2_Click() {
    PasswordWindow::toggle(*Label2, {Text1});
}

void Form4::closeEvent(QCloseEvent* e) {
    // Closed from the window manager: the same as "取消".
    e->accept();
    // Without the isLoaded() test, a close event arriving once the form is unloaded could end the
    // program in start-up mode, although handOver still has to show SubMain after its UnloadMe.
    if (isLoaded() && startupMode())
        platform::endProgram();
    Form::closeEvent(e);
}

} // namespace startup
