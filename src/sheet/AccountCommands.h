#pragma once
// Connects the main window's account menus (登录, 注销, 注册帐号) and, unless the program's start-up
// has set its own, the automatic login of the first activation.
namespace sheet {

class Form1;

class AccountCommands {
  public:
    static void install(Form1& main);
};

} // namespace sheet
