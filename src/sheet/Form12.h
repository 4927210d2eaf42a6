#pragma once
// The daily-wage window: a title-less modal dialog that switches the pay display on with a new
// daily wage ("确定"), off ("关闭工资统计"), or leaves everything as it was ("取消"). It is
// unloaded after every use, so each opening starts with an empty box. Closed any other way
// (it has no close box), it unloads like "取消".
#include "platform/forms/Form.h"

namespace platform {
class TextBox;
}

namespace sheet {

class Form12 : public platform::Form {
    Q_OBJECT
  public:
    Form12();

    // The box takes only the ASCII digits 0 to 9: any other character gives the message
    // "请输入正整数" and an empty box.
    void Text1_Change();
    // "确定": refuses an empty box or more than 12 digits with "请输入正整数" (the window stays
    // open); otherwise stores the wage and "Yes", shows the pay, ticks the menu, says so, unloads.
    void Command1_Click();
    // "取消": unloads; nothing changes.
    void Command2_Click();
    // "关闭工资统计": stores "No", shows "未开启", unticks the menu, says so, unloads.
    void Command3_Click();

    platform::TextBox* Text1 = nullptr;
};

} // namespace sheet
