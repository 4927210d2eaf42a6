/*
 * Maps the Windows face names to ordered lists of installed faces, once per process, and turns
 * hinting off both in fonts built here and in the application's default.
 */
#include "platform/system/Fonts.h"

#include <QGuiApplication>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace platform {

void installFontSubstitutes() {
    static bool done = false;
    if (done)
        return;
    done = true;
    QFont::insertSubstitutions(u"宋体"_s, QStringList{u"WenQuanYi Micro Hei"_s, u"Noto Sans CJK SC"_s});
    // The same face under its Latin name: substitution goes by family name, so each spelling needs
    // its own entry.
    QFont::insertSubstitutions(u"SimSun"_s, QStringList{u"WenQuanYi Micro Hei"_s, u"Noto Sans CJK SC"_s});
    QFont::insertSubstitutions(u"楷体_GB2312"_s, QStringList{u"AR PL UKai CN"_s, u"AR PL UKai TW"_s});
    QFont::insertSubstitutions(u"楷体"_s, QStringList{u"AR PL UKai CN"_s, u"AR PL UKai TW"_s});
}

QFont windowsFont(const QString& face, qreal points, bool bold) {
    installFontSubstitutes();
    QFont f(face);
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void useUnhintedFonts() {
    // Starts from the current default, so its face and size stay.
    QFont f = QGuiApplication::font();
    f.setHintingPreference(QFont::PreferNoHinting);
    QGuiApplication::setFont(f);
}

} // namespace platform
