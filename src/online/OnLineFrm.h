#pragma once
// The login window "登录 - 岚舟记工表": signs in to an online pass account by downloading its
// account file and comparing the stored password with the typed one.
//
// Load fills the boxes from the remembered login (String.qb under the system drive) and ticks
// 自动登录 from the record file; Activate moves the focus to the password box when an account is
// filled in and, when the marker `Label4` reads "1" (set by the main window's first activation
// before it shows the window), hides the window and logs in with the boxes as they are; without a
// remembered password (none stored, or one that does not decode) the automatic login is not tried
// and the window stays open as the menu 登录 opens it.
//
// The login's outcomes (each message titled "提示"):
// - no account server set: "未配置该服务！", nothing transferred (an automatic login's window closes);
// - no account name or one not plain (the server is not asked), or the server says the account file
//   does not exist: "用户名不存在！请注册！", both boxes emptied;
// - any other failed transfer: "连接服务器失败，请稍后再试！", the boxes kept;
// - the banned mark: "您的帐号已被封停，无法登录！" + two line breaks + "请与客服人员联系或与作者联系！";
// - an empty or differing password (also an empty or undecodable account file): "密码错误！";
// - success: the main window shows the account, 登录 and 注册帐号 hide, 注销 shows, the login is
//   remembered (a failed write is error D1), the window closes and "<account> — 登录成功！" is shown.
// After a failed automatic login the window is shown, so the user can try again.
#include "online/OnlineWindow.h"

namespace platform {
class CheckBox;
class CommandButton;
class Label;
class TextBox;
} // namespace platform

namespace online {

class OnLineFrm : public OnlineWindow {
    Q_OBJECT
  public:
    OnLineFrm();

    // 自动登录: ticked greys 记住密码 (the user cannot change it then); unticked unticks it.
    void Check2_Click();
    // 登录: runs the login from the event loop; nothing while one runs.
    void Command1_Click();
    // 注册: closes the window and shows the registration window; nothing while a login runs.
    void Command2_Click();

    platform::TextBox* Text1 = nullptr;   // account, at most 12 characters
    platform::TextBox* Text2 = nullptr;   // password, at most 16 characters, shown as "*"
    platform::CheckBox* Check1 = nullptr; // 记住密码: unticked, ticked or greyed
    platform::CheckBox* Check2 = nullptr; // 自动登录
    platform::Label* Label4 = nullptr;    // hidden automatic-login marker
    // The path of the remembered-login file.
    QString CredentialsFile;

  protected:
    void Load() override;
    void Activate() override;

  private:
    void login();
    void succeed(const QString& account, const QString& password);
    bool automatic_ = false;
};

} // namespace online
