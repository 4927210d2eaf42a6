/*
 * Turns a month's day cells and its pay into text and saves that text where the user points. The
 * run method reads the pay keys, has composeText build the lines from dayLine and PayText, asks
 * for a path and passes path and text to writeFile, which encodes through fileBytes and replaces
 * the target. The class keeps no state between calls; the day count comes from
 * records::DaysWorked.
 */
#include "MonthExport.h"

#include "PayText.h"
#include "grid/DayGridModel.h"
#include "grid/NumberText.h"
#include "platform/ini/AtomicFile.h"
#include "platform/ini/Codepage.h"
#include "platform/system/Paths.h"
#include "records/Globals.h"
#include "records/RecordFile.h"

#include <QLoggingCategory>
#include <QStringList>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcMonthExport, "jgb.sheet.export")

namespace sheet {

QString MonthExport::dayLine(const grid::DayGridModel& cells, int day) {
    using grid::Column;
    using grid::DayGridModel;
    const bool full = cells.cell(DayGridModel::cellNumber(day, Column::FullDay)).shown;
    const bool half = cells.cell(DayGridModel::cellNumber(day, Column::HalfDay)).shown;
    const bool off = cells.cell(DayGridModel::cellNumber(day, Column::DayOff)).shown;
    // All three cells shown means the day is not marked yet. This test has to come first: the
    // check of full below would otherwise take such a day and report it as a full day.
    if (full && half && off)
        return {};
    const QString head = QString::number(day) + u"日情况："_s;
    if (full)
        return head + grid::DayStatus::text(Column::FullDay);
    if (half)
        return head + grid::DayStatus::text(Column::HalfDay);
    if (off)
        return head + grid::DayStatus::text(Column::DayOff);
    return {};
}

QString MonthExport::composeText(const grid::DayGridModel& cells, double daysWorked, const QString& paySwitch,
                                 const QString& wage) {
    QStringList lines;
    for (int d = 1; d <= grid::DayGridModel::kDays; ++d)
        lines.append(dayLine(cells, d));
    const PayView pay = PayText::view(paySwitch, wage, daysWorked);
    lines.append(QString());
    lines.append(u"本月总上班天数："_s + grid::NumberText::fromDouble(daysWorked));
    lines.append(QString());
    // An unticked view carries the label "未开启", which belongs on the window only, so the label is
    // used just when ticked is true.
    lines.append(u"本月总工资："_s + (pay.ticked ? pay.label : QString()));
    return lines.join(u"\r\n"_s);
}

QByteArray MonthExport::fileBytes(const QString& text) {
    // The closing CR LF is added before encoding, so even an empty text yields bytes and an empty
    // result can stand for a failed encoding.
    const auto bytes = platform::encodeGbk(QString(text + u"\r\n"_s));
    return bytes ? *bytes : QByteArray();
}

platform::FileDialogRequest MonthExport::dialogRequest(const QString& monthText) {
    platform::FileDialogRequest r;
    r.title = u"保存记录"_s;
    r.filter = u"Text Files (*.txt)|*.txt"_s;
    r.fileName = monthText + u"记工情况.txt"_s;
    r.folder = platform::programFolder();
    r.defaultSuffix = u"txt"_s;
    r.confirmOverwrite = false; // the user chose the file in the dialog
    return r;
}

bool MonthExport::writeFile(const QString& path, const QString& text) {
    const QByteArray bytes = fileBytes(text);
    // Returning here keeps a text that could not be encoded from replacing the target with an
    // empty file.
    if (bytes.isEmpty())
        return false;
    if (!platform::AtomicFile::replace(path, bytes)) {
        qCWarning(lcMonthExport) << "the month text could not be written";
        return false;
    }
    return true;
}

void MonthExport::run(const grid::DayGridModel& cells, const QString& monthText) {
    const QString paySwitch = records::GetFromINI(u"工资"_s, u"是否开启每日工资"_s);
    // With the switch off the wage stays empty, which does no harm: PayText::view looks at the
    // wage only after the switch has matched "Yes".
    const QString wage = paySwitch == u"Yes"_s ? records::GetFromINI(u"工资"_s, u"每日工资"_s) : QString();
    // Composed before the dialog opens: the file holds the sheet as it was at the click.
    const QString text = composeText(cells, records::DaysWorked, paySwitch, wage);
    const QString path = platform::saveFileDialog(dialogRequest(monthText));
    if (path.isEmpty())
        return;
    if (!writeFile(path, text))
        platform::msgBox(kSaveFailed, platform::MsgButtons::Ok, u"提示"_s);
}

} // namespace sheet
