/*
 * Builds the window in which a new password is typed twice, and passes the result to
 * StartupPassword, which stores or clears it. The window keeps no state beyond the text of its two
 * boxes. Each button handler turns the outcome it gets back into a message or a close: success
 * closes the window, while a refusal or a failure leaves it open for another try.
 */
#include "Form3.h"

#include "PasswordWindow.h"
#include "StartupPassword.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/Dialogs.h"
#include "platform/system/Fonts.h"
#include "platform/forms/Label.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/Twips.h"

#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace startup {
namespace {
constexpr int kMaxLength = 16;

void notice(const QString& text) {
    platform::msgBox(text, platform::MsgButtons::Ok, u"提示"_s);
}

platform::Label* movingLabel(platform::Form& form, const QString& name, const QString& caption, int left,
                             int top) {
    auto* l = new platform::Label(form.body(), name, caption);
    l->setAutoSize(true);
    platform::moveTwips(l, left, top);
    form.moveOnPress(l);
    return l;
}

// The limit is set on the inner editor and only when that is a QLineEdit; with another kind of
// editor the box would work without a limit from here.
platform::TextBox* passwordBox(QWidget* body, const QString& name, int left, int top) {
    auto* t = new platform::TextBox(body, name);
    t->setPasswordChar(u'*');
    if (auto* line = qobject_cast<QLineEdit*>(t->editor()))
        line->setMaxLength(kMaxLength);
    platform::setTwipsGeometry(t, left, top, 1575, 270);
    return t;
}
} // namespace

Form3::Form3() {
    setObjectName(u"Form3"_s);
    PasswordWindow::style(*this, 3300, 2850);
    QWidget* b = body();

    Label1 = new platform::Label(b, u"Label1"_s, u"密码保护"_s);
    Label1->setCentred(true);
    Label1->setFont(platform::windowsFont(u"宋体"_s, 24, true));
    platform::setTwipsGeometry(Label1, 0, 120, 3375, 495);
    moveOnPress(Label1);

    Label2 = movingLabel(*this, u"Label2"_s, u"新密码："_s, 120, 840);
    Text1 = passwordBox(b, u"Text1"_s, 1320, 780);
    Label3 = movingLabel(*this, u"Label3"_s, u"再输入一遍："_s, 120, 1200);
    Text2 = passwordBox(b, u"Text2"_s, 1320, 1140);

    Label4 = PasswordWindow::toggleLabel(b, u"Label4"_s, 3000, 960);
    connect(Label4, &platform::Label::Click, this, &Form3::Label4_Click);

    Command1 = new platform::CommandButton(b, u"Command1"_s, u"确定"_s);
    platform::setTwipsGeometry(Command1, 360, 1680, 975, 375);
    connect(Command1, &QPushButton::clicked, this, &Form3::Command1_Click);
    Command2 = new platform::CommandButton(b, u"Command2"_s, u"取消"_s);
    platform::setTwipsGeometry(Command2, 2040, 1680, 975, 375);
    connect(Command2, &QPushButton::clicked, this, &Form3::Command2_Click);
    Command3 = new platform::CommandButton(b, u"Command3"_s, u"关闭密码保护"_s);
    platform::setTwipsGeometry(Command3, 960, 2280, 1335, 375);
    connect(Command3, &QPushButton::clicked, this, &Form3::Command3_Click);
}

// The test for empty boxes has to come before the length test, because an empty text is also
// shorter than 6 and would get the wrong message and lose what the other box holds. The text is
// taken as typed, without trimming, just as Form4 passes it on for comparison, so blanks count as
// characters.
void Form3::Command1_Click() {
    const QString first = Text1->text();
    const QString second = Text2->text();
    if (first.isEmpty() || second.isEmpty()) {
        notice(u"请输入密码"_s);
        return;
    }
    if (first.size() < 6 || second.size() < 6) {
        notice(u"密码不得小于6位"_s);
        Text1->setText(QString());
        Text2->setText(QString());
        Text1->setFocusToText();
        return;
    }
    // Both texts stay in their boxes here, so a single slip can be corrected without typing both
    // again.
    if (first != second) {
        notice(u"两次输入的密码不同，请重新输入！"_s);
        return;
    }
    // Only Ok closes the window. After the other two results the boxes keep their text, so "确定"
    // can be pressed again once the cause is gone.
    switch (StartupPassword::set(first)) {
    case StartupPassword::SetResult::Ok:
        UnloadMe();
        return;
    case StartupPassword::SetResult::NotGbk:
        notice(u"密码含有不可用的字符，请重新输入！"_s);
        return;
    case StartupPassword::SetResult::Failed:
        notice(u"密码保存失败，密码保护未更改！"_s);
        return;
    }
}

void Form3::Command2_Click() {
    UnloadMe();
}

// The notice comes before UnloadMe, so the window is still there while the user reads it. With no
// password set there is nothing to clear, and the window stays open for setting one.
void Form3::Command3_Click() {
    switch (StartupPassword::clear()) {
    case StartupPassword::ClearResult::Cleared:
        notice(u"已为您关闭密码保护功能，如需再次开启，请直接设定新密码！"_s);
        UnloadMe();
        return;
    case StartupPassword::ClearResult::NotSet:
        notice(u"您未设定密码，无需关闭密码保护！"_s);
        return;
    case StartupPassword::ClearResult::Failed:
        notice(u"密码文件无法删除，密码保护仍然开启！"_s);
        return;
    }
}

void Form3::Label4_Click() {
    PasswordWindow::toggle(*Label4, {Text1, Text2});
}

} // namespace startup
