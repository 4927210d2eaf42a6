#pragma once
// The parts of the main window that the online services set: its caption, the signal indicator and
// the login menus. The main window hands them over when it is built (the online services sit below
// it and cannot name it); a part that is gone or was never handed over is skipped.
#include "platform/forms/Form.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"

#include <QAction>
#include <QPointer>

namespace online {

struct MainWindowParts {
    QPointer<platform::Form> form;     // the caption
    QPointer<platform::Image> signal;  // 信号: the signal icon
    QPointer<platform::Label> latency; // 延时: the latency text
    QPointer<QAction> OnLine;          // 登录
    QPointer<QAction> Cancel;          // 注销
    QPointer<QAction> Reg;             // 注册帐号
};

MainWindowParts& mainWindow();

} // namespace online
