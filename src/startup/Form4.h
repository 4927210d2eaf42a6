#pragma once
// The password prompt. In start-up mode (Label3 "0", its design value) it is the gate in front of
// the splash: without a password file it hands over at its first activation, otherwise only the
// right password leads on, and "取消" (or closing it from the window manager) ends the program.
// In change mode (any other Label3, set by the menu "密码保护") it is the gate in front of Form3,
// and "取消" closes it.
//
// The password file is read at its fixed path; record reads and writes meanwhile reach the record
// file as always.
#include "platform/forms/Form.h"

namespace platform {
class CommandButton;
class Label;
class TextBox;
} // namespace platform

namespace startup {

class Form4 : public platform::Form {
    Q_OBJECT
  public:
    Form4();

    // The menu "密码保护": the prompt in change mode, modeless.
    static void showChangeMode();

    void Command1_Click(); // "确定"
    void Command2_Click(); // "取消"
    void Label2_Click();   // "暗"/"明"

    platform::Label* Label1 = nullptr;
    platform::TextBox* Text1 = nullptr;
    platform::Label* Label2 = nullptr;
    platform::CommandButton* Command1 = nullptr;
    platform::CommandButton* Command2 = nullptr;
    platform::Label* Label3 = nullptr;

  protected:
    void Activate() override;
    void closeEvent(QCloseEvent* e) override;

  private:
    bool startupMode() const;
    void handOver();
};

} // namespace startup
