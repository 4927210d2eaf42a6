/*
 * Handles the account menu entries and keeps the login state and the main window in step. The
 * login and registration handlers show their forms only when the network flag is 1, and a notice
 * otherwise. Login and logout both go through one helper, which updates the globals, the menu
 * entries and the caption together.
 */
#include "online/AccountMenu.h"

#include "online/Globals.h"
#include "online/MainWindowParts.h"
#include "online/OnLineFrm.h"
#include "online/OnlineWindow.h"
#include "online/RegFrm.h"
#include "platform/forms/Label.h"

using namespace Qt::StringLiterals;

namespace online {
namespace {

// The account globals, the login menus and the caption for a login or a logout.
void showAccountState(bool in, const QString& account) {
    LoggedInAccount = account;
    IsLoggedIn = in ? 1 : 0;
    const MainWindowParts& main = mainWindow();
    for (QAction* entry : {main.OnLine.data(), main.Reg.data()}) {
        // Window parts may be null, so each is tested before use.
        if (entry) {
            entry->setEnabled(!in);
            entry->setVisible(!in);
        }
    }
    if (main.Cancel)
        main.Cancel->setVisible(in);
    if (main.form)
        main.form->setCaption(u"岚舟记工表 V1.0 正式版 —— ["_s + (in ? account : u"感谢您的支持"_s) + u"]"_s);
}

} // namespace

void OnLine_Click() {
    if (NetworkAvailable == 1)
        platform::form<OnLineFrm>().Show();
    else
        notice(u"您当前网络未连接，无法登录！"_s);
}

void Cancel_Click() {
    showAccountState(false, QString());
}

void Reg_Click() {
    if (NetworkAvailable == 1)
        platform::form<RegFrm>().Show();
    else
        notice(u"您当前网络未连接，无法登录！"_s);
}

void AutoLogin() {
    OnLineFrm& login = platform::form<OnLineFrm>();
    // Set before Show, so the caption already reads 1 when the form opens.
    login.Label4->setCaption(u"1"_s);
    login.Show();
}

void ShowLoggedIn(const QString& account) {
    showAccountState(true, account);
}

} // namespace online
