#include "online/OnLineFrm.h"

#include "online/AccountMenu.h"
#include "online/AccountServer.h"
#include "online/EDcode.h"
#include "online/RegFrm.h"
#include "platform/forms/CheckBox.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/Label.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/Twips.h"
#include "platform/system/Fonts.h"
#include "records/Globals.h"
#include "records/RecordFile.h"

#include <QLineEdit>
#include <QLoggingCategory>
#include <QStyleOptionButton>
#include <QStylePainter>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcLogin, "jgb.online.login")

namespace online {
namespace {

// 记住密码: greyed while 自动登录 is ticked, and then the user cannot change it. Greyed, it is
// disabled, so neither a click, a key nor an assistive technology changes it, and it reports itself
// so (ticked and unavailable).
class RememberBox : public platform::CheckBox {
  public:
    RememberBox(QWidget* parent, const QString& name, const QString& caption)
        : platform::CheckBox(parent, name, caption) {
        setTristate(true);
        connect(this, &QCheckBox::stateChanged, this,
                [this](int state) { setEnabled(state != Qt::PartiallyChecked); });
    }

  protected:
    // The user's click never greys it.
    void nextCheckState() override {
        setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }

    // Greyed is drawn ticked, in a greyed box (the style's own third state is no tick); the text
    // stays as an enabled box's.
    void paintEvent(QPaintEvent* e) override {
        if (checkState() != Qt::PartiallyChecked) {
            platform::CheckBox::paintEvent(e);
            return;
        }
        QStylePainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.state &= ~QStyle::State_NoChange;
        option.state |= QStyle::State_On;
        QStyleOptionButton box = option;
        box.rect = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
        box.state &= ~(QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_Sunken);
        box.palette.setCurrentColorGroup(QPalette::Disabled);
        p.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);
        QStyleOptionButton text = option;
        text.rect = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
        text.state |= QStyle::State_Enabled;
        text.palette.setCurrentColorGroup(!isVisible() || isActiveWindow() ? QPalette::Active
                                                                           : QPalette::Inactive);
        p.drawControl(QStyle::CE_CheckBoxLabel, text);
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.rect = style()->subElementRect(QStyle::SE_CheckBoxFocusRect, &option, this);
            p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }
};

// The stored password of an account file: the last non-empty line (a trailing CR stripped),
// decoded. Empty for an empty file or a line that does not decode.
QString storedPassword(const QByteArray& file) {
    const QList<QByteArray> lines = file.split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QByteArray line = *it;
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            return EDcode::Decode(QString::fromLatin1(line));
    }
    return {};
}

platform::Label* label(QWidget* body, const QString& name, const QString& caption, int left, int top) {
    auto* l = new platform::Label(body, name, caption);
    l->setAutoSize(true);
    platform::moveTwips(l, left, top);
    return l;
}

} // namespace

OnLineFrm::OnLineFrm() {
    setObjectName(u"OnLineFrm"_s);
    setCaption(u"登录 - 岚舟记工表"_s);
    setClientSizeTwips(4560, 2760);
    QWidget* b = body();

    label(b, u"Label1"_s, u"账号："_s, 480, 420);
    Text1 = textBox(u"Text1"_s, 12, false);
    platform::setTwipsGeometry(Text1, 1320, 360, 2655, 330);
    label(b, u"Label2"_s, u"密码："_s, 480, 900);
    Text2 = textBox(u"Text2"_s, 16, true);
    platform::setTwipsGeometry(Text2, 1320, 840, 2655, 330);

    Check1 = new RememberBox(b, u"Check1"_s, u"记住密码"_s);
    platform::setTwipsGeometry(Check1, 1320, 1320, 1215, 300);
    Check2 = new platform::CheckBox(b, u"Check2"_s, u"自动登录"_s);
    platform::setTwipsGeometry(Check2, 2760, 1320, 1215, 300);
    connect(Check2, &platform::CheckBox::Click, this, &OnLineFrm::Check2_Click);

    auto* loginButton = new platform::CommandButton(b, u"Command1"_s, u"登录"_s);
    loginButton->setDefault(true);
    platform::setTwipsGeometry(loginButton, 1080, 1800, 1095, 375);
    connect(loginButton, &QPushButton::clicked, this, &OnLineFrm::Command1_Click);
    auto* regButton = new platform::CommandButton(b, u"Command2"_s, u"注册"_s);
    platform::setTwipsGeometry(regButton, 2640, 1800, 1095, 375);
    connect(regButton, &QPushButton::clicked, this, &OnLineFrm::Command2_Click);

    auto* note = new platform::Label(b, u"Label3"_s, u"岚舟通行证适用于大部分岚舟工作室软件"_s);
    note->setForeColor(Qt::blue);
    note->setFont(platform::windowsFont(u"宋体"_s, 9, true));
    note->setCentred(true);
    platform::setTwipsGeometry(note, 0, 2340, 4560, 255);

    Label4 = new platform::Label(b, u"Label4"_s);
    Label4->hide();
}

void OnLineFrm::Load() {
    CredentialsFile = records::rememberedLoginFilePath();
    records::IniFilePath = records::recordFilePath();
    const QString account = records::GetFromINI(u"Data"_s, u"1"_s, CredentialsFile);
    if (!account.isEmpty())
        Text1->setText(EDcode::Decode(account));
    const QString password = records::GetFromINI(u"Data"_s, u"2"_s, CredentialsFile);
    if (!password.isEmpty()) {
        Text2->setText(EDcode::Decode(password));
        Check1->setCheckState(Qt::Checked);
    }
    if (records::GetFromINI(u"数据"_s, u"自动登录"_s, records::IniFilePath) == u"1"_s) {
        Check2->setValue(1);
        Check2_Click();
    }
    for (platform::TextBox* box : {Text1, Text2})
        if (auto* line = qobject_cast<QLineEdit*>(box->editor()))
            line->end(false);
}

void OnLineFrm::Check2_Click() {
    Check1->setCheckState(Check2->value() == 1 ? Qt::PartiallyChecked : Qt::Unchecked);
}

void OnLineFrm::Activate() {
    if (!Text1->text().isEmpty())
        Text2->setFocusToText();
    if (Label4->caption() == u"1"_s) {
        Label4->setCaption(QString());
        // The tick travels with the record file (a backup restored on another computer), the
        // remembered password stays on the computer that remembered it: without one there is
        // nothing to log in with, and the window stays open as the menu opens it.
        if (Text2->text().isEmpty()) {
            qCInfo(lcLogin) << "no remembered password: the automatic login is not tried";
            return;
        }
        Hide();
        automatic_ = true;
        post([this] { login(); });
    }
}

void OnLineFrm::Command1_Click() {
    post([this] { login(); });
}

void OnLineFrm::Command2_Click() {
    if (busy())
        return;
    UnloadMe();
    platform::form<RegFrm>().Show();
}

void OnLineFrm::login() {
    records::IniFilePath = records::recordFilePath();
    const QString account = Text1->text();
    const bool automatic = std::exchange(automatic_, false);
    // After a failed automatic login the hidden window comes back with its boxes.
    const auto failed = [this, automatic](const QString& text) {
        notice(text);
        if (automatic && isLoaded())
            Show();
    };

    if (AccountServer().host.isEmpty()) {
        // The account service is off in this installation: no window to retry in.
        qCInfo(lcLogin) << "no account server set";
        notice(u"未配置该服务！"_s);
        if (automatic)
            UnloadMe();
        return;
    }
    // No account name names no account: the server is not asked (the file "ID/.txt" is nobody's).
    platform::FtpOutcome outcome;
    outcome.result = platform::TransferResult::NotFound;
    if (!account.isEmpty() && IsPlainName(account)) {
        const auto r = timed(
            [&account](platform::Transfer& t) { return t.GetData(AccountServer(), AccountFile(account)); });
        if (!r)
            return; // the window was closed meanwhile
        outcome = *r;
    }
    switch (outcome.result) {
    case platform::TransferResult::NotFound:
        Text1->setText(QString());
        Text2->setText(QString());
        failed(u"用户名不存在！请注册！"_s);
        return;
    case platform::TransferResult::Failed:
        qCWarning(lcLogin).noquote() << "the account file could not be read:" << outcome.error;
        failed(u"连接服务器失败，请稍后再试！"_s);
        return;
    case platform::TransferResult::Ok:
        break;
    }

    const QString stored = storedPassword(outcome.data);
    if (stored == u"封号"_s) {
        failed(u"您的帐号已被封停，无法登录！\r\n\r\n请与客服人员联系或与作者联系！"_s);
        return;
    }
    const QString typed = Text2->text();
    if (stored.isEmpty() || typed.isEmpty() || stored != typed) {
        failed(u"密码错误！"_s);
        return;
    }
    succeed(account, typed);
}

void OnLineFrm::succeed(const QString& account, const QString& password) {
    ShowLoggedIn(account);
    const Qt::CheckState remember = Check1->checkState();
    records::WriteToINI(u"Data"_s, u"1"_s, EDcode::Encode(account), CredentialsFile);
    records::WriteToINI(u"Data"_s, u"2"_s, remember == Qt::Unchecked ? QString() : EDcode::Encode(password),
                        CredentialsFile);
    records::WriteToINI(u"数据"_s, u"自动登录"_s, remember == Qt::PartiallyChecked ? u"1"_s : u"0"_s);

    UnloadMe();
    notice(account + u" — 登录成功！"_s);
}

} // namespace online
