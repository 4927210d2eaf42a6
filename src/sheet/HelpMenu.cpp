#include "HelpMenu.h"

#include "Form13.h"
#include "Form8.h"
#include "Form9.h"
#include "platform/forms/Dialogs.h"
#include "platform/system/Launch.h"
#include "platform/system/Paths.h"

using namespace Qt::StringLiterals;

namespace sheet {

void HelpMenu::BangZhu2_Click() {
    platform::form<Form8>().Show(platform::Form::Modal);
}

void HelpMenu::GuanYu_Click() {
    platform::form<Form9>().Show(platform::Form::Modal);
}

void HelpMenu::CuoWuText_Click() {
    platform::form<Form13>().Show();
}

QString HelpMenu::updateLogPath() {
    return platform::programFolder() + u"/更新记录.txt"_s;
}

void HelpMenu::GengXinJiLu_Click() {
    // The path is handed over as it is, never through a shell, so blanks in it do no harm.
    if (!platform::openFile(updateLogPath()))
        platform::msgBox(kNoUpdateLog, platform::MsgButtons::Ok, u"提示"_s);
}

} // namespace sheet
