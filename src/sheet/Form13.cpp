/*
 * Builds a fixed table window wholly in the constructor: one PageRules object collects the ruled
 * lines, then labels are laid over them as cells. The rules and the labels are placed by separate
 * hand-set twips, so they agree only as long as their numbers do, and moving a row means changing
 * both.
 */
#include "Form13.h"

#include "PageRules.h"
#include "platform/system/Fonts.h"
#include "platform/forms/Label.h"

using namespace Qt::StringLiterals;

namespace sheet {

Form13::Form13() : InfoWindow(u"错误代码详解 - 岚舟记工表"_s, QColor(192, 192, 192), 5055, 3480) {
    auto* rules = new PageRules(body());
    rules->setObjectName(u"Rules"_s);
    rules->add(240, 240, 4800, 240, 2);   // Line1
    rules->add(240, 240, 240, 3360, 2);   // Line2
    rules->add(4800, 240, 4800, 3360, 2); // Line3
    rules->add(240, 3360, 4800, 3360, 2); // Line11
    rules->add(240, 840, 4800, 840, 2);   // Line4, under the title
    rules->add(240, 1200, 4800, 1200, 2); // Line5, under the headings
    rules->add(2520, 840, 2520, 2640, 2); // Line6, between the columns
    // The first four rules close the four error rows, and 2640 is also where the column divider
    // ends; 3000 parts the two notes, which run across both columns.
    for (int y : {1560, 1920, 2280, 2640, 3000})
        rules->add(240, y, 4800, y);

    const auto cell = [&](const QString& name, const QString& text, int left, int top, int width,
                          const QFont* font = nullptr, int height = 255) {
        auto* l = boxLabel(name, text, left, top, width, height);
        l->setCentred(true);
        if (font)
            l->setFont(*font);
        return l;
    };
    const QFont title = platform::windowsFont(u"宋体"_s, 15.75, true);
    const QFont bold = platform::windowsFont(u"宋体"_s, 9, true);
    cell(u"Label1"_s, u"错误代码详解 - 岚舟记工表"_s, 240, 360, 4575, &title, 375);
    cell(u"Label2"_s, u"错误代码"_s, 240, 960, 2295, &bold);
    cell(u"Label3"_s, u"诱发原因"_s, 2520, 960, 2295, &bold);
    const struct {
        QString code, cause;
    } rows[] = {{u"D1"_s, u"[读写ini数据时发生错误]"_s},
                {u"G1"_s, u"[加载GDI+错误]"_s},
                {u"T1"_s, u"[读取加载图片错误]"_s},
                {u"T2"_s, u"[读取背景图片错误]"_s}};
    int n = 4, top = 1320;
    // The counter and the offset carry the layout: D1 becomes Label4 and Label5 at 1320, T2
    // becomes Label10 and Label11 at 2400, each 120 twips below the rule above it. A fifth row
    // would take the name Label12 and the place of the first note.
    for (const auto& r : rows) {
        cell(u"Label"_s + QString::number(n++), r.code, 240, top, 2295);
        cell(u"Label"_s + QString::number(n++), r.cause, 2520, top, 2295);
        top += 360;
    }
    cell(u"Label12"_s, u"* 未列入的错误发生时都有详细的文本提示"_s, 240, 2760, 4575, &bold);
    cell(u"Label13"_s, u"* 若发生无提示错误、或系统错误提示请与我联系"_s, 240, 3120, 4575, &bold);
}

} // namespace sheet
