/*
 * Binds the main window's menu and button names to the code that carries them out. Most handlers
 * are lambdas that keep the window by reference and read its state when the command runs, not when
 * it is bound, so the window must outlive its handlers. The helpers at the top wrap the window for
 * code that should not know it: a set of callbacks for clearing, a snapshot for printing, and the
 * online step of the start-up.
 */
#include "SheetCommands.h"

#include "BackgroundPicture.h"
#include "BackupCommands.h"
#include "Clearing.h"
#include "Form1.h"
#include "Form2.h"
#include "Form5.h"
#include "Form6.h"
#include "HelpMenu.h"
#include "MonthExport.h"
#include "StartupUpdateCheck.h"
#include "UpdateMenu.h"
#include "grid/DayGrid.h"
#include "online/Form11.h"
#include "platform/forms/ComboBox.h"
#include "platform/forms/Label.h"
#include "platform/forms/TextBox.h"

#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace sheet {
namespace {

// Each callback refers to `main`, so the host must not outlive the window. The handlers build a
// new one for every click.
ClearingHost clearingHost(Form1& main) {
    ClearingHost host;
    host.monthText = [&main] { return main.monthText(); };
    host.gridReset = [&main] { main.dayGrid().Command1_Click(); };
    host.setDaysWorkedText = [&main](const QString& t) { main.setDaysWorkedText(t); };
    host.refreshPay = [&main] { main.RefreshPay(); };
    return host;
}

// Copies the shown month out of the window. Grid cells count from 1 and the array from 0: cell 1
// goes to cellShown[0], cell 93 to cellShown[92].
PrintSheet printSheet(const Form1& main) {
    PrintSheet s;
    for (int n = 1; n <= 93; ++n)
        s.cellShown[n - 1] = main.dayGrid().cellShown(n);
    s.daysWorkedText = main.Label55->caption();
    s.payText = main.Label49->caption();
    return s;
}

// A missing version label gives an empty version text instead of a null access. The announcement,
// if one is read, ends up in TextBox1.
void startOnline(Form1& main) {
    const auto* version = main.control<platform::Label>(u"Label11"_s);
    StartupUpdateCheck::run(version ? version->caption() : QString(),
                            [&main](const QString& text) { main.TextBox1->setText(text); });
}

} // namespace

// The fields are filled before Show, because the modal dialog takes over from there. `source` is a
// callback, so the sheet is read when the dialog asks for it, not at this point.
void SheetCommands::dayinbenyue_Click(Form1& main) {
    Form6& dialog = platform::form<Form6>();
    const auto* digits = main.control<platform::Label>(u"Label14(0)"_s);
    dialog.Text1->setText(digits ? digits->caption() : QString());
    // Puts the cursor behind the text without selecting it; skipped when the editor is no
    // QLineEdit.
    if (auto* edit = qobject_cast<QLineEdit*>(dialog.Text1->editor()))
        edit->end(false);
    dialog.source = [&main] { return printSheet(main); };
    dialog.Show(platform::Form::Modal);
}

void SheetCommands::install(Form1& main) {
    // One handler serves both the button and the menu entry of the same command, so the two cannot
    // drift apart.
    const auto exportMonth = [&main] { MonthExport::run(main.dayGrid().model(), main.monthText()); };
    const auto clearMonth = [&main] { Clearing::clearShownMonth(clearingHost(main)); };
    main.setMenuHandler(u"CommandButton1"_s, exportMonth);
    main.setMenuHandler(u"BaoCun"_s, exportMonth);
    main.setMenuHandler(u"CommandButton2"_s, clearMonth);
    main.setMenuHandler(u"qcbyjl"_s, clearMonth);
    main.setMenuHandler(u"qcqbjl"_s, [&main] { Clearing::clearAllMonths(clearingHost(main)); });
    main.setMenuHandler(u"Exit"_s, [] { Clearing::Exit_Click(); });
    main.setMenuHandler(u"dayinbenyue"_s, [&main] { dayinbenyue_Click(main); });
    main.setMenuHandler(u"BangZhu2"_s, &HelpMenu::BangZhu2_Click);
    main.setMenuHandler(u"GuanYu"_s, &HelpMenu::GuanYu_Click);
    main.setMenuHandler(u"CuoWuText"_s, &HelpMenu::CuoWuText_Click);
    main.setMenuHandler(u"GengXinJiLu"_s, &HelpMenu::GengXinJiLu_Click);
    main.setMenuHandler(u"huanfu"_s, [] { platform::form<Form2>().Show(platform::Form::Modal); });
    main.setMenuHandler(u"huanzairutu"_s, [] { platform::form<Form5>().Show(platform::Form::Modal); });
    main.setMenuHandler(u"CunBeiJing"_s, [&main] { BackgroundPicture::CunBeiJing_Click(main); });
    // The label is read at the click, so the check compares the caption shown at that moment.
    main.setQueuedMenuHandler(u"JianChaXinBanBen"_s, [&main] { // waits for its reads
        const auto* version = main.control<platform::Label>(u"Label11"_s);
        UpdateMenu::JianChaXinBanBen_Click(version ? version->caption() : QString());
    });
    main.setMenuHandler(u"fankui"_s, [] { platform::form<online::Form11>().Show(platform::Form::Modal); });
    main.setMenuHandler(u"GuanWang"_s, &UpdateMenu::GuanWang_Click);
    main.setMenuHandler(u"OpenLunTan"_s, &UpdateMenu::OpenLunTan_Click);
    BackupCommands::install(main);
    // Fills the online step only when it is still empty, so one set earlier, by the program's
    // start-up for instance, stays in force.
    if (!Form1::services().onlineStart)
        Form1::services().onlineStart = &startOnline;
}

} // namespace sheet
