#pragma once
// The print dialog "打印本月记工情况": shows the two-digit month of the shown month; "确定" fills the
// print page Form7 from the main window, shows it modally (it prints itself and unloads) and then
// unloads this dialog; "取消" unloads it and prints nothing.
#include "Form7.h"

#include "platform/forms/Form.h"

#include <functional>

namespace platform {
class CommandButton;
class TextBox;
} // namespace platform

namespace sheet {

class Form6 : public platform::Form {
    Q_OBJECT
  public:
    Form6();

    // The Click of "确定" and of "取消".
    void Command1_Click();
    void Command2_Click();

    // The main window's state at the moment of "确定"; set by the one who opens the dialog.
    std::function<PrintSheet()> source;

    platform::TextBox* Text1 = nullptr;
    platform::CommandButton* Command1 = nullptr;
    platform::CommandButton* Command2 = nullptr;
};

} // namespace sheet
