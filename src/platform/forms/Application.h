#pragma once
// What the program sets once for all its windows: its title, the language of Qt's own texts and its icon.
//
//     platform::forms::setApplicationTitle(u"岚舟记工表"_s);
//     platform::forms::installChineseTranslation(platform::programFolder());
//     platform::forms::setProgramIcon(platform::programFolder() + u"/Ico/jigongbiao.png"_s);
//
// Window titles are exactly the windows' captions: the title set here is never appended to them (Qt
// appends its application display name, which therefore stays unset); it is the title of a box that names
// none.
#include <QString>

namespace platform::forms {

// The title of boxes that name none ("the application's title"). Empty until set.
void setApplicationTitle(const QString& title);
QString applicationTitle();

// Loads Qt's own Chinese translation (qtbase_zh_CN), whatever the session's locale, so the standard
// buttons read 确定, 是, 否 and 取消 and the input boxes and file dialogs speak Chinese, and the
// program's own translation of the few texts Qt's lacks (translations/jigongbiao_zh_CN.qm in the program
// folder given); the default locale becomes Chinese (China) too. Each is loaded once; false (and logged)
// when either is missing.
bool installChineseTranslation(const QString& programFolder);

// Gives every window of the program, and the desktop, the icon in this picture file. False when the
// file cannot be read as a picture; the windows then keep the desktop's default icon.
bool setProgramIcon(const QString& path);

} // namespace platform::forms
