#pragma once
// The windows name the Windows faces 宋体 and 楷体_GB2312; installed CJK faces stand in for them.
#include <QFont>
#include <QString>

namespace platform {

// Registers the substitutes (WenQuanYi Micro Hei for 宋体, AR PL UKai for 楷体_GB2312). Idempotent;
// the first form calls it.
void installFontSubstitutes();

// A font as the windows give it: face, size in points, bold; drawn without hinting, as the
// application's default font is once useUnhintedFonts has run.
QFont windowsFont(const QString& face, qreal points, bool bold = false);

// Makes the application's default font (menus, message boxes, dialogs) unhinted. Hinting a CJK face
// first measures some fifty reference glyphs spread over the whole font file, which leaves
// megabytes of it resident; unhinted CJK glyphs look the same at the windows' sizes.
void useUnhintedFonts();

} // namespace platform
