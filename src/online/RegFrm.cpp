#include "online/RegFrm.h"

#include "online/AccountServer.h"
#include "online/EDcode.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/Label.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/Twips.h"
#include "platform/ini/Codepage.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcRegistration, "jgb.online.registration")

namespace online {

namespace {

constexpr qsizetype kMinLength = 6;

} // namespace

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
    platform::TextBox** boxes[] = {&Text1, &Text2, &Text3};
    int top = 360;
    for (int i = 0; i < 3; ++i) {
        auto* l = new platform::Label(b, rows[i].label, rows[i].caption);
        l->setAutoSize(true);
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

void RegFrm::registerAccount() {
    const QString account = Text1->text();
    const QString password = Text2->text();
    const QString confirmation = Text3->text();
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
    if (account == confirmation) {
        notice(u"注册账号不能与注册密码相同！请重新输入！"_s);
        clearPasswords();
        return;
    }

    const auto existing =
        timed([&account](platform::Transfer& t) { return t.GetData(AccountServer(), AccountFile(account)); });
    if (!existing)
        return; // the window was closed meanwhile
    // An account file is one line ended by CR LF: one without its line end is a registration cut
    // off on the way, and the name is free.
    const bool taken = existing->result == platform::TransferResult::Ok && existing->data.endsWith("\r\n");
    if (existing->result == platform::TransferResult::Ok && !taken)
        qCInfo(lcRegistration)
            << "an account file without its line end is taken for a registration that never ended";
    if (taken) {
        notice(u"用户名已存在，请重新注册！"_s);
        Text1->setText(QString());
        return;
    }
    if (existing->result == platform::TransferResult::Failed) {
        qCWarning(lcRegistration).noquote()
            << "the account's existence could not be tested:" << existing->error;
        notice(u"连接服务器失败，请稍后再试！"_s);
        return;
    }

    const QByteArray file = EDcode::Encode(confirmation).toLatin1() + "\r\n";
    // Whole or not at all: a cut account file is no account, but a name taken until this is
    // tried again.
    const auto upload = untimed([&account, &file](platform::Transfer& t) {
        return t.PutDataWhole(AccountServer(), file, AccountFile(account));
    });
    if (!upload)
        return;
    if (upload->result != platform::TransferResult::Ok) {
        qCWarning(lcRegistration).noquote() << "the account file could not be uploaded:" << upload->error;
        notice(u"注册失败，请稍后再试！"_s);
        return;
    }
    notice(u"注册成功！可以登录了！"_s);
    UnloadMe();
}

} // namespace online
