#pragma once
// The windows name the Windows faces 宋体 and 楷体_GB2312; installed CJK faces stand in for them.
#include <QFont>
#include <QString>

namespace platform {

// Registers the substitutes (WenQuanYi Micro Hei for 宋体, AR PL UKai for 楷体_GB2312). Idempotent;
// the first form calls it.
void installFontSubstitutes();

// A font as the windows give it: face, size in points, bold.
QFont windowsFont(const QString& face, qreal points, bool bold = false);

} // namespace platform
