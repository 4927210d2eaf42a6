// Workers: the name checks, adding and deleting through the menu, and the stored selection across
// a restart.
#include "sheet/Workers.h"
#include "platform/forms/ComboBox.h"
#include "platform/forms/Label.h"
#include "platform/forms/MenuArray.h"
#include "platform/forms/MenuItem.h"
#include "platform/ini/Codepage.h"
#include "records/Globals.h"
#include "support/ProgramFolderFixture.h"

using namespace Qt::StringLiterals;
using Check = sheet::Workers::NameCheck;

namespace {

// Drives the worker menu of the sheet through its own actions, with scripted answers to the name
// prompts, and compares the places that must agree: the menu items, the record file and the
// current worker in the globals. Each test on the form writes a record file first, then shows the
// form, which builds its menu from it. Two numberings run side by side: the file numbers workers
// from 1, while the menu puts "-" at 0 and the default worker at 1, so file key n is menu index n
// + 1.
QByteArray gbk(const QString& text) {
    return platform::encodeGbk(text).value();
}

// The separator and the default worker belong to the list, so their captions are refused as
// existing names just as a worker's is.
const QStringList kMenu{u"-"_s, u"【默认员工】"_s, u"张三"_s, u"abc"_s};

// The length limit counts characters, not GBK bytes: seven Chinese characters (14 bytes) pass,
// while the eight letters of "abcdefgh" (8 bytes) are too long. The comparison with existing names
// ignores the case of ASCII letters.
TEST(WorkerNames, TheTableOfChecks) {
    struct Case {
        QString name;
        Check check;
    } cases[] = {
        {u""_s, Check::Empty},
        {u"李四"_s, Check::Ok},
        {u"一二三四五六七"_s, Check::Ok},
        {u"一二三四五六七八"_s, Check::TooLong},
        {u"abcdefgh"_s, Check::TooLong},
        {u"-"_s, Check::Exists},
        {u"【默认员工】"_s, Check::Exists},
        {u"张三"_s, Check::Exists},
        {u"abc"_s, Check::Exists},
        {u"ABC"_s, Check::Exists},
        {u"aBc"_s, Check::Exists},
        {u"ａｂｃ"_s, Check::Ok}, // full-width letters are other names to the record file
        {u"a[b"_s, Check::BadCharacters},
        {u"a]b"_s, Check::BadCharacters},
        {u"a=b"_s, Check::BadCharacters},
        {u"a\nb"_s, Check::BadCharacters},
        {u"a\rb"_s, Check::BadCharacters},
        {u"a\tb"_s, Check::BadCharacters},
        {u"a"_s + QChar(0) + u"b"_s, Check::BadCharacters},
        {u"a\u2028b"_s, Check::BadCharacters},
        {u"김철수"_s, Check::BadCharacters},
        {u"😀"_s, Check::BadCharacters},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sheet::Workers::checkNewName(c.name, kMenu), c.check) << c.name.toStdString();
    EXPECT_EQ(sheet::Workers::message(Check::BadCharacters), u"员工名含有不可用的字符，请重新输入！"_s);
}

class Workers : public support::ProgramFolderFixture {
  protected:
    // Replaces the whole record file, so it has to run before the form is started. The text in
    // more lands inside [数据], ahead of the next section header, and therefore must consist of full
    // lines, each with its own \r\n.
    void withWorkers(const QStringList& names, const QString& more = {}) {
        QString text = u"[数据]\r\n是否替换过源文件=Yes\r\n"_s + more + u"[多人记工]\r\n当前总子菜单项="_s +
                       QString::number(names.size()) + u"\r\n"_s;
        // Keys count from 1: for A and B the section holds the total 2, then 1=A and 2=B.
        for (int i = 0; i < names.size(); ++i)
            text += QString::number(i + 1) + u"="_s + names[i] + u"\r\n"_s;
        writeFile(recordFile(), gbk(text));
    }
    // "工1" to "工<n>".
    static QStringList numberedNames(int n) {
        QStringList names;
        for (int i = 1; i <= n; ++i)
            names.append(u"工%1"_s.arg(i));
        return names;
    }
    sheet::Form1& start() {
        sheet::Form1& f = platform::form<sheet::Form1>();
        f.Show();
        support::processEvents();
        return f;
    }
    // Stands for closing and reopening the program: the forms go first, pending events run, and
    // the ini cache is dropped last so that the new form sees what is on disk. Use the returned
    // reference afterwards, not one from an earlier start.
    sheet::Form1& restart() {
        platform::forms::discardAll();
        support::processEvents();
        platform::IniFile::forgetAll();
        return start();
    }
    static void menu(sheet::Form1& f, const QString& name) { support::click(f.findChild<QAction*>(name)); }
    static QStringList captions(const sheet::Form1& f) {
        QStringList out;
        for (int i : f.MenuFenye2->indexes())
            out.append(f.MenuFenye2->item(i)->caption());
        return out;
    }
    static QString key(const QString& k) { return records::GetFromINI(u"多人记工"_s, k); }
    static QString stored(const QString& k) { return records::GetFromINI(u"数据"_s, k); }
    // Gives the index of the single ticked item, 0 for none and -1 for several: ticks at 1 and 3
    // give 1, then -1. A tick on the separator at index 0 would read as none.
    static int ticked(const sheet::Form1& f) {
        int t = 0;
        for (int i : f.MenuFenye2->indexes())
            if (f.MenuFenye2->item(i)->ticked())
                t = t ? -1 : i;
        return t;
    }
};

TEST_F(Workers, AddingAppendsTrimmedNamesAndRefusesTheRestWithoutTouchingTheFile) {
    withWorkers({u"张三"_s, u"abc"_s});
    sheet::Form1& f = start();
    // The answer is queued before the click because the prompt opens during it. Its end is a
    // full-width space, so trimming must cover more than ASCII blanks.
    platform::script::answerInput(u"  李四　"_s);
    menu(f, u"MenuDadmAdd"_s);
    ASSERT_EQ(platform::script::dialogs().size(), 1);
    EXPECT_EQ(platform::script::dialogs().first().prompt, u"输入所要增加的员工名"_s);
    EXPECT_EQ(platform::script::dialogs().first().title, u"新增员工"_s);
    EXPECT_TRUE(shownTexts().isEmpty());
    EXPECT_EQ(f.WorkerCount, 3);
    EXPECT_EQ(captions(f), (QStringList{u"-"_s, u"【默认员工】"_s, u"张三"_s, u"abc"_s, u"李四"_s}));
    EXPECT_EQ(key(u"3"_s), u"李四"_s);
    EXPECT_EQ(key(u"当前总子菜单项"_s), u"3"_s);
    EXPECT_EQ(ticked(f), 1) << "adding selects nothing";

    // The bytes are kept to show that a refused answer writes nothing at all, not even an equal
    // value in another layout.
    const QByteArray before = readFile(recordFile());
    struct Refused {
        QString answer, message;
    } refused[] = {
        {u"一二三四五六七八"_s, u"员工名过长，请重新输入！"_s},
        {u"ABC"_s, u"员工已存在，请重新输入！"_s},
        {u"-"_s, u"员工已存在，请重新输入！"_s},
        {u"【默认员工】"_s, u"员工已存在，请重新输入！"_s},
        {u"x]\r\n[y"_s, u"员工名含有不可用的字符，请重新输入！"_s},
        {u"김"_s, u"员工名含有不可用的字符，请重新输入！"_s},
        {u"   "_s, QString()},
    };
    // The answer with the line break has six characters, within the length limit, so it is refused
    // for its characters; written as it stands, it would break its line in the file. Blanks alone
    // trim to nothing and end without a message.
    for (const auto& r : refused) {
        platform::script::clearShown();
        platform::script::answerInput(r.answer);
        menu(f, u"MenuDadmAdd"_s);
        EXPECT_EQ(shownTexts(), r.message.isEmpty() ? QStringList{} : QStringList{r.message})
            << r.answer.toStdString();
    }
    EXPECT_EQ(readFile(recordFile()), before);
    EXPECT_EQ(f.WorkerCount, 3);
}

TEST_F(Workers, TwentyWorkersAreTheMostAndNoNameIsAskedFor) {
    withWorkers(numberedNames(20));
    sheet::Form1& f = start();
    // An unchanged count of dialogs shows that the limit is checked before the prompt, not after a
    // name was typed.
    const int asked = int(platform::script::dialogs().size());
    menu(f, u"MenuDadmAdd"_s);
    EXPECT_EQ(shownTexts(), QStringList{u"最多只可创建20个员工！"_s});
    EXPECT_EQ(int(platform::script::dialogs().size()), asked);
}

TEST_F(Workers, DeletingMovesTheNamesBehindUpAndAddingAppendsAgain) {
    withWorkers({u"A"_s, u"B"_s, u"C"_s});
    sheet::Form1& f = start();
    platform::script::answerInput(u"A"_s);
    menu(f, u"MenuDadmDel"_s);
    EXPECT_EQ(platform::script::dialogs().last().prompt, u"输入所要删除的员工名"_s);
    EXPECT_EQ(platform::script::dialogs().last().title, u"删除员工"_s);
    EXPECT_TRUE(shownTexts().isEmpty());
    EXPECT_EQ(captions(f), (QStringList{u"-"_s, u"【默认员工】"_s, u"B"_s, u"C"_s}));
    // B and C move up to keys 1 and 2, and the old key 3 stays behind with C. The total of 2 is
    // what marks it as no longer in use.
    EXPECT_EQ((QStringList{key(u"1"_s), key(u"2"_s), key(u"3"_s), key(u"当前总子菜单项"_s)}),
              (QStringList{u"B"_s, u"C"_s, u"C"_s, u"2"_s}));
    f.MenuFenye2_Click(3);
    EXPECT_EQ(records::CurrentWorker, u"C"_s);
    EXPECT_EQ(stored(u"当前员工数组编号"_s), u"3"_s);

    platform::script::answerInput(u"D"_s);
    menu(f, u"MenuDadmAdd"_s);
    // The new total is 3, so D overwrites the leftover key 3.
    EXPECT_EQ((QStringList{key(u"1"_s), key(u"2"_s), key(u"3"_s), key(u"当前总子菜单项"_s)}),
              (QStringList{u"B"_s, u"C"_s, u"D"_s, u"3"_s}));

    // Deleting matches the exact case, unlike the check for new names: "b" does not find B.
    struct Refused {
        QString answer, message;
    } refused[] = {{u"【默认员工】"_s, u"【默认员工】不可删除！"_s},
                   {u"-"_s, u"没有找到所要删除的员工名！"_s},
                   {u"b"_s, u"没有找到所要删除的员工名！"_s},
                   {u"无此人"_s, u"没有找到所要删除的员工名！"_s}};
    for (const auto& r : refused) {
        platform::script::clearShown();
        platform::script::answerInput(r.answer);
        menu(f, u"MenuDadmDel"_s);
        EXPECT_EQ(shownTexts(), QStringList{r.message}) << r.answer.toStdString();
    }
    EXPECT_EQ(f.WorkerCount, 3);
}

TEST_F(Workers, AfterADeletionTheNextStartSelectsTheSameWorker) {
    withWorkers({u"A"_s, u"B"_s, u"C"_s});
    sheet::Form1& f = start();
    f.MenuFenye2_Click(4); // C
    records::WriteToINI(u"C-记工"_s, u"3月2日情况"_s, u"全天"_s);
    platform::script::answerInput(u"A"_s);
    menu(f, u"MenuDadmDel"_s);
    EXPECT_EQ(records::CurrentWorker, u"C"_s) << "the current worker stays current";
    // C was at menu index 4 and moved to 3 when A went, so the stored position must follow, or the
    // next start would select the wrong item.
    EXPECT_EQ(stored(u"当前员工数组编号"_s), u"3"_s);

    sheet::Form1& g = restart();
    EXPECT_EQ(records::CurrentWorker, u"C"_s);
    EXPECT_EQ(ticked(g), 3);
    EXPECT_EQ(g.Label57->caption(), u"当前员工：C"_s);

    // Deleting the current worker: the next start shows the default worker.
    platform::script::answerInput(u"C"_s);
    menu(g, u"MenuDadmDel"_s);
    // The position is reset to the default worker's at the deletion itself, before the restart.
    EXPECT_EQ(stored(u"当前员工数组编号"_s), u"1"_s);
    sheet::Form1& h = restart();
    EXPECT_EQ(records::CurrentWorker, u"【默认员工】"_s);
    EXPECT_EQ(ticked(h), 1);
    EXPECT_EQ(records::GetFromINI(u"C-记工"_s, u"3月2日情况"_s), u"全天"_s) << "its records stay";
}

// A stored position that names no worker keeps the worker stored by name, when there is one.
TEST_F(Workers, AStoredPositionThatNamesNoWorkerFallsBackToTheStoredNameThenToTheDefault) {
    // With A and B in the file the valid menu positions are 1 to 3, so 4 is the first one past the
    // end. For position 9 with name B, the name is found at index 3, and that position is written
    // back.
    struct Case {
        QString position;
        QString name; // [数据] 当前员工
        QString worker;
        QString storedPosition;
    } cases[] = {
        {u"9"_s, u"B"_s, u"B"_s, u"3"_s},
        {u"-3"_s, u"A"_s, u"A"_s, u"2"_s},
        {u"9"_s, u"无此人"_s, u"【默认员工】"_s, u"1"_s},
        {u"9"_s, u""_s, u"【默认员工】"_s, u"1"_s},
        {u"4"_s, u"【默认员工】"_s, u"【默认员工】"_s, u"1"_s},
        {u"2"_s, u"B"_s, u"A"_s, u"2"_s},            // a position that names a worker holds
        {u"0"_s, u"A"_s, u"【默认员工】"_s, u"1"_s}, // 0 is the default worker's
        {u"x"_s, u"A"_s, u"【默认员工】"_s, u"1"_s}, // no number: as 0
    };
    for (const auto& c : cases) {
        withWorkers({u"A"_s, u"B"_s},
                    u"当前员工数组编号="_s + c.position + u"\r\n当前员工="_s + c.name + u"\r\n"_s);
        // Each pass rewrites the file, so even the first one goes through restart, which drops the
        // forms and cached values of the pass before.
        sheet::Form1& f = restart();
        const std::string what = (c.position + u" "_s + c.name).toStdString();
        EXPECT_EQ(records::CurrentWorker, c.worker) << what;
        EXPECT_EQ(ticked(f), c.storedPosition.toInt()) << what;
        EXPECT_EQ(stored(u"当前员工数组编号"_s), c.storedPosition) << what;
        EXPECT_EQ(stored(u"当前员工"_s), c.worker) << what;
    }
}

// The limit of 20 holds for adding only: a file with more workers shows them all and keeps them.
TEST_F(Workers, AFileWithMoreThanTwentyWorkersShowsAllAndKeepsThemThroughADeletion) {
    QStringList names = numberedNames(22);
    withWorkers(names);
    sheet::Form1& f = start();
    EXPECT_EQ(f.WorkerCount, 22);
    EXPECT_EQ(captions(f), QStringList({u"-"_s, u"【默认员工】"_s}) + names);

    platform::script::answerInput(u"工2"_s);
    menu(f, u"MenuDadmDel"_s);
    EXPECT_TRUE(shownTexts().isEmpty());
    // Index 1 of the zero-based list is 工2, the name just deleted.
    names.removeAt(1);
    EXPECT_EQ(f.WorkerCount, 21);
    EXPECT_EQ(captions(f), QStringList({u"-"_s, u"【默认员工】"_s}) + names);
    EXPECT_EQ(key(u"当前总子菜单项"_s), u"21"_s);
    EXPECT_EQ(key(u"21"_s), u"工22"_s);

    sheet::Form1& g = restart();
    EXPECT_EQ(captions(g), QStringList({u"-"_s, u"【默认员工】"_s}) + names);
    // 21 workers fill the menu indexes 2 to 22, so this is the last one. Adding is still refused
    // after the deletion, as 21 is above the limit.
    g.MenuFenye2_Click(22);
    EXPECT_EQ(records::CurrentWorker, u"工22"_s);
    menu(g, u"MenuDadmAdd"_s);
    EXPECT_EQ(shownTexts().last(), u"最多只可创建20个员工！"_s);
}

TEST_F(Workers, SelectingANewWorkerShowsItsEmptyMonthAndStoresIt) {
    withWorkers({u"A"_s, u"B"_s});
    sheet::Form1& f = start();
    // Only the default worker gets a full day in May, so the day total tells the two workers
    // apart: 1 for the default worker, 0 for B.
    records::WriteToINI(u"【默认员工】-记工"_s, u"5月1日情况"_s, u"全天"_s);
    f.Combo1->setText(u"5月"_s);
    EXPECT_EQ(f.Label55->caption(), u"1天"_s);
    f.MenuFenye2_Click(3);
    EXPECT_EQ(f.Combo1->text(), u"5月"_s);
    EXPECT_EQ(f.Label55->caption(), u"0天"_s);
    // The month shown is stored in the section of the newly selected worker, as the bare number
    // without 月.
    EXPECT_EQ(records::GetFromINI(u"B-记工"_s, u"当前月份"_s), u"5"_s);
    EXPECT_EQ(stored(u"当前员工"_s), u"B"_s);
    EXPECT_EQ(stored(u"当前员工数组编号"_s), u"3"_s);
    // Index 0 is the separator, and 9 lies past the last item at 3.
    f.MenuFenye2_Click(0);
    f.MenuFenye2_Click(9);
    EXPECT_EQ(records::CurrentWorker, u"B"_s) << "an index that names no item does nothing";
}

} // namespace
