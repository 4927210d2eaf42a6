#include "sheet/BackupCommands.h"

#include "online/CloudBackup.h"
#include "sheet/Form1.h"

#include <QApplication>
#include <QPointer>

#include <functional>

using namespace Qt::StringLiterals;

namespace sheet {
namespace {

online::CloudBackup::Host backupHost(Form1& main) {
    online::CloudBackup::Host host;
    host.同步 = main.同步;
    host.TimerTicks = main.TimerTicks;
    // The main window may be closed while a transfer is awaited: then there is nothing to unlock.
    host.lockRecords = [window = QPointer<Form1>(&main)](bool on) {
        if (window)
            window->setRecordCommandsLocked(on);
    };
    host.reloadSheet = [window = QPointer<Form1>(&main)] {
        if (window)
            window->ReloadRecords();
    };
    return host;
}

// The command runs from the event loop, not inside the menu's own mouse or key event: it awaits its
// transfer in a nested loop, and a main window closed meanwhile takes the menu with it, which must
// not be in the middle of handling an event then.
std::function<void()> fromTheEventLoop(Form1& main, void (*command)(const online::CloudBackup::Host&)) {
    return [window = QPointer<Form1>(&main), command] {
        QMetaObject::invokeMethod(
            qApp,
            [window, command] {
                if (window && window->isLoaded())
                    command(backupHost(*window));
            },
            Qt::QueuedConnection);
    };
}

} // namespace

void BackupCommands::install(Form1& main) {
    main.setMenuHandler(u"TongBuUP"_s, fromTheEventLoop(main, &online::CloudBackup::TongBuUP_Click));
    main.setMenuHandler(u"TongBuDOWN"_s, fromTheEventLoop(main, &online::CloudBackup::TongBuDOWN_Click));
    main.setMenuHandler(u"TongBuHY"_s, fromTheEventLoop(main, &online::CloudBackup::TongBuHY_Click));
}

} // namespace sheet
