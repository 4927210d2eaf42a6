/*
 * Runs the feedback window: it collects a text and a contact, writes them to a local file and
 * uploads that file, then the record file if the box is ticked. The constructor lays out the
 * controls and Load fills in what depends on the system and the settings. Command1_Click does the
 * sending in one pass, waiting inside upload for each transfer on the shared Inet1. The window can
 * be closed during such a wait, so after each one the code checks that the form still exists and
 * is loaded before it touches a member.
 */
#include "Form11.h"

#include "online/AccountServer.h"
#include "online/Globals.h"
#include "platform/forms/CheckBox.h"
#include "platform/forms/ComboBox.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Frame.h"
#include "platform/forms/Label.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/Twips.h"
#include "platform/ini/AtomicFile.h"
#include "platform/ini/Codepage.h"
#include "platform/system/InstallSettings.h"
#include "platform/system/Paths.h"
#include "platform/system/SysInfo.h"
#include "records/RecordFile.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPointer>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcFeedback, "jgb.online.feedback")

namespace online {
namespace {

void notice(const QString& text) {
    platform::msgBox(text, platform::MsgButtons::Ok, u"提示"_s);
}

// For captions that size themselves, so only a position is needed. Label5 is made without it
// because it wraps inside a fixed rectangle.
platform::Label* label(QWidget* body, const QString& name, const QString& caption, int left, int top) {
    auto* l = new platform::Label(body, name, caption);
    l->setAutoSize(true);
    platform::moveTwips(l, left, top);
    return l;
}

} // namespace

// The controls are children of the body or the frame and Inet1 of the form, so Qt deletes them
// with their parents and the raw member pointers own nothing.
Form11::Form11() {
    setObjectName(u"Form11"_s);
    setCaption(u"反馈意见&建议 - 岚舟记工表"_s);
    setBorder(Border::FixedSingle);
    setStartCentred(true);
    setClientSizeTwips(6135, 5535);

    QWidget* b = body();
    Label1 = label(b, u"Label1"_s, u"请输入您要反馈的建议或意见："_s, 120, 120);
    Text1 = new platform::TextBox(b, u"Text1"_s, platform::TextBox::MultiLine);
    Text1->setWordWrap(true);
    Text1->setVerticalScrollBar(true);
    platform::setTwipsGeometry(Text1, 120, 420, 5895, 2295);

    Label2 = label(b, u"Label2"_s, u"您的联系方式："_s, 120, 2910);
    Combo1 = new platform::ComboBox(b, u"Combo1"_s);
    platform::setTwipsGeometry(Combo1, 1440, 2850, 975, 300);
    connect(Combo1, &platform::ComboBox::Click, this, &Form11::Combo1_Click);
    Text2 = new platform::TextBox(b, u"Text2"_s);
    platform::setTwipsGeometry(Text2, 2520, 2850, 3495, 300);

    Label4 = label(b, u"Label4"_s, u"您的操作系统："_s, 120, 3330);
    Check1 = new platform::CheckBox(b, u"Check1"_s, u"附带软件配置文件"_s);
    platform::setTwipsGeometry(Check1, 120, 3690, 2415, 255);
    Label5 = new platform::Label(b, u"Label5"_s,
                                 u"(附带软件配置文件能更好的解决问题，不过您为了保护隐私也可以选择不附带)"_s);
    Label5->setWordWrap(true);
    platform::setTwipsGeometry(Label5, 120, 3990, 5895, 435);

    Frame1 = new platform::Frame(b, u"Frame1"_s);
    platform::setTwipsGeometry(Frame1, 120, 4530, 3975, 855);
    // A child of Frame1, so its position counts from the frame's corner, not from the window's.
    Label3 = label(Frame1, u"Label3"_s, u"我们的官方QQ讨论群："_s, 120, 360);

    Command1 = new platform::CommandButton(b, u"Command1"_s, u"提交"_s);
    platform::setTwipsGeometry(Command1, 4320, 4680, 1695, 615);
    connect(Command1, &QPushButton::clicked, this, &Form11::Command1_Click);

    Inet1 = new platform::Transfer(this);
    Inet1->setObjectName(u"Inet1"_s);
}

void Form11::Load() {
    // This system's own name: the Windows version table names nothing here.
    OsName = platform::operatingSystemName();
    // The name becomes part of the text that Command1_Click encodes. One that CP936 cannot hold
    // would make every sending fail with a request to change what the user typed, so the fallback
    // text takes its place here.
    if (OsName.isEmpty() || !platform::canEncodeGbk(OsName))
        OsName = u"检测操作系统版本失败"_s;
    Label4->setCaption(u"您的操作系统："_s + OsName);
    Label3->setCaption(u"我们的官方QQ讨论群："_s +
                       platform::InstallSettings::value(platform::setting::DiscussionGroupNumber));
    for (const QString& kind : {u"QQ"_s, u"YY"_s, u"MSN"_s, u"其它"_s})
        Combo1->addItem(kind);
    Combo1->setText(u"QQ"_s);
}

// Cancelling ends the transfer that upload is waiting for; Command1_Click then resumes, finds the
// window unloaded and returns without a message.
void Form11::Unload() {
    Inet1->Cancel();
}

void Form11::Combo1_Click() {
    if (Combo1->text() == u"其它"_s)
        notice(u"请在文本框中注明联系工具和联系方式"_s);
}

QString Form11::feedbackText(const QString& kind, const QString& contact, const QString& osName,
                             const QString& feedback) {
    QString typed = feedback;
    // The order matters: pairs shrink to a line feed first, so that the last step does not double
    // them. "a\r\nb\rc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
    typed.replace(u"\r\n"_s, u"\n"_s);
    typed.replace(u'\r', u'\n');
    typed.replace(u"\n"_s, u"\r\n"_s);
    return u"[多功能记工表反馈意见]\r\n\r\n【联系方式】："_s + kind + u"："_s + contact +
           u"\r\n\r\n【操作系统】："_s + osName + u"\r\n\r\n【反馈内容】：\r\n"_s + typed + u"\r\n"_s;
}

QString Form11::plainContact(const QString& contact) {
    QString out;
    for (qsizetype i = 0; i < contact.size(); ++i) {
        // Pairs are caught here because the test below sees one character at a time and a lone dot
        // passes it. Scanning from the left, "a...b" becomes "a_.b", so no two dots in a row are
        // left.
        if (contact[i] == u'.' && i + 1 < contact.size() && contact[i + 1] == u'.') {
            out += u'_';
            ++i;
            continue;
        }
        // A character outside the BMP is one character, two UTF-16 units.
        const qsizetype units = contact[i].isHighSurrogate() && i + 1 < contact.size() ? 2 : 1;
        const QString c = contact.mid(i, units);
        // Judged singly, so that one unsuitable character costs only itself: "ab c/d" becomes
        // "ab_c_d".
        out += IsPlainName(c) ? c : u"_"_s;
        i += units - 1;
    }
    return out;
}

// Kind "QQ" and contact "12345" give "Data/Fankui/QQ12345.txt". The same kind and contact give the
// same name each time.
QString Form11::feedbackRemoteName(const QString& kind, const QString& contact) {
    return u"Data/Fankui/"_s + kind + plainContact(contact) + u".txt"_s;
}

QString Form11::recordCopyRemoteName(const QString& kind, const QString& contact) {
    return u"Data/Fankui/"_s + kind + plainContact(contact) + u"-Data.txt"_s;
}

bool Form11::upload(const platform::FtpServer& server, const QString& localPath, const QString& remoteName) {
    // A refused Put has started no transfer, so there is nothing to wait for and the reason is
    // logged at once.
    if (!Inet1->Put(server, localPath, remoteName)) {
        qCWarning(lcFeedback).noquote() << "upload refused:" << Inet1->lastRefusal();
        return false;
    }
    const platform::FtpOutcome r = platform::WaitForTransfer(*Inet1);
    // Only the local outcome is read after the wait, since the form may be gone by now.
    return r.result == platform::TransferResult::Ok;
}

QString Form11::feedbackFilePath() {
    return platform::programFolder() + u"/FanKui.txt"_s;
}

// The inputs are copied and checked before anything is written or sent, so the early returns leave
// the button enabled for another try. The values used in the remote names are these copies, not
// what the controls hold after a wait.
void Form11::Command1_Click() {
    const QString feedback = Text1->text();
    const QString contact = Text2->text();
    if (feedback.isEmpty()) {
        notice(u"请输入要反馈的建议或建议"_s);
        return;
    }
    if (contact.isEmpty()) {
        notice(u"请输入您的联系方式，便于我们与您取得联系"_s);
        return;
    }
    const QString kind = Combo1->text();
    // Encoded ahead of the network test, so unsuitable characters are reported even when offline.
    // The bytes written below are exactly these.
    const auto bytes = platform::encodeGbk(feedbackText(kind, contact, OsName, feedback));
    if (!bytes) {
        notice(kUnencodable);
        return;
    }
    if (NetworkAvailable != 1) {
        notice(u"未连接网络，无法提交"_s);
        return;
    }
    const platform::FtpServer server = FeedbackServer();
    if (server.host.isEmpty()) {
        qCInfo(lcFeedback) << "no feedback server set";
        notice(u"未配置该服务！"_s);
        return;
    }

    // Keeps a second click from starting another sending on the same Inet1 while the first one
    // waits.
    Command1->setEnabled(false);
    Command1->setCaption(u"提交中..."_s);
    if (!platform::AtomicFile::replace(feedbackFilePath(), *bytes)) {
        qCWarning(lcFeedback) << "FanKui.txt could not be written";
        notice(kWriteFailed);
        Command1->setCaption(u"提交"_s);
        Command1->setEnabled(true);
        return;
    }

    // The window may be closed while an upload runs: its transfer then ends, and so does the sending.
    const QPointer<Form11> self(this);
    bool sent = upload(server, feedbackFilePath(), feedbackRemoteName(kind, contact));
    // The pointer is tested first: it is null once the form is destroyed, and isLoaded covers a
    // form that is unloaded but still exists.
    if (!self || !isLoaded())
        return;
    // The record file goes only after the text has arrived. Its result replaces the first one, so
    // a failure of either upload ends in the same message.
    if (sent && Check1->value() == 1) {
        sent = upload(server, records::recordFilePath(), recordCopyRemoteName(kind, contact));
        if (!self || !isLoaded())
            return;
    }
    if (!sent) {
        notice(kSendFailed);
        return;
    }
    notice(u"提交成功！感谢您的意见！"_s);
    // Reached only when everything requested has arrived; the failure path above returns earlier
    // and leaves the local file in place.
    QFile::remove(feedbackFilePath());
    UnloadMe();
}

} // namespace online
