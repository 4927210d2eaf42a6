#pragma once
// Connects the main window's commands: the text export (button "保存记录", menu "保存本月记录"),
// the clearing commands and "退出", printing, the help menu's windows, the update log, the update
// check and the web-page links; and, unless the program's start-up has set its own, the online step
// of Load (the start-up update check, the server time and the announcement).
namespace sheet {

class Form1;

class SheetCommands {
  public:
    static void install(Form1& main);

    // The Click of the menu "打印本月记工情况": the print dialog with the shown month, modal.
    static void dayinbenyue_Click(Form1& main);
};

} // namespace sheet
