/*
 * Drives the main window over a record file on disk, to check that a reload takes over a file
 * replaced behind its back and that a lock keeps the record commands from changing it. Each test
 * writes the file first and then starts the window, because the window takes its worker, month and
 * marks from what it finds there. Results are read in three places that must agree: the controls,
 * the day grid's model and the stored records.
 */
#include "SheetTest.h"

#include "grid/DayGrid.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/Image.h"
#include "platform/forms/MenuArray.h"
#include "records/RecordFile.h"

#include <QAction>

using namespace Qt::StringLiterals;

namespace {

// Number 2 selects 甲, whose key is 1: the worker menu holds a separator at 0 and the default
// worker at 1, so a listed worker's index is its key plus one.
const QStringList kBefore{
    u"[数据]"_s, u"当前员工数组编号=2"_s, u"[多人记工]"_s, u"当前总子菜单项=2"_s, u"1=甲"_s,
    u"2=乙"_s,   u"[甲-记工]"_s,          u"当前月份=3"_s, u"3月1日情况=全天"_s};
// Differs from the first file in worker, count and month, so a value left over from before the
// reload shows. Number 3 is key 2, 李四, and May adds up to 1 + 0.5 + 1 = 2.5 days.
const QStringList kReplaced{u"[数据]"_s,          u"当前员工数组编号=3"_s,
                            u"[多人记工]"_s,      u"当前总子菜单项=3"_s,
                            u"1=张三"_s,          u"2=李四"_s,
                            u"3=王五"_s,          u"[李四-记工]"_s,
                            u"当前月份=5"_s,      u"5月1日情况=全天"_s,
                            u"5月2日情况=半天"_s, u"5月3日情况=全天"_s};

class RecordsLockTest : public SheetTest {
  protected:
    QStringList workerCaptions(sheet::Form1& f) {
        QStringList out;
        for (int i : f.MenuFenye2->indexes())
            out << f.MenuFenye2->item(i)->caption();
        return out;
    }
    // The image's number is also the cell's number in the grid model: day 1's full day is 1, day
    // 2's full day is 4 and its half day 5.
    platform::Image* cell(int n) { return find<platform::Image>(u"Image%1"_s.arg(n)); }
};

TEST_F(RecordsLockTest, AReloadShowsTheReplacedFileAndANewWorkerKeepsTheRestoredList) {
    folder->writeRecordFile(kBefore);
    sheet::Form1& f = start();
    ASSERT_EQ(f.Label57->caption(), u"当前员工：甲"_s);
    ASSERT_EQ(f.Label55->caption(), u"1天"_s);

    folder->writeRecordFile(kReplaced);
    f.ReloadRecords();
    EXPECT_EQ(f.WorkerCount, 3);
    EXPECT_EQ(workerCaptions(f), (QStringList{u"-"_s, u"【默认员工】"_s, u"张三"_s, u"李四"_s, u"王五"_s}));
    EXPECT_TRUE(f.MenuFenye2->item(3)->ticked());
    EXPECT_FALSE(f.MenuFenye2->item(2)->ticked());
    EXPECT_EQ(f.Label57->caption(), u"当前员工：李四"_s);
    EXPECT_EQ(f.Combo1->text(), u"5月"_s);
    EXPECT_EQ(f.Label55->caption(), u"2.5天"_s);
    EXPECT_TRUE(f.dayGrid().model().cell(1).mark) << "5月1日 全天";
    EXPECT_TRUE(f.dayGrid().model().cell(5).mark) << "5月2日 半天";

    // The next new worker is the fourth: the restored three stay.
    platform::script::answerInput(u"赵六"_s);
    support::click(find<QAction>(u"MenuDadmAdd"_s));
    // The count must go from the reloaded 3 to 4. Counting on from the old file's 2 would have put
    // the new worker on key 3, over 王五.
    EXPECT_EQ(records::GetFromINI(u"多人记工"_s, u"当前总子菜单项"_s), u"4"_s);
    EXPECT_EQ(records::GetFromINI(u"多人记工"_s, u"3"_s), u"王五"_s);
    EXPECT_EQ(records::GetFromINI(u"多人记工"_s, u"4"_s), u"赵六"_s);
}

TEST_F(RecordsLockTest, WhileLockedNothingWritesRecordsAndUnlockingRestoresEachState) {
    folder->writeRecordFile(kBefore);
    sheet::Form1& f = start();
    // Logged in: 登录 is disabled by the login and must stay so after the lock.
    find<QAction>(u"OnLine"_s)->setEnabled(false);
    // Taken after the start, so that anything written while loading does not count as a change
    // under the lock.
    const QByteArray before = folder->recordBytes();

    f.setRecordCommandsLocked(true);
    EXPECT_TRUE(f.recordCommandsLocked());
    support::click(cell(4)); // day 2, full day
    EXPECT_FALSE(f.dayGrid().model().cell(4).mark);
    EXPECT_FALSE(f.Combo1->isEnabled());
    EXPECT_FALSE(find<platform::CommandButton>(u"CommandButton2"_s)->isEnabled());
    for (const QString& name :
         {u"DuoRen"_s, u"qcbyjl"_s, u"qcqbjl"_s, u"MeiRiGongZi"_s, u"huanfu"_s, u"huanzairutu"_s, u"Cancel"_s,
          u"TongBuUP"_s, u"TongBuDOWN"_s, u"TongBuHY"_s}) {
        QAction* a = find<QAction>(name);
        EXPECT_FALSE(a->isEnabled()) << name.toStdString();
        // Triggered from code, as a shortcut might, not just looked at. The empty dialog list and
        // the unchanged bytes below show that nothing ran.
        a->trigger();
    }
    EXPECT_TRUE(platform::script::dialogs().isEmpty());
    EXPECT_TRUE(find<platform::CommandButton>(u"CommandButton1"_s)->isEnabled())
        << "saving as text only reads";
    EXPECT_EQ(folder->recordBytes(), before);

    f.setRecordCommandsLocked(false);
    EXPECT_FALSE(f.recordCommandsLocked());
    EXPECT_TRUE(f.Combo1->isEnabled());
    EXPECT_TRUE(find<QAction>(u"qcbyjl"_s)->isEnabled());
    EXPECT_TRUE(find<QAction>(u"DuoRen"_s)->isEnabled());
    EXPECT_FALSE(find<QAction>(u"OnLine"_s)->isEnabled()) << "what was disabled before stays so";
    // The same click that left the cell unmarked under the lock now marks it, so the lock was what
    // stopped it.
    support::click(cell(4));
    EXPECT_TRUE(f.dayGrid().model().cell(4).mark);
}

} // namespace
