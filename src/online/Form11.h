#pragma once
// The feedback window "反馈意见&建议 - 岚舟记工表" (modal, from the menu "反馈建议"): the user's
// suggestion, a contact and the operating system's name go into "FanKui.txt" in the program folder
// (CP936, CR LF), which is uploaded to the feedback server; on request the record file follows.
//
// Sending refuses an empty text or contact, text CP936 cannot hold, an offline program (the
// start-up online test) and an unset feedback server, each with its message and nothing written.
// A "FanKui.txt" that cannot be written says so and enables the button again; a refused or failed
// upload says "无法正常提交，可能是服务器出现问题，请稍后提交！", keeps "FanKui.txt" and the
// button stays disabled. After both uploads arrived: "提交成功！感谢您的意见！", the file is removed
// and the window unloads.
#include "platform/forms/Form.h"
#include "platform/net/Transfer.h"

namespace platform {
class CheckBox;
class ComboBox;
class CommandButton;
class Frame;
class Label;
class TextBox;
} // namespace platform

namespace online {

class Form11 : public platform::Form {
    Q_OBJECT
  public:
    Form11();

    // Shows the hint for the contact kind "其它".
    void Combo1_Click();
    // The sending.
    void Command1_Click();

    // The contents of "FanKui.txt" as text (CR LF line ends); the feedback's own line breaks become
    // CR LF.
    static QString feedbackText(const QString& kind, const QString& contact, const QString& osName,
                                const QString& feedback);
    // The contact as it stands in the remote names: each character a remote name may not hold, and
    // each pair of consecutive dots, becomes "_".
    static QString plainContact(const QString& contact);
    // The remote names relative to the feedback server's base folder: the text, the record copy.
    static QString feedbackRemoteName(const QString& kind, const QString& contact);
    static QString recordCopyRemoteName(const QString& kind, const QString& contact);

    // "FanKui.txt" in the program folder.
    static QString feedbackFilePath();

    static inline const QString kWriteFailed = QStringLiteral("反馈文件写入失败，无法提交！");
    static inline const QString kSendFailed =
        QStringLiteral("无法正常提交，可能是服务器出现问题，请稍后提交！");
    static inline const QString kUnencodable =
        QStringLiteral("反馈内容或联系方式中含有无法保存的字符，请修改后再提交！");

    QString OsName;

    platform::Label* Label1 = nullptr;
    platform::TextBox* Text1 = nullptr;
    platform::Label* Label2 = nullptr;
    platform::ComboBox* Combo1 = nullptr;
    platform::TextBox* Text2 = nullptr;
    platform::Label* Label4 = nullptr;
    platform::CheckBox* Check1 = nullptr;
    platform::Label* Label5 = nullptr;
    platform::Frame* Frame1 = nullptr;
    platform::Label* Label3 = nullptr;
    platform::CommandButton* Command1 = nullptr;
    platform::Transfer* Inet1 = nullptr;

  protected:
    void Load() override;
    // A running upload ends with the window.
    void Unload() override;

  private:
    // One untimed upload to the feedback server; true when it arrived.
    bool upload(const platform::FtpServer& server, const QString& localPath, const QString& remoteName);
};

} // namespace online
