#pragma once
// The registration window "注册 - 岚舟记工表": creates an online pass account on the account server.
//
// 注册 checks, in order, each failing check ending the registration with its message (titled
// "提示"): the account box is empty; the account is shorter than 6 CP936 bytes (a Chinese character
// counts two); a password box is empty; a password box is shorter than 6 bytes; the account is not
// plain or a box holds text CP936 cannot hold (all boxes emptied); the two passwords differ (both
// emptied); the account equals the password (both emptied). Then it asks the server for the
// account's file: any file there is an account, taken ("用户名已存在，请重新注册！", the account box
// emptied), whatever it holds (a ban, a file without its line end); any failure but "no such file"
// is "连接服务器失败，请稍后再试！" and nothing is uploaded. The one exception is a cut this computer's
// own earlier registration left (an account that may not rename stores onto the name itself): a
// strict prefix of what it sent, which RegistrationRecord keeps until the name holds it whole. Then
// it uploads the encoded password with CR LF from memory, never over another file (PutDataWhole);
// a name taken meanwhile is "用户名已存在，请重新注册！", any other failure "注册失败，请稍后再试！" and
// the window stays; a whole one is "注册成功！可以登录了！" and the window closes.
#include "online/OnlineWindow.h"

namespace platform {
class TextBox;
}

namespace online {

// "注册" + account + ".txt" under the system drive (mode 0600): what a registration of the account
// sent, kept while the name may hold a cut of it.
QString RegistrationRecord(const QString& account);

class RegFrm : public OnlineWindow {
    Q_OBJECT
  public:
    RegFrm();

    // 注册: runs the registration from the event loop; nothing while one runs.
    void Command1_Click();
    // 取消: closes the window (a running transfer is cancelled, without a message).
    void Command2_Click();

    // The length of a name or password in CP936 bytes (a character CP936 cannot hold counts two).
    static qsizetype byteLength(const QString& text);

    platform::TextBox* Text1 = nullptr; // account, at most 12 characters
    platform::TextBox* Text2 = nullptr; // password, at most 16 characters, shown as "*"
    platform::TextBox* Text3 = nullptr; // the password once more

  private:
    void registerAccount();
    void taken();
};

} // namespace online
