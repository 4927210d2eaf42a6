#pragma once
// The main window's account menus and the automatic login at start-up.
#include <QString>

namespace online {

// 登录: the login window when the start-up online test succeeded; otherwise
// "您当前网络未连接，无法登录！".
void OnLine_Click();
// 注销: logged out; 登录 and 注册帐号 enabled and shown, 注销 hidden, the caption
// "岚舟记工表 V1.0 正式版 —— [感谢您的支持]". No message; the remembered login, 自动登录 and the
// indicator stay as they are.
void Cancel_Click();
// 注册帐号: the registration window when online; otherwise "您当前网络未连接，无法登录！".
void Reg_Click();
// The main window's first activation with 自动登录 "1": the login window, marked for an automatic
// login before it is shown (so its activation sees the marker). The online test is not consulted.
void AutoLogin();

// Logged in as account, and the main window shows it: 登录 and 注册帐号 disabled and hidden, 注销
// shown, the caption "岚舟记工表 V1.0 正式版 —— [<account>]".
void ShowLoggedIn(const QString& account);

} // namespace online
