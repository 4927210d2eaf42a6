/*
 * Builds the record sheet's window and ties the worker menu, the month chooser, the day grid and
 * the pay display together. The constructor creates menus and controls from the layout and lets
 * the command modules register handlers by name; a click looks its handler up in that map.
 * Selecting a worker sets the shared current worker, switches the month and stores the selection,
 * while the shared days worked and the record file feed the pay label. Load must run before the
 * first activation, because the selection needs the file path and the worker menu that Load sets
 * up.
 */
#include "Form1.h"

#include "grid/DayGrid.h"
#include "online/AccountServer.h"
#include "online/Globals.h"
#include "online/MainWindowParts.h"
#include "online/Ping.h"
#include "online/TransferSignal.h"
#include "platform/forms/ComboBox.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/ControlArray.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"
#include "platform/forms/Line.h"
#include "platform/forms/MenuArray.h"
#include "platform/forms/MenuItem.h"
#include "platform/forms/Shape.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/Timer.h"
#include "platform/forms/Twips.h"
#include "platform/net/Transfer.h"
#include "platform/system/Fonts.h"
#include "platform/system/InstallSettings.h"
#include "platform/system/Paths.h"
#include "records/CodedError.h"
#include "records/Globals.h"
#include "records/RecordFile.h"
#include "sheet/AccountCommands.h"
#include "sheet/BackgroundPicture.h"
#include "sheet/Form12.h"
#include "sheet/Form1Layout.h"
#include "sheet/PayText.h"
#include "sheet/SheetCommands.h"
#include "sheet/StoredNumber.h"
#include "sheet/Workers.h"

#include <QMenu>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sheet {

namespace {

// Here it sizes only the row of hidden Label56 controls, not the worker menu.
constexpr int kMaxWorkers = 20;

// Makes a transparent label. With a width it gets the fixed box; with width 0 it sizes itself to
// its caption, and the height is ignored.
platform::Label* label(QWidget* body, const QString& name, const QString& caption, int left, int top,
                       int width = 0, int height = 0) {
    auto* l = new platform::Label(body, name, caption);
    l->setTransparent(true);
    if (width > 0) {
        platform::setTwipsGeometry(l, left, top, width, height);
    } else {
        l->setAutoSize(true);
        platform::moveTwips(l, left, top);
    }
    return l;
}

} // namespace

// The one instance is created at the first call, so its callbacks can be set before a window
// exists. Each caller shares it.
Form1::Services& Form1::services() {
    static Services s;
    return s;
}

Form1::Form1() {
    setObjectName(u"Form1"_s);
    setCaption(u"岚舟记工表 V1.1 正式版 —— [感谢您的支持]"_s);
    setBorder(Border::FixedSingle);
    setMinButton(true);
    setBackColor(QColor(192, 192, 192));
    setClientSizeTwips(Form1Layout::kClientWidth, Form1Layout::kClientHeight);
    buildMenus();
    buildControls();
    SheetCommands::install(*this);
    AccountCommands::install(*this);
    // Filled after both builders have run: the picture and the delay label come from
    // buildControls, the three actions from buildMenus.
    online::mainWindow() = {this,
                            信号,
                            延时,
                            control<QAction>(u"OnLine"_s),
                            control<QAction>(u"Cancel"_s),
                            control<QAction>(u"Reg"_s)};
    setMenuHandler(u"MenuDadmAdd"_s, [this] { Workers::MenuDadmAdd_Click(*this); });
    setMenuHandler(u"MenuDadmDel"_s, [this] { Workers::MenuDadmDel_Click(*this); });
}

void Form1::buildControls() {
    QWidget* b = body();

    int lineIndex = 0;
    for (const QLine& l : Form1Layout::frameLines()) {
        auto* line = new platform::Line(b, u"Line1(%1)"_s.arg(lineIndex++), l.x1(), l.y1(), l.x2(), l.y2());
        // Puts the frame lines behind the other controls.
        line->lower();
    }

    auto* title = label(b, u"Label1"_s, u"岚舟记工表"_s, 240, 240, 6375, 375);
    title->setCentred(true);
    title->setFont(platform::windowsFont(u"楷体_GB2312"_s, 18, true));

    Label57 = label(b, u"Label57"_s, u"当前员工：*"_s, 200, 360, 2295, 255);
    Label57->setCentred(true);

    信号 = new platform::Image(b, u"信号"_s);
    信号->setStretch(true);
    platform::setTwipsGeometry(信号, 5760, 300, 240, 240);
    延时 = label(b, u"延时"_s, u"9999ms"_s, 6060, 360);

    auto* heading = label(b, u"Label9"_s, u"公告区"_s, 3600, 5160, 3015, 255);
    heading->setCentred(true);
    heading->setForeColor(Qt::red);
    heading->setFont(platform::windowsFont(u"宋体"_s, 12, true));

    TextBox1 = new platform::TextBox(b, u"TextBox1"_s, platform::TextBox::MultiLine);
    TextBox1->setWordWrap(true);
    TextBox1->setLocked(true);
    TextBox1->setVerticalScrollBar(true);
    TextBox1->setTransparent(true);
    TextBox1->setFont(platform::windowsFont(u"宋体"_s, 9));
    platform::setTwipsGeometry(TextBox1, 3480, 5520, 3255, 2775);

    // The totals: the days worked above the pay at the foot of the right block, each value just
    // after its caption's text, so that "30.5天" and a pay of fourteen digits fit.
    constexpr int daysTop = Form1Layout::kTotalsTop;
    constexpr int payTop = Form1Layout::kTotalsTop + Form1Layout::kTotalsLine;
    const auto* daysCaption = label(b, u"Label54"_s, u"本月总上班天数："_s, 3480, daysTop);
    Label55 = label(b, u"Label55"_s, u"30天"_s, 3480, daysTop);
    // Qt's right() is left + width - 1, so the 1 added gives the first pixel after the caption:
    // left 230 and width 100 give 329, and the value starts at 330. The caption must have its
    // automatic size by now.
    Label55->move(daysCaption->geometry().right() + 1, Label55->y());
    const auto* payCaption = label(b, u"Label15"_s, u"总工资："_s, 3480, payTop);
    Label49 = label(b, u"Label49"_s, u"未开启"_s, 3480, payTop);
    Label49->move(payCaption->geometry().right() + 1, Label49->y());

    // The status row, below the totals.
    constexpr int shift = Form1Layout::kTotalsLine;
    label(b, u"Label10"_s, u"月份选择："_s, 120, 8910 + shift);

    Combo1 = new platform::ComboBox(b, u"Combo1"_s);
    for (int m = 1; m <= 12; ++m)
        Combo1->addItem(QString::number(m) + u"月"_s);
    // No month is chosen until a worker is selected; MenuFenye2_Click then supplies one, also when
    // none is stored.
    Combo1->setCurrentIndex(-1);
    platform::setTwipsGeometry(Combo1, 1080, 8865 + shift, 855, 300);

    auto* save = new platform::CommandButton(b, u"CommandButton1"_s, u"保存记录"_s);
    platform::setTwipsGeometry(save, 2040, 8760 + shift, 1335, 420);
    // The button goes through the same handler map as the menu entries, under its own control
    // name, so a command is attached to it with setMenuHandler too.
    connect(save, &QPushButton::clicked, this, [this] { menuClick(u"CommandButton1"_s); });
    auto* clear = new platform::CommandButton(b, u"CommandButton2"_s, u"清除本月记录"_s);
    platform::setTwipsGeometry(clear, 3480, 8760 + shift, 1335, 420);
    connect(clear, &QPushButton::clicked, this, [this] { menuClick(u"CommandButton2"_s); });

    auto* frame = new platform::Shape(b, u"Shape1(1)"_s, platform::Shape::RoundedRectangle);
    platform::setTwipsGeometry(frame, 4920, 8805 + shift, 1845, 375);
    auto* version = label(b, u"Label11"_s, u"版本:Ver 1.1.00 CN"_s, 5040, 8910 + shift, 1620, 180);
    version->setCentred(true);
    version->setAutoSize(true);

    auto* scratch = new platform::TextBox(b, u"Text1"_s, platform::TextBox::MultiLine);
    scratch->setLocked(true);
    scratch->setVerticalScrollBar(true);
    scratch->setText(u"保存记工记录暂时存储点"_s);
    platform::setTwipsGeometry(scratch, 3600, 7440, 1815, 735);
    scratch->hide();

    Label50 = new platform::Label(b, u"Label50"_s, u"【获取每日工资】"_s);
    Label50->setBorder(true);
    platform::setTwipsGeometry(Label50, 3600, 6720, 1575, 255);
    Label50->hide();

    // Makes 21 hidden labels, numbered 1 to 21 in their names.
    for (int i = 1; i <= kMaxWorkers + 1; ++i) {
        auto* l = new platform::Label(b, u"Label56(%1)"_s.arg(i));
        platform::setTwipsGeometry(l, 0, 0, 1335, 255);
        l->hide();
    }

    TimerTicks = new online::TransferTimer(new platform::Timer(this, u"Timer1"_s, 1, false));
    同步 = new platform::Transfer(this);
    同步->setObjectName(u"同步"_s);

    // Created after Combo1 and Label55, because the grid's host calls monthText and
    // setDaysWorkedText use them.
    grid_ = new grid::DayGrid(b, *this);
    connect(Combo1, &platform::ComboBox::Click, grid_, &grid::DayGrid::Combo1_Click);
}

// Walks the layout table once. A parent must stand before its children there, since its menu is
// looked up among those already made and an unknown name gives null.
void Form1::buildMenus() {
    QHash<QString, QMenu*> menus;
    for (const auto& e : Form1Layout::menu()) {
        if (e.parent.isEmpty()) {
            menus.insert(e.name, addMenu(e.name, e.caption));
            continue;
        }
        QMenu* parent = menus.value(e.parent);
        // These two entries open submenus, so they are kept in the map as possible parents for
        // later rows.
        if (e.name == u"DuoRen"_s || e.name == u"DataLine"_s) {
            menus.insert(e.name, platform::MenuItem::addSubmenu(parent, e.name, e.caption));
            continue;
        }
        if (e.index >= 0) {
            // The first indexed row creates the array under its own parent. Later indexed rows
            // join the same array, whichever parent they name.
            if (!MenuFenye2) {
                MenuFenye2 = new platform::MenuArray(parent, e.name, this);
                connect(MenuFenye2, &platform::MenuArray::Click, this, &Form1::MenuFenye2_Click);
            }
            platform::MenuItem* item = MenuFenye2->add(e.index, e.caption);
            if (e.checked)
                item->setTicked(true);
            continue;
        }
        auto* item = new platform::MenuItem(parent, e.name, e.caption);
        item->setVisible(e.visible);
        // Only the entries the program ticks carry a check box (the pay refresh sets 每日工资计算's).
        if (e.checked)
            item->setTicked(true);
        if (e.caption != u"-"_s) {
            // The lambda outlives this pass of the loop, so it needs its own copy of the name.
            const QString name = e.name;
            connect(item, &QAction::triggered, this, [this, name] { menuClick(name); });
        }
        if (e.name == u"MeiRiGongZi"_s)
            MeiRiGongZi = item;
    }
}

// A second handler for the same name replaces the first. The map is read at the time of the click,
// so a handler can be set long after the menu was built.
void Form1::setMenuHandler(const QString& name, std::function<void()> handler) {
    menuHandlers_.insert(name, std::move(handler));
}

// What is stored is a small wrapper that only posts the real handler. Passing this as the context
// object makes Qt drop the posted call if the window is destroyed first; the isLoaded test covers
// a window that still exists but was unloaded.
void Form1::setQueuedMenuHandler(const QString& name, std::function<void()> handler) {
    setMenuHandler(name, [this, handler = std::move(handler)] {
        QMetaObject::invokeMethod(
            this,
            [this, handler] {
                if (isLoaded())
                    handler();
            },
            Qt::QueuedConnection);
    });
}

// Common entry for menu entries and the two buttons. The wage window is opened directly, so a
// handler set for that name would not be reached.
void Form1::menuClick(const QString& name) {
    // A disabled entry cannot be chosen (Qt still delivers a trigger() made by the program).
    if (const auto* entry = control<QAction>(name); entry && !entry->isEnabled())
        return;
    if (name == u"MeiRiGongZi"_s) {
        MeiRiGongZi_Click();
        return;
    }
    // Tests both that an entry exists and that its function is not empty, since calling an empty
    // std::function throws.
    if (const auto it = menuHandlers_.constFind(name); it != menuHandlers_.cend() && *it)
        (*it)();
}

void Form1::MeiRiGongZi_Click() {
    platform::form<Form12>().Show(Modal);
}

QString Form1::monthText() const {
    return Combo1->text();
}

void Form1::setDaysWorkedText(const QString& text) {
    Label55->setCaption(text);
}

// The wage passes through the hidden Label50, which serves as its store. With the switch off the
// label keeps its old caption, and PayText::view receives that text together with the switch
// value.
void Form1::RefreshPay() {
    const QString switchValue = records::GetFromINI(u"工资"_s, u"是否开启每日工资"_s, records::IniFilePath);
    QString wage;
    if (switchValue == u"Yes"_s) {
        wage = records::GetFromINI(u"工资"_s, u"每日工资"_s, records::IniFilePath);
        Label50->setCaption(wage);
    }
    const PayView view = PayText::view(switchValue, Label50->caption(), records::DaysWorked);
    MeiRiGongZi->setTicked(view.ticked);
    Label49->setCaption(view.label);
}

// The file path is set first because the reads and the write below depend on it. The days worked
// start at 0, so the RefreshPay below works with 0 until a worker's month is shown.
void Form1::Load() {
    records::IniFilePath = records::recordFilePath();
    records::DaysWorked = 0;

    const bool online =
        services().onlineTest
            ? services().onlineTest()
            : online::PingHost(platform::InstallSettings::value(platform::setting::AccountServerAddress),
                               online::AccountServerPort());
    online::NetworkAvailable = online ? 1 : 0;

    // Gives a file without a stored position the value 0. MenuFenye2_Click ignores index 0, so
    // Activate does not use the raw value but asks Workers::restoredPosition.
    if (records::GetFromINI(u"数据"_s, u"当前员工数组编号"_s, records::IniFilePath).isEmpty())
        records::WriteToINI(u"数据"_s, u"当前员工数组编号"_s, u"0"_s);

    信号->loadPicture(platform::programFolder() + u"/Ico/Signal/1.ico"_s);
    延时->setCaption(u"无信号"_s);

    // The login state lives in globals, so it is cleared here, before the first activation may
    // start an automatic login.
    online::LoggedInAccount.clear();
    online::IsLoggedIn = 0;

    loadWorkerMenu();
    RefreshPay();

    if (services().hideSplash)
        services().hideSplash();

    if (online::NetworkAvailable == 1) {
        if (services().onlineStart)
            services().onlineStart(*this);
    } else {
        TextBox1->setText(u"[您当前网络未连接，无法获取]"_s);
    }

    loadBackground();
}

// Rebuilds the part of the menu that comes from the file. Positions 0 and 1 stay; the named
// workers take 2 and up. The old items go first, so a reload does not add an index twice.
void Form1::loadWorkerMenu() {
    for (int i : MenuFenye2->indexes()) {
        if (i >= 2)
            MenuFenye2->remove(i);
    }
    // No upper bound here: the limit of 20 holds for adding, and a file with more workers shows
    // them all. The count is a 16-bit number; a hand-edited file could hold anything.
    const double count = StoredNumber::leadingNumber(
        records::GetFromINI(u"多人记工"_s, u"当前总子菜单项"_s, records::IniFilePath));
    // Clamped before the cast, because converting a double outside the range of qint16 is
    // undefined: -5 becomes 0 and 40000 becomes 32767. A fraction is cut off, so 2.7 gives 2.
    WorkerCount = static_cast<qint16>(std::clamp(count, 0.0, 32767.0));
    // Position and key differ by one: with a count of 3, positions 2, 3 and 4 take the names under
    // keys "1", "2" and "3". The int counter lets 32767 + 1 pass without overflow.
    for (int i = 2; i <= WorkerCount + 1; ++i) {
        platform::MenuItem* item = MenuFenye2->add(
            i, records::GetFromINI(u"多人记工"_s, QString::number(i - 1), records::IniFilePath));
        item->setVisible(true);
    }
}

// The menu must be rebuilt before the selection, since MenuFenye2_Click ignores an index the menu
// does not hold.
void Form1::ReloadRecords() {
    records::IniFilePath = records::recordFilePath();
    loadWorkerMenu();
    // The selection ends with the month switch or the grid's reset, and each refreshes the pay.
    MenuFenye2_Click(Workers::restoredPosition(*this));
}

bool Form1::recordCommandsLocked() const {
    return grid_->locked();
}

// Locks or unlocks the grid and the named controls. Only controls found enabled are switched off
// and remembered, so unlocking does not enable one that was already disabled for another reason.
void Form1::setRecordCommandsLocked(bool on) {
    grid_->setLocked(on);
    if (!on) {
        // A control deleted during the lock leaves a null QPointer; both casts then give null and
        // it is skipped.
        for (const QPointer<QObject>& c : std::as_const(lockedControls_)) {
            if (auto* w = qobject_cast<QWidget*>(c.data()))
                w->setEnabled(true);
            else if (auto* a = qobject_cast<QAction*>(c.data()))
                a->setEnabled(true);
        }
        lockedControls_.clear();
        return;
    }
    // A repeated lock keeps the list of the first one, so locks do not nest: a single unlock
    // releases everything.
    if (!lockedControls_.isEmpty())
        return;
    // The worker menu goes with its submenu "多人记工"; 保存记录 and the text export only read.
    static const QStringList names{u"Combo1"_s,  u"CommandButton2"_s, u"DuoRen"_s,   u"qcbyjl"_s,
                                   u"qcqbjl"_s,  u"MeiRiGongZi"_s,    u"huanfu"_s,   u"huanzairutu"_s,
                                   u"OnLine"_s,  u"Cancel"_s,         u"TongBuUP"_s, u"TongBuDOWN"_s,
                                   u"TongBuHY"_s};
    for (const QString& name : names) {
        // An action that is already disabled falls through to the widget branch. The QMenu test
        // there keeps a submenu found under the same name from being disabled and remembered.
        if (auto* a = control<QAction>(name); a && a->isEnabled()) {
            a->setEnabled(false);
            lockedControls_.append(a);
        } else if (auto* w = control<QWidget>(name); w && !qobject_cast<QMenu*>(w) && w->isEnabled()) {
            w->setEnabled(false);
            lockedControls_.append(w);
        }
    }
}

// The default picture stands in only for an empty setting. A stored path that cannot be read shows
// error T2 and leaves the background as it was.
void Form1::loadBackground() {
    QString path = records::GetFromINI(u"数据"_s, u"皮肤背景"_s, records::IniFilePath);
    if (path.isEmpty())
        path = platform::programFolder() + u"/Image/beijing.jpg"_s;
    const QImage picture = BackgroundPicture::read(path);
    if (picture.isNull()) {
        records::showCodedError(records::ErrorCode::T2);
        return;
    }
    setPicture(QPixmap::fromImage(picture));
}

// Activation can happen many times, so two flags let each part run once. The worker is selected
// first, and the automatic login follows.
void Form1::Activate() {
    if (!WorkerRestored) {
        if (services().unloadSplash)
            services().unloadSplash();
        // A position that names no worker (a deletion, a hand edit) selects the default worker.
        const int index = Workers::restoredPosition(*this);
        MenuFenye2_Click(index);
        WorkerRestored = true;
    }
    if (!AutoLoginDone) {
        // Once per start, also when the hand-over meets this activation again.
        AutoLoginDone = true;
        AutoLoginFlag = records::GetFromINI(u"数据"_s, u"自动登录"_s, records::IniFilePath);
        if (AutoLoginFlag == u"1"_s && services().autoLogin)
            services().autoLogin(*this);
    }
}

// Does the whole selection: tick, current worker, label, month, then storage. CurrentWorker must
// be set before the month switch, because the grid shows that worker's records.
void Form1::MenuFenye2_Click(int index) {
    if (index <= 0 || !MenuFenye2->contains(index))
        return;
    for (int i : MenuFenye2->indexes()) {
        // Exactly one worker stays ticked; index 0 is left out.
        if (i >= 1)
            MenuFenye2->item(i)->setTicked(i == index);
    }
    records::CurrentWorker = MenuFenye2->item(index)->caption();
    Label57->setCaption(u"当前员工："_s + records::CurrentWorker);

    const QString stored = records::GetFromINI(grid::DayGrid::workerSection(records::CurrentWorker),
                                               u"当前月份"_s, records::IniFilePath);
    // The stored month is compared as text with "1" to "12", so "3" is accepted and becomes "3月",
    // while "03", "13" or an empty value is not. In that case the month already shown stays, or
    // "1月" if there is none.
    bool known = false;
    for (int m = 1; m <= 12; ++m)
        known = known || stored == QString::number(m);
    const QString month = known ? stored + u"月"_s : (Combo1->text().isEmpty() ? u"1月"_s : Combo1->text());
    // The month switch resets the grid and shows the worker's month, so each cell changes at most
    // once; without a switch the grid is only reset.
    if (!Combo1->setText(month))
        grid_->Command1_Click();
    // Comes last, so that the month stored with the worker is the one now shown.
    Workers::storeSelection(records::CurrentWorker, Combo1->text(), index);
}

} // namespace sheet
