#pragma once
// Connects the main window's submenu "数据备份" (云端备份, 本地同步, 还原备份) to the online
// services, with the main window's cloud transfer control, its transfer timer, the lock of its
// record-writing commands and the reload of the sheet after a restore. A command starts from the
// event loop just after its menu entry was chosen.
namespace sheet {

class Form1;

class BackupCommands {
  public:
    static void install(Form1& main);
};

} // namespace sheet
