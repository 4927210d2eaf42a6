/*
 * Registers an account by uploading a small file, found by the account's name, that holds the
 * encoded password. registerAccount checks the typed texts, asks the server whether the account
 * file exists, keeps a local record of what it will send, and uploads it. That record links two
 * attempts: when an upload leaves a cut file on the server, a later attempt from this computer
 * recognises it and may store over it. The window can close during either transfer, so both
 * results are tested for that before a member is used.
 */
#include "online/RegFrm.h"

#include "online/AccountServer.h"
#include "online/EDcode.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/Label.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/Twips.h"
#include "platform/ini/AtomicFile.h"
#include "platform/ini/Codepage.h"
#include "platform/system/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <optional>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcRegistration, "jgb.online.registration")

namespace online {

namespace {

// Counted in GBK bytes, where a Chinese character takes two: six ASCII letters or three Chinese
// characters just reach it.
constexpr qsizetype kMinLength = 6;

// What a registration sent, as it kept it; empty when there is none (or it is no small regular file).
QByteArray readRecord(const QString& path) {
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return {};
    return f.read(4096);
}

} // namespace

// The account becomes part of the path as it is, so registerAccount asks for the path only after
// IsPlainName has accepted the name.
QString RegistrationRecord(const QString& account) {
    return platform::systemDrive() + u"/注册"_s + account + u".txt"_s;
}

RegFrm::RegFrm() {
    setObjectName(u"RegFrm"_s);
    setCaption(u"注册 - 岚舟记工表"_s);
    setClientSizeTwips(4560, 2640);
    QWidget* b = body();

    struct Row {
        QString label, caption, box;
        int maxLength;
        bool password;
    };
    const Row rows[] = {{u"Label1"_s, u"账号："_s, u"Text1"_s, 12, false},
                        {u"Label2"_s, u"密码："_s, u"Text2"_s, 16, true},
                        {u"Label3"_s, u"确认密码："_s, u"Text3"_s, 16, true}};
    // Matched to rows by index, so both lists must keep the same order.
    platform::TextBox** boxes[] = {&Text1, &Text2, &Text3};
    int top = 360;
    for (int i = 0; i < 3; ++i) {
        auto* l = new platform::Label(b, rows[i].label, rows[i].caption);
        l->setAutoSize(true);
        // Labels sit 60 twips below the top of their box: the boxes start at 360, 840 and 1320,
        // the labels at 420, 900 and 1380.
        platform::moveTwips(l, 360, top + 60);
        *boxes[i] = textBox(rows[i].box, rows[i].maxLength, rows[i].password);
        platform::setTwipsGeometry(*boxes[i], 1560, top, 2535, 330);
        top += 480;
    }

    auto* registerButton = new platform::CommandButton(b, u"Command1"_s, u"注册"_s);
    registerButton->setDefault(true);
    platform::setTwipsGeometry(registerButton, 1080, 1920, 1095, 375);
    connect(registerButton, &QPushButton::clicked, this, &RegFrm::Command1_Click);
    auto* cancelButton = new platform::CommandButton(b, u"Command2"_s, u"取消"_s);
    platform::setTwipsGeometry(cancelButton, 2640, 1920, 1095, 375);
    connect(cancelButton, &QPushButton::clicked, this, &RegFrm::Command2_Click);
}

// The text's length in GBK bytes. Text that GBK cannot encode still gets a length, one for each
// ASCII unit and two for each other UTF-16 unit, so that registerAccount can go on to its test for
// illegal characters. An emoji is two units and counts as 4 there.
qsizetype RegFrm::byteLength(const QString& text) {
    if (auto bytes = platform::encodeGbk(text))
        return bytes->size();
    qsizetype n = 0;
    for (QChar c : text)
        n += c.unicode() < 0x80 ? 1 : 2;
    return n;
}

void RegFrm::Command1_Click() {
    post([this] { registerAccount(); });
}

void RegFrm::Command2_Click() {
    closeWindow();
}

// Only the account box is emptied; the passwords stay for a try with another name.
void RegFrm::taken() {
    notice(u"用户名已存在，请重新注册！"_s);
    Text1->setText(QString());
}

void RegFrm::registerAccount() {
    const QString account = Text1->text();
    const QString password = Text2->text();
    const QString confirmation = Text3->text();
    // The checks of the typed texts come before the first transfer, and the first one that fails
    // picks the message.
    if (account.isEmpty()) {
        notice(u"注册账号不能为空！"_s);
        return;
    }
    if (byteLength(account) < kMinLength) {
        notice(u"注册账号不得小于6个字符或3个汉字！请重新输入！\r\n\r\n[小提示：可以使用中文账号]"_s);
        return;
    }
    if (password.isEmpty() || confirmation.isEmpty()) {
        notice(u"注册密码不能为空！"_s);
        return;
    }
    // Length is tested before equality: "abcdef" confirmed as "abc" is reported as too short, not
    // as different.
    if (byteLength(password) < kMinLength || byteLength(confirmation) < kMinLength) {
        notice(u"注册密码不得小于6个字符或3个汉字！请重新输入！"_s);
        return;
    }
    if (!IsPlainName(account) || !platform::canEncodeGbk(password) || !platform::canEncodeGbk(confirmation)) {
        notice(u"用户名或密码中含有非法字符，请重新输入！"_s);
        Text1->setText(QString());
        Text2->setText(QString());
        Text3->setText(QString());
        return;
    }
    const auto clearPasswords = [this] {
        Text2->setText(QString());
        Text3->setText(QString());
    };
    if (confirmation != password) {
        notice(u"两次输入的密码不一样，请重新输入！"_s);
        clearPasswords();
        return;
    }
    // The confirmation equals the password by now, so comparing one of them is enough.
    if (account == confirmation) {
        notice(u"注册账号不能与注册密码相同！请重新输入！"_s);
        clearPasswords();
        return;
    }

    const auto existing =
        timed([&account](platform::Transfer& t) { return t.GetData(AccountServer(), AccountFile(account)); });
    if (!existing)
        return; // the window was closed meanwhile
    // Failed is kept apart from NotFound: a question the server did not answer must not pass for a
    // free name.
    if (existing->result == platform::TransferResult::Failed) {
        qCWarning(lcRegistration).noquote()
            << "the account's existence could not be tested:" << existing->error;
        notice(u"连接服务器失败，请稍后再试！"_s);
        return;
    }
    // Any file under the name is an account (the login reads a file without its line end, or a ban,
    // as one), but a cut this computer's own registration left there: a strict prefix of what it sent.
    const QString record = RegistrationRecord(account);
    std::optional<QByteArray> ownCut;
    if (existing->result == platform::TransferResult::Ok) {
        const QByteArray sent = readRecord(record);
        // If 10 bytes were sent and the server holds the first 4, the file is a cut. If it holds
        // all 10, the sizes are equal and the name counts as taken. An empty server file also
        // counts as a cut, provided a record exists.
        if (!sent.isEmpty() && existing->data.size() < sent.size() && sent.startsWith(existing->data)) {
            qCInfo(lcRegistration) << "the account file holds what this computer's registration left cut";
            ownCut = existing->data;
        } else {
            QFile::remove(record); // the name is another's now
            taken();
            return;
        }
    }

    // The login reads the last non-empty line with fromLatin1 and strips its CR, so this must stay
    // one Latin-1 line.
    const QByteArray file = EDcode::Encode(confirmation).toLatin1() + "\r\n";
    // What is sent is kept until the name holds it whole: only this computer may store over a cut of
    // it (an account that may not rename stores onto the name itself).
    if (!platform::AtomicFile::replace(record, file, 0600)) {
        qCWarning(lcRegistration).noquote()
            << "what the registration sends cannot be kept:" << platform::AtomicFile::lastFailure();
        notice(u"注册失败，请稍后再试！"_s);
        return;
    }
    // ownCut has no value when the server had no file. A cut of zero bytes is still a value, which
    // a plain QByteArray could not tell apart.
    const auto upload = untimed([&account, &file, &ownCut](platform::Transfer& t) {
        t.setComputerId(ComputerId());
        return t.PutDataWhole(AccountServer(), file, AccountFile(account), ownCut);
    });
    if (!upload)
        return; // closed meanwhile: the record stays, the name may hold a cut of it
    // The record outlives this call only while a cut may remain. Left behind in other cases, it
    // could make a shorter file that begins the same look like this computer's own cut.
    if (upload->result != platform::TransferResult::Ok && upload->cutLeft) {
        qCWarning(lcRegistration).noquote()
            << "a cut account file stays on the server; this computer may store over it:" << upload->error;
    } else {
        QFile::remove(record);
    }
    // Tested ahead of the general result, so that a lost race for the name gets its own message.
    if (upload->failure == platform::TransferFailure::Taken) {
        qCInfo(lcRegistration) << "the name was taken while the registration ran";
        taken();
        return;
    }
    // The boxes keep their texts here, so another click repeats the whole registration, the
    // existence test included.
    if (upload->result != platform::TransferResult::Ok) {
        qCWarning(lcRegistration).noquote() << "the account file could not be uploaded:" << upload->error;
        notice(u"注册失败，请稍后再试！"_s);
        return;
    }
    notice(u"注册成功！可以登录了！"_s);
    UnloadMe();
}

} // namespace online
