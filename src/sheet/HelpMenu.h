#pragma once
// The entries of the main window's menu "帮助" that open fixed information: the help and about
// windows (modal), the error-code window (modeless, one at a time) and the update log, which opens
// in the desktop's default application for text files.
#include <QString>

namespace sheet {

class HelpMenu {
  public:
    static void BangZhu2_Click();
    static void GuanYu_Click();
    static void CuoWuText_Click();
    static void GengXinJiLu_Click();

    // The update log: the program folder + "/更新记录.txt".
    static QString updateLogPath();

    static inline const QString kNoUpdateLog = QStringLiteral("无法打开更新记录！");
};

} // namespace sheet
