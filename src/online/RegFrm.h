#pragma once
// The registration window "注册 - 岚舟记工表": creates an online pass account on the account server.
//
// 注册 checks, in order, each failing check ending the registration with its message (titled
// "提示"): the account box is empty; the account is shorter than 6 CP936 bytes (a Chinese character
// counts two); a password box is empty; a password box is shorter than 6 bytes; the account is not
// plain or a box holds text CP936 cannot hold (all boxes emptied); the two passwords differ (both
// emptied); the account equals the password (both emptied). Then it asks the server for the
// account's file: present means taken ("用户名已存在，请重新注册！", the account box emptied); any
// failure but "no such file" is "连接服务器失败，请稍后再试！" and nothing is uploaded. Only after "no
// such file" it uploads the encoded password with CR LF from memory; a failed upload is
// "注册失败，请稍后再试！" and the window stays; a whole one is "注册成功！可以登录了！" and the window
// closes.
#include "online/OnlineWindow.h"

namespace platform {
class TextBox;
}

namespace online {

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
};

} // namespace online
