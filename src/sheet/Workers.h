#pragma once
// The named workers of the main window's menu "多人记工": adding, deleting, and what the selection
// stores. The list lives in [多人记工] (当前总子菜单项 = n, keys "1" to "n") and in the worker menu
// MenuFenye2 (0 the separator, 1 the default worker, 2 to n + 1 the named workers).
//
// A name becomes the section name "<name>-记工", so it is trimmed of blanks and refused when it
// holds control characters, "[", "]", "=" or text CP936 cannot hold; section names match without
// regard to Latin letter case, so a name equal to a menu caption under that folding is refused.
#include <QString>
#include <QStringList>

namespace sheet {

class Form1;

class Workers {
  public:
    static constexpr int kMaxWorkers = 20;
    static constexpr int kMaxNameLength = 7; // characters; a Chinese character counts one

    enum class NameCheck { Ok, Empty, TooLong, BadCharacters, Exists };

    // The check of a new worker's name (trimmed already) against the worker menu's captions.
    static NameCheck checkNewName(const QString& name, const QStringList& captions);
    // The message for a refusal ("" for Ok and Empty: an empty answer ends silently).
    static QString message(NameCheck check);

    // "新增员工": at most 20 workers, then the name from an input box; the new worker is appended
    // to the menu and to [多人记工]. It is neither selected nor given a section.
    static void MenuDadmAdd_Click(Form1& f);

    // "删除员工": the name from an input box; the default worker cannot be deleted. The menu items
    // and the keys behind it move up one; the stored position 当前员工数组编号 keeps naming the
    // same worker (the default worker when the deleted one was current). Its section stays.
    static void MenuDadmDel_Click(Form1& f);

    // The selection's writes: [数据] 当前员工, the worker's 当前月份 (from the month text "3月"),
    // [数据] 当前员工数组编号.
    static void storeSelection(const QString& worker, const QString& monthText, int position);

    // The position the first activation selects: the stored one when it names a worker (0, or no
    // number, is 1: the default worker); for one that names none, the position of the worker that
    // [数据] 当前员工 names, when there is one of that name; else 1.
    static int restoredPosition(const Form1& f);
};

} // namespace sheet
