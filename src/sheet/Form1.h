#pragma once
// The main window: the record sheet. It lives from start-up to the end of the program.
//
// Load prepares the shared state, builds the worker menu and refreshes the pay; when online it hands
// over to the start-up update check and the announcement, otherwise it shows the offline notice;
// last it sets the background picture. The first activation closes the splash, selects the stored
// worker (which shows that worker's last month) and hands over to the automatic login.
//
// The day grid is a grid::DayGrid on the client area; this window is its GridHost. What belongs to
// other windows and to the online services is reached through Form1::Services, which the program's
// start-up sets, and through menu handlers set with setMenuHandler.
#include "grid/GridHost.h"
#include "platform/forms/Form.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

namespace grid {
class DayGrid;
}
namespace online {
class TransferTimer;
}
namespace platform {
class ComboBox;
class Image;
class Label;
class MenuArray;
class MenuItem;
class TextBox;
class Transfer;
} // namespace platform

namespace sheet {

class Form1 : public platform::Form, public grid::GridHost {
    Q_OBJECT
  public:
    // What the main window calls out to. Every member may be left empty.
    struct Services {
        // The online test (Load step 3); empty: one echo to the account server of the settings.
        std::function<bool()> onlineTest;
        // When online (Load steps 10 and 11): the start-up update check, then the server time and
        // the announcement into TextBox1. It may end the program.
        std::function<void(Form1&)> onlineStart;
        // The first activation with [数据] 自动登录 = "1": show the login window and mark it for an
        // automatic login.
        std::function<void(Form1&)> autoLogin;
        // The splash window: hidden by Load, unloaded by the first activation.
        std::function<void()> hideSplash;
        std::function<void()> unloadSplash;
    };
    static Services& services();

    Form1();

    // grid::GridHost
    QString monthText() const override;
    void setDaysWorkedText(const QString& text) override;
    void refreshPay() override { RefreshPay(); }

    // The pay refresh: with [工资] 是否开启每日工资 = "Yes" and a stored wage that is a number, the
    // menu "每日工资计算" ticked and the pay label the wage times the days worked followed by "元";
    // otherwise unticked and "未开启". Writes nothing, shows nothing, never fails.
    void RefreshPay();

    grid::DayGrid& dayGrid() const { return *grid_; }

    // The Click of the worker menu with an index: selects that worker (1 the default worker) and
    // shows its last-shown month through the month switch, then stores the worker, its month and
    // the position (Workers::storeSelection). An index that names no item does nothing.
    void MenuFenye2_Click(int index);

    // The menu entry's Click handler, for the commands other windows provide. An entry without a
    // handler does nothing.
    void setMenuHandler(const QString& name, std::function<void()> handler);
    // The same for a command that waits in a loop of its own (a transfer, a read): it runs from the
    // event loop, not inside the menu's own mouse or key event, since a main window closed meanwhile
    // takes the menu with it. Dropped when the main window is unloaded or gone by then.
    void setQueuedMenuHandler(const QString& name, std::function<void()> handler);

    // The Click of the menu "每日工资计算": the daily-wage window, modal.
    void MeiRiGongZi_Click();

    // While the record file is uploaded or replaced whole (a backup or restore runs): the day grid,
    // the month chooser, the worker menu and every command that writes records accept nothing, and
    // the backup commands cannot start again. Unlocking gives each its enabled state back.
    void setRecordCommandsLocked(bool on);
    bool recordCommandsLocked() const;

    // After the record file was replaced whole: the worker menu, the worker count and the pay are
    // read again as Load reads them, and the stored worker is selected with its month as at the
    // first activation, so nothing stale is written over the new records.
    void ReloadRecords();

    // Number of named workers, read at Load from [多人记工] 当前总子菜单项 (0 and up; adding stops at 20).
    qint16 WorkerCount = 0;

    // The window's named controls (all also found by name).
    platform::Label* Label49 = nullptr;
    platform::Label* Label50 = nullptr;
    platform::Label* Label55 = nullptr;
    platform::Label* Label57 = nullptr;
    platform::Label* 延时 = nullptr;
    platform::Image* 信号 = nullptr;
    platform::TextBox* TextBox1 = nullptr;
    platform::ComboBox* Combo1 = nullptr;
    platform::MenuItem* MeiRiGongZi = nullptr;
    platform::MenuArray* MenuFenye2 = nullptr;
    // The cloud backup's and restore's transfer control, and the tick count of their timed
    // transfers over the 1 ms Timer1.
    platform::Transfer* 同步 = nullptr;
    online::TransferTimer* TimerTicks = nullptr;

  protected:
    void Load() override;
    void Activate() override;

  private:
    void buildControls();
    void buildMenus();
    void menuClick(const QString& name);
    void loadBackground();
    void loadWorkerMenu();

    grid::DayGrid* grid_ = nullptr; // owned by the client area
    QHash<QString, std::function<void()>> menuHandlers_;
    QList<QPointer<QObject>> lockedControls_; // what the lock disabled
    bool WorkerRestored = false;
    bool AutoLoginDone = false;
    QString AutoLoginFlag;
};

} // namespace sheet
