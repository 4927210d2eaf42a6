#pragma once
// Clearing the records of the current worker and leaving the program.
//
// Both clearing commands ask first (title "警告", Yes/No) and act only on Yes: the grid reset, the
// day keys written empty in the worker's section (31 keys of the shown month, or 372 of all twelve
// months, in one durable write: a failure is error D1 and nothing of the clear is stored), the days
// worked zeroed and shown as "0天", the pay refreshed. While the month chooser shows no month they
// do nothing. Leave ends the program at once.
#include <QString>

#include <functional>

namespace sheet {

// What the commands need of the main window.
struct ClearingHost {
    std::function<QString()> monthText;                    // the month chooser's text, "" for none
    std::function<void()> gridReset;                       // the Click of the hidden button "复位"
    std::function<void(const QString&)> setDaysWorkedText; // the days-worked label
    std::function<void()> refreshPay;                      // RefreshPay
};

class Clearing {
  public:
    // The Click of "清除本月记录" (button and menu).
    static void clearShownMonth(const ClearingHost& host);
    // The Click of "清除全部记录".
    static void clearAllMonths(const ClearingHost& host);
    // The Click of "退出": the program ends, nothing is written and nothing is asked.
    [[noreturn]] static void Exit_Click();

    static QString confirmText(bool allMonths);
};

} // namespace sheet
