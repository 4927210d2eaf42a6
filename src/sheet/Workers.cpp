/*
 * Keeps the named workers in step in three places: the items of MenuFenye2, the counter
 * WorkerCount and the section 多人记工 of the record file. A menu position is one more than the same
 * worker's key, so with three workers the items 2 to 4 belong to the keys 1 to 3. Adding appends
 * at the end, and deleting closes the gap in menu and file alike. The stored selection is a menu
 * position: storeSelection writes it, a deletion adjusts it and restoredPosition turns it back
 * into an item.
 */
#include "Workers.h"

#include "Form1.h"
#include "StoredNumber.h"
#include "grid/DayGrid.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Label.h"
#include "platform/forms/MenuArray.h"
#include "platform/forms/MenuItem.h"
#include "platform/ini/Codepage.h"
#include "platform/ini/IniDocument.h"
#include "records/Globals.h"
#include "records/RecordFile.h"
#include "records/WriteBatch.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sheet {
namespace {

void notice(const QString& text) {
    platform::msgBox(text, platform::MsgButtons::Ok, u"提示"_s);
}

// Brackets and the equals sign are syntax in an INI file, and a control character or line
// separator could break the line that holds the name.
bool refusedCharacter(char32_t c) {
    if (c == U'[' || c == U']' || c == U'=')
        return true;
    const auto cat = QChar::category(c);
    return cat == QChar::Other_Control || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
}

// Clamps while the number is still a double, since converting one beyond int's range is undefined
// in C++. Text that is no number gives 0, which equals no deletable position (2 and up), so a
// deletion then leaves the stored value alone.
int storedPosition() {
    const double stored =
        StoredNumber::wholeNumber(records::GetFromINI(u"数据"_s, u"当前员工数组编号"_s, records::IniFilePath))
            .value_or(0);
    return static_cast<int>(std::clamp(stored, 0.0, 32767.0));
}

} // namespace

Workers::NameCheck Workers::checkNewName(const QString& name, const QStringList& captions) {
    if (name.isEmpty())
        return NameCheck::Empty;
    // Counts code points, not UTF-16 units, so a character that takes two units in a QString still
    // counts once towards the limit of 7.
    const QList<uint> chars = name.toUcs4();
    if (chars.size() > kMaxNameLength)
        return NameCheck::TooLong;
    if (std::any_of(chars.begin(), chars.end(), [](uint c) { return refusedCharacter(char32_t(c)); }) ||
        !platform::canEncodeGbk(name))
        return NameCheck::BadCharacters;
    // With a caption "Anna" the new name "ANNA" is refused, since both would lead to the same
    // section.
    const QString folded = platform::IniDocument::foldName(name);
    for (const QString& c : captions)
        if (c == name || platform::IniDocument::foldName(c) == folded)
            return NameCheck::Exists;
    return NameCheck::Ok;
}

QString Workers::message(NameCheck check) {
    switch (check) {
    case NameCheck::TooLong:
        return u"员工名过长，请重新输入！"_s;
    case NameCheck::BadCharacters:
        return u"员工名含有不可用的字符，请重新输入！"_s;
    case NameCheck::Exists:
        return u"员工已存在，请重新输入！"_s;
    case NameCheck::Ok:
    case NameCheck::Empty:
        break;
    }
    return {};
}

void Workers::MenuDadmAdd_Click(Form1& f) {
    if (f.WorkerCount >= kMaxWorkers) {
        notice(u"最多只可创建20个员工！"_s);
        return;
    }
    const QString name = platform::inputBox(u"输入所要增加的员工名"_s, u"新增员工"_s, QString()).trimmed();
    QStringList captions;
    for (int i : f.MenuFenye2->indexes())
        captions.append(f.MenuFenye2->item(i)->caption());
    const NameCheck check = checkNewName(name, captions);
    if (check == NameCheck::Empty)
        return;
    if (check != NameCheck::Ok) {
        notice(message(check));
        return;
    }
    // With n = 3 the new item gets position 5, and the name goes under key 4, which is also the
    // new total.
    const int n = f.WorkerCount;
    platform::MenuItem* item = f.MenuFenye2->add(n + 2, name);
    item->setVisible(true);
    item->setTicked(false);
    f.WorkerCount = static_cast<qint16>(n + 1);
    records::WriteBatch batch;
    records::WriteToINI(u"多人记工"_s, QString::number(n + 1), name);
    records::WriteToINI(u"多人记工"_s, u"当前总子菜单项"_s, QString::number(n + 1));
}

void Workers::MenuDadmDel_Click(Form1& f) {
    const QString name = platform::inputBox(u"输入所要删除的员工名"_s, u"删除员工"_s, QString());
    if (name.isEmpty())
        return;
    if (name == u"【默认员工】"_s) {
        notice(u"【默认员工】不可删除！"_s);
        return;
    }
    const int n = f.WorkerCount;
    // The search starts at 2, past the separator and the default worker, so 0 is free to mean not
    // found.
    int m = 0;
    for (int p = 2; p <= n + 1 && m == 0; ++p)
        if (f.MenuFenye2->contains(p) && f.MenuFenye2->item(p)->caption() == name)
            m = p;
    if (m == 0) {
        notice(u"没有找到所要删除的员工名！"_s);
        return;
    }

    // The items behind move up one position, with their captions and ticks.
    for (int p = m; p <= n; ++p) {
        platform::MenuItem* to = f.MenuFenye2->item(p);
        const platform::MenuItem* from = f.MenuFenye2->item(p + 1);
        to->setCaption(from->caption());
        to->setTicked(from->ticked());
    }
    // With n = 4 and m = 3, the items 4 and 5 were copied to 3 and 4, and item 5 goes here; below,
    // the keys 3 and 4 move to 2 and 3. When the last worker is deleted, m is n + 1 and neither
    // loop runs.
    f.MenuFenye2->remove(n + 1);

    const int current = storedPosition();
    records::WriteBatch batch;
    for (int i = m; i <= n; ++i) {
        // The loop must count upwards: key i is read here before the next turn overwrites it.
        const QString moved = records::GetFromINI(u"多人记工"_s, QString::number(i), records::IniFilePath);
        auto* scratch = f.control<platform::Label>(u"Label56(%1)"_s.arg(i + 1));
        if (scratch)
            scratch->setCaption(moved);
        records::WriteToINI(u"多人记工"_s, QString::number(i - 1), moved);
    }
    records::WriteToINI(u"多人记工"_s, u"当前总子菜单项"_s, QString::number(n - 1));
    f.WorkerCount = static_cast<qint16>(n - 1);
    // The stored position follows its worker; the deleted current worker gives way to the default.
    if (current == m)
        records::WriteToINI(u"数据"_s, u"当前员工数组编号"_s, u"1"_s);
    else if (current > m && current <= n + 1)
        records::WriteToINI(u"数据"_s, u"当前员工数组编号"_s, QString::number(current - 1));
}

void Workers::storeSelection(const QString& worker, const QString& monthText, int position) {
    QString month = monthText;
    month.chop(1); // "3月" -> "3"
    records::WriteBatch batch;
    records::WriteToINI(u"数据"_s, u"当前员工"_s, worker);
    records::WriteToINI(grid::DayGrid::workerSection(worker), u"当前月份"_s, month);
    records::WriteToINI(u"数据"_s, u"当前员工数组编号"_s, QString::number(position));
}

int Workers::restoredPosition(const Form1& f) {
    const QString text = records::GetFromINI(u"数据"_s, u"当前员工数组编号"_s, records::IniFilePath);
    std::optional<double> p = StoredNumber::wholeNumber(text);
    bool isInteger = false;
    // Keeps a value such as -3 apart from text that is no number: it passes the test for the
    // default worker, fails the range test and so reaches the search by name.
    if (const int signedValue = text.trimmed().toInt(&isInteger); !p && isInteger)
        p = signedValue; // a negative position names no worker either
    if (!p || *p == 0)
        return 1; // 0, or no number at all, is the default worker's
    if (*p >= 1 && *p <= 32767 && f.MenuFenye2->contains(int(*p)))
        return int(*p);
    // A position that names no worker (a hand edit, a file of the original after a deletion): the
    // worker stored by name, when there is one of that name.
    const QString name = records::GetFromINI(u"数据"_s, u"当前员工"_s, records::IniFilePath);
    for (int i : f.MenuFenye2->indexes())
        if (i >= 1 && f.MenuFenye2->item(i)->caption() == name)
            return i;
    return 1;
}

} // namespace sheet
