#pragma once
// Saving the shown month as a text file (the button "保存记录" and the menu "保存本月记录").
//
// The file: GBK text without a byte-order mark, 35 lines each ending in CR LF: the day lines of
// days 1 to 31 (read back from which of the day's cells are shown), an empty line, the days worked,
// an empty line, the pay. It is written to a temporary file beside the target and renamed over it,
// so a failed save leaves the chosen file as it was; the failure is said in a message box.
// Nothing is written to the record file.
#include "platform/forms/Dialogs.h"

#include <QByteArray>
#include <QString>

namespace grid {
class DayGridModel;
}

namespace sheet {

class MonthExport {
  public:
    // The composed text: the 35 lines joined by CR LF, with no CR LF at the end. The pay line holds
    // the amount the pay label shows when the stored switch and wage turn the display on, else
    // nothing after "本月总工资：".
    static QString composeText(const grid::DayGridModel& cells, double daysWorked, const QString& paySwitch,
                               const QString& wage);

    // The day line of day 1 to 31 by the shown state of its three cells ("" for an unmarked day and
    // for a day outside the shown month).
    static QString dayLine(const grid::DayGridModel& cells, int day);

    // The file's bytes: the text in GBK followed by CR LF; empty when GBK cannot hold it.
    static QByteArray fileBytes(const QString& text);

    // The save dialog of an export of the month chooser's text ("3月").
    static platform::FileDialogRequest dialogRequest(const QString& monthText);

    // Replaces the file at path by the text's bytes. False, with the file untouched, on any failure.
    static bool writeFile(const QString& path, const QString& text);

    // The whole export: composes the text from the cells, DaysWorked and the [工资] keys, asks for
    // the file and writes it. Cancel writes nothing; a failed write shows kSaveFailed.
    static void run(const grid::DayGridModel& cells, const QString& monthText);

    static inline const QString kSaveFailed = QStringLiteral("保存失败，请检查文件是否可写！");
};

} // namespace sheet
