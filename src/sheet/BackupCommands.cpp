#include "sheet/BackupCommands.h"

#include "online/CloudBackup.h"
#include "sheet/Form1.h"

#include <QPointer>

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

} // namespace

void BackupCommands::install(Form1& main) {
    // Each awaits its transfer.
    main.setQueuedMenuHandler(u"TongBuUP"_s,
                              [&main] { online::CloudBackup::TongBuUP_Click(backupHost(main)); });
    main.setQueuedMenuHandler(u"TongBuDOWN"_s,
                              [&main] { online::CloudBackup::TongBuDOWN_Click(backupHost(main)); });
    main.setQueuedMenuHandler(u"TongBuHY"_s,
                              [&main] { online::CloudBackup::TongBuHY_Click(backupHost(main)); });
}

} // namespace sheet
