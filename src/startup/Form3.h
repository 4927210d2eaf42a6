#pragma once
// Sets a new start-up password or switches the protection off. Opened by the prompt in change mode.
//
// "确定" checks, in this order: both boxes filled ("请输入密码"), at least 6 characters ("密码不得
// 小于6位", both boxes emptied), equal ("两次输入的密码不同，请重新输入！"), text the password file can
// hold; then it stores the hash and closes. A failed write says so and the window stays.
// "关闭密码保护" deletes the password file when it holds a password.
#include "platform/forms/Form.h"

namespace platform {
class CommandButton;
class Label;
class TextBox;
} // namespace platform

namespace startup {

class Form3 : public platform::Form {
    Q_OBJECT
  public:
    Form3();

    void Command1_Click(); // "确定"
    void Command2_Click(); // "取消"
    void Command3_Click(); // "关闭密码保护"
    void Label4_Click();   // "暗"/"明"

    platform::Label* Label1 = nullptr;
    platform::Label* Label2 = nullptr;
    platform::TextBox* Text1 = nullptr;
    platform::Label* Label3 = nullptr;
    platform::TextBox* Text2 = nullptr;
    platform::Label* Label4 = nullptr;
    platform::CommandButton* Command1 = nullptr;
    platform::CommandButton* Command2 = nullptr;
    platform::CommandButton* Command3 = nullptr;
};

} // namespace startup
