/*
 * Both clearing commands run one routine, told apart by a flag. It checks the shown month, asks,
 * resets the grid through the host, empties the day keys, and only then zeroes the shared count of
 * days and has the pay worked out again. The window is reached solely through the callbacks of
 * ClearingHost.
 */
#include "Clearing.h"

#include "grid/MonthRule.h"
#include "grid/NumberText.h"
#include "platform/forms/Dialogs.h"
#include "platform/system/ProgramEnd.h"
#include "records/Globals.h"
#include "records/RecordFile.h"
#include "records/WriteBatch.h"

using namespace Qt::StringLiterals;

namespace sheet {
namespace {

// Months to clear: the shown month alone, or 1 to 12.
void clear(const ClearingHost& host, bool allMonths) {
    const QString shown = host.monthText();
    if (grid::MonthRule::monthNumber(shown) == 0)
        return;
    if (platform::msgBox(Clearing::confirmText(allMonths), platform::MsgButtons::YesNo, u"警告"_s) !=
        platform::MsgResult::Yes)
        return;
    host.gridReset();
    {
        const QString section = records::CurrentWorker + u"-记工"_s;
        records::WriteBatch batch;
        for (int m = 1; m <= 12; ++m) {
            // For the shown month alone the body runs once, and the month comes from the chooser
            // instead of m.
            if (!allMonths && m > 1)
                break;
            const QString month = allMonths ? grid::MonthRule::monthText(m) : host.monthText();
            // Each month gets all 31 keys, also for days it lacks, such as 30 February.
            for (int d = 1; d <= 31; ++d)
                records::WriteToINI(section, grid::MonthRule::dayKey(month, d), QString());
        }
    } // stored here, in one write
    records::DaysWorked = 0;
    host.setDaysWorkedText(grid::NumberText::fromDouble(records::DaysWorked) + u"天"_s);
    host.refreshPay();
}

} // namespace

QString Clearing::confirmText(bool allMonths) {
    return (allMonths ? u"确定清除全部记录？"_s : u"确定清除本月记录？"_s) +
           u"\r\n\r\n(记录清除之后无法恢复,请谨慎选择!)"_s;
}

void Clearing::clearShownMonth(const ClearingHost& host) {
    clear(host, false);
}

void Clearing::clearAllMonths(const ClearingHost& host) {
    clear(host, true);
}

void Clearing::Exit_Click() {
    platform::endProgram();
}

} // namespace sheet
