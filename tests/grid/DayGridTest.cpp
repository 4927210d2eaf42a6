/*
 * Drives a real DayGrid in an offscreen-capable test window and checks four things together: the
 * cell widgets, the record file, the global DaysWorked and what the host is told. A month goes in
 * through the fake host and takes effect at Combo1_Click, which replays the stored statuses, or at
 * Command1_Click, which only resets. Clicks on cells go the other way, from the widget to the
 * record file, the total and the host. The fixture makes a fresh program folder for each test, so
 * the expected file bytes start from a known state.
 */
#include "grid/DayGrid.h"
#include "grid/GridHost.h"
#include "grid/NumberText.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"
#include "platform/ini/AtomicFile.h"
#include "records/Globals.h"
#include "support/NoRegularFiles.h"
#include "support/QtTestSupport.h"

#include "ProgramFolder.h"

#include <QEvent>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using grid::Column;
using grid::DayGrid;
using grid::DayGridModel;

namespace {

struct FakeHost : grid::GridHost {
    QString month;
    QString daysText;
    int daysTextSets = 0;
    std::vector<double> paySeen; // DaysWorked at each pay refresh
    QString monthText() const override { return month; }
    void setDaysWorkedText(const QString& text) override {
        daysText = text;
        ++daysTextSets;
    }
    // Takes the total at the moment of the call, so a refresh that came before the final total
    // would leave a wrong last entry.
    void refreshPay() override { paySeen.push_back(records::DaysWorked); }
};

const QStringList kBanner{u"; 记工表数据文件"_s};

// Holds the folder, the fake host, the window and the grid of one test. The window goes in
// TearDown, while the folder and the host are still alive, since those are members and are
// destroyed later.
class DayGridTest : public support::FormsTest {
  protected:
    void SetUp() override {
        support::FormsTest::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(460, 620);
        // The fixture keeps a plain pointer and never deletes the grid; it must not be used once
        // the window is reset.
        grid = new DayGrid(window.get(), host);
    }
    void TearDown() override {
        // The hook set by the failed-write test must not outlive it, or later tests could not
        // write their files.
        platform::AtomicFile::setFailureHook({});
        window.reset();
        support::FormsTest::TearDown();
    }
    platform::Image* cell(int n) { return support::find<platform::Image>(window.get(), u"Image%1"_s.arg(n)); }
    platform::Label* label(const QString& name) { return support::find<platform::Label>(window.get(), name); }
    void showMonth(const QString& m) {
        host.month = m;
        // The host must hold the month before this call, because the click itself carries none.
        grid->Combo1_Click();
    }
    // "U" unmarked, "F"/"H"/"O" the shown mark, "-" not shown, read from the widgets' hidden flags.
    std::string days() {
        std::string out;
        for (int d = 1; d <= 31; ++d) {
            // The first cell of day d is 3 * d - 2: day 7 gives 19, day 31 gives 91.
            const int first = 3 * d - 2;
            // isHidden reads the widget's own flag. isVisible would be false for every cell as
            // long as the window is not shown.
            const bool s0 = !cell(first)->isHidden(), s1 = !cell(first + 1)->isHidden(),
                       s2 = !cell(first + 2)->isHidden();
            // The grid's own answer must agree with the widget; this is checked for the full-day
            // cell of each day.
            EXPECT_EQ(s0, grid->cellShown(first));
            if (s0 && s1 && s2)
                out += 'U';
            else if (s0 && !s1 && !s2)
                out += 'F';
            else if (!s0 && s1 && !s2)
                out += 'H';
            else if (!s0 && !s1 && s2)
                out += 'O';
            else if (!s0 && !s1 && !s2)
                out += '-';
            else
                out += '?';
        }
        return out;
    }

    testfolder::ProgramFolder folder;
    FakeHost host;
    std::unique_ptr<QWidget> window;
    DayGrid* grid = nullptr;
};

TEST_F(DayGridTest, ClicksOnRealCellsWriteTheDayAndCount) {
    window->show();
    folder.writeRecordFile(kBanner);
    host.month = u"3月"_s;
    grid->Command1_Click();

    support::click(cell(20)); // day 7, half day
    // The first click adds the worker's section after the banner and puts the day's key in it.
    EXPECT_EQ(folder.recordBytes(),
              testfolder::ProgramFolder::gbk({kBanner[0], u"[【默认员工】-记工]"_s, u"3月7日情况=半天"_s}));
    EXPECT_EQ(records::DaysWorked, 0.5);
    EXPECT_EQ(host.daysText, u"0.5天"_s);
    EXPECT_EQ(host.paySeen.back(), 0.5);
    EXPECT_TRUE(cell(19)->isHidden());
    EXPECT_FALSE(cell(19)->isEnabled());
    EXPECT_TRUE(cell(21)->isHidden());
    EXPECT_FALSE(cell(20)->isHidden());
    EXPECT_FALSE(cell(20)->picture().isNull());

    support::click(cell(1)); // day 1, full day
    support::click(cell(6)); // day 2, day off
    EXPECT_EQ(folder.recordBytes(),
              testfolder::ProgramFolder::gbk({kBanner[0], u"[【默认员工】-记工]"_s, u"3月7日情况=半天"_s,
                                              u"3月1日情况=全天"_s, u"3月2日情况=休假"_s}));
    // Half a day, a full day and a day off add up to 0.5 + 1 + 0 = 1.5. The file keeps the order
    // of the clicks, not of the days.
    EXPECT_EQ(records::DaysWorked, 1.5);
    EXPECT_EQ(host.daysText, u"1.5天"_s);
    EXPECT_EQ(host.paySeen.size(), 4u); // the reset and each click
    EXPECT_EQ(days().substr(0, 7), "FOUUUUH");

    // A hidden sibling takes no click; the mark again adds nothing but writes and refreshes again.
    support::click(cell(2));
    // Day 1 is marked as a full day, so its half-day cell 2 is hidden and the click changes
    // nothing.
    EXPECT_EQ(records::DaysWorked, 1.5);
    support::click(cell(1));
    support::click(cell(1));
    EXPECT_EQ(records::DaysWorked, 1.5);
    EXPECT_EQ(host.daysText, u"1.5天"_s);
    // Four refreshes so far plus two for the repeated clicks on cell 1; the click on the hidden
    // cell adds none.
    EXPECT_EQ(host.paySeen.size(), 6u);
}

TEST_F(DayGridTest, AClickWithNoMonthShownWritesNothing) {
    window->show();
    grid->Command1_Click();
    // With an empty month text there is no key to store the day under, so the click must leave
    // file, total and cells alone.
    support::click(cell(19));
    EXPECT_FALSE(folder.recordFileExists());
    EXPECT_EQ(records::DaysWorked, 0);
    EXPECT_FALSE(cell(20)->isHidden());
    EXPECT_EQ(days(), std::string(31, 'U'));
}

TEST_F(DayGridTest, AFailedWriteIsD1AndMarksNothing) {
    window->show();
    folder.writeRecordFile(kBanner);
    host.month = u"5月"_s;
    grid->Command1_Click();
    platform::AtomicFile::setFailureHook([](const QString&) { return true; });
    // The hook makes the write fail. The lambda is run inside endsProgram because this error
    // closes the program.
    EXPECT_TRUE(support::endsProgram([&] { grid->SetDayStatus(3, Column::FullDay); }));
    ASSERT_FALSE(platform::script::shown().isEmpty());
    EXPECT_EQ(platform::script::shown().back().text,
              u"程序发生错误！错误代码D1！\r\n【该错误为致命错误，程序将自动关闭】"_s);
    // Neither total nor mark has moved, so the write has to come before both. Cell 7 is day 3's
    // full-day cell and cell 8 its sibling, which is still shown.
    EXPECT_EQ(records::DaysWorked, 0);
    EXPECT_FALSE(grid->model().cell(7).mark);
    EXPECT_TRUE(grid->cellShown(8));
    EXPECT_EQ(folder.recordBytes(), testfolder::ProgramFolder::gbk(kBanner));
}

TEST_F(DayGridTest, MonthSwitchReplaysStoredStatusesWithTheMonthsLength) {
    // January counts 1 + 0.5 = 1.5: the text 全 on day 12 is no status and leaves that day
    // unmarked, and 1月4日 belongs to the other worker's section.
    folder.writeRecordFile({kBanner[0], u"[【默认员工】-记工]"_s, u"1月3日情况=全天"_s, u"1月10日情况=半天"_s,
                            u"1月12日情况=全"_s, u"4月5日情况=休假"_s, u"4月6日情况=全天"_s,
                            u"2月1日情况=半天"_s, u"2月28日情况=全天"_s, u"[张三-记工]"_s,
                            u"1月4日情况=全天"_s});
    struct Case {
        QString month;
        double days;
        std::string grid;
        QString digits;     // Label14(0)
        QString lastDigits; // Label14(28), (29), (30)
        QStringList captions29to31;
    } cases[] = {
        {u"1月"_s,
         1.5,
         "UUFUUUUUUHUUUUUUUUUUUUUUUUUUUUU",
         u"01"_s,
         u"01 01 01"_s,
         {u"   月29日"_s, u"   月30日"_s, u"   月31日"_s}},
        {u"4月"_s,
         1,
         "UUUUOFUUUUUUUUUUUUUUUUUUUUUUUU-",
         u"04"_s,
         u"04 04 "_s,
         {u"   月29日"_s, u"   月30日"_s, u""_s}},
        {u"2月"_s, 1.5, "HUUUUUUUUUUUUUUUUUUUUUUUUUUF---", u"02"_s, u"  "_s, {u""_s, u""_s, u""_s}},
        {u"12月"_s,
         0,
         std::string(31, 'U'),
         u"12"_s,
         u"12 12 12"_s,
         {u"   月29日"_s, u"   月30日"_s, u"   月31日"_s}},
    };
    // The months run in one grid, so each case also proves that marks and hidden days of the month
    // before are gone: day 31 has to come back for December after February.
    for (const auto& tc : cases) {
        host.paySeen.clear();
        showMonth(tc.month);
        EXPECT_EQ(records::DaysWorked, tc.days) << qPrintable(tc.month);
        EXPECT_EQ(host.daysText, grid::NumberText::fromDouble(tc.days) + u"天"_s) << qPrintable(tc.month);
        EXPECT_EQ(days(), tc.grid) << qPrintable(tc.month);
        EXPECT_EQ(label(u"Label14(0)"_s)->caption(), tc.digits);
        EXPECT_EQ(label(u"Label14(27)"_s)->caption(), tc.digits);
        // Joined with spaces, a blank label still leaves its separator: April gives "04 04 " and
        // February two spaces.
        EXPECT_EQ(QStringList({label(u"Label14(28)"_s)->caption(), label(u"Label14(29)"_s)->caption(),
                               label(u"Label14(30)"_s)->caption()})
                      .join(u' '),
                  tc.lastDigits)
            << qPrintable(tc.month);
        // These three labels caption days 29, 30 and 31 in this order, and are blank where the
        // month lacks the day.
        EXPECT_EQ(QStringList({label(u"Label17"_s)->caption(), label(u"Label16"_s)->caption(),
                               label(u"Label13"_s)->caption()}),
                  tc.captions29to31);
        EXPECT_EQ(label(u"Label12"_s)->caption(), QString());
        // The number is stored without 月: chopped(1) turns "12月" into "12".
        EXPECT_EQ(records::GetFromINI(u"【默认员工】-记工"_s, u"当前月份"_s),
                  QString::number(tc.month.chopped(1).toInt()));
        ASSERT_FALSE(host.paySeen.empty());
        EXPECT_EQ(host.paySeen.back(), tc.days) << "the switch ends with the pay refresh";
    }
    // The other worker's records are not touched, and nothing but 当前月份 was added.
    EXPECT_EQ(records::GetFromINI(u"张三-记工"_s, u"当前月份"_s), QString());
    EXPECT_EQ(records::GetFromINI(u"张三-记工"_s, u"1月4日情况"_s), u"全天"_s);
}

// Counts, per cell, the times it was shown or hidden and enabled or disabled.
class CellChanges : public QObject {
  public:
    // Cells are numbered from 1 in the order given, so the vector has to start with cell 1. The
    // filter ends with this object, as Qt drops a destroyed filter by itself.
    explicit CellChanges(const std::vector<platform::Image*>& cells) {
        for (size_t i = 0; i < cells.size(); ++i) {
            cells[i]->installEventFilter(this);
            index_[cells[i]] = int(i) + 1;
        }
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        const auto t = e->type();
        // The two ToParent events come from a cell's own show or hide, not from showing the whole
        // window, so only the grid's changes are counted.
        if (t == QEvent::ShowToParent || t == QEvent::HideToParent || t == QEvent::EnabledChange)
            ++changes[index_.value(o)];
        // False lets the event go on to the cell, so counting does not alter what it does.
        return false;
    }
    QMap<int, int> changes; // cell number -> changes
  private:
    QHash<QObject*, int> index_;
};

TEST_F(DayGridTest, AMonthSwitchTouchesOnlyTheCellsWhoseStateChangesAndShowsTheTotalsOnce) {
    window->show();
    folder.writeRecordFile({u"[【默认员工】-记工]"_s, u"1月3日情况=全天"_s, u"1月10日情况=半天"_s,
                            u"4月5日情况=休假"_s, u"4月6日情况=全天"_s, u"4月7日情况=半天"_s});
    // The first switch is made before any counting, so that the first case, January again, has to
    // change nothing.
    showMonth(u"1月"_s);
    std::vector<platform::Image*> cells;
    for (int n = 1; n <= 93; ++n)
        cells.push_back(cell(n));

    // Each changed cell is shown or hidden once and enabled or disabled once: two changes.
    struct Case {
        QString month;
        // From January to April, cells 8, 9, 28 and 30 return as the marks on days 3 and 10 go;
        // the siblings on days 5, 6 and 7 leave; day 31 takes 91 to 93 with it. From April to
        // February, 91 to 93 are not listed because they are hidden already.
        QList<int> changed;
        std::string grid;
        QString daysText;
    } cases[] = {
        {u"1月"_s, {}, "UUFUUUUUUHUUUUUUUUUUUUUUUUUUUUU", u"1.5天"_s},
        {u"4月"_s,
         {8, 9, 28, 30, 13, 14, 17, 18, 19, 21, 91, 92, 93},
         "UUUUOFHUUUUUUUUUUUUUUUUUUUUUUU-",
         u"1.5天"_s},
        {u"4月"_s, {}, "UUUUOFHUUUUUUUUUUUUUUUUUUUUUUU-", u"1.5天"_s},
        {u"2月"_s,
         {13, 14, 17, 18, 19, 21, 85, 86, 87, 88, 89, 90},
         "UUUUUUUUUUUUUUUUUUUUUUUUUUUU---",
         u"0天"_s},
    };
    for (const auto& tc : cases) {
        CellChanges seen(cells);
        host.paySeen.clear();
        host.daysTextSets = 0;
        showMonth(tc.month);
        EXPECT_EQ(days(), tc.grid) << qPrintable(tc.month);
        QMap<int, int> expected;
        for (int n : tc.changed)
            expected[n] = 2;
        // The maps must be equal, so a change on an unlisted cell fails the test, and so does a
        // cell hidden and shown again on the way.
        EXPECT_EQ(seen.changes, expected) << qPrintable(tc.month);
        EXPECT_EQ(host.daysText, tc.daysText);
        EXPECT_EQ(host.daysTextSets, 1) << "the days worked are shown once, from the final total";
        EXPECT_EQ(host.paySeen.size(), 1u) << "one pay refresh per switch";
    }
}

TEST_F(DayGridTest, TextOnDays29To31StillEndsWithThePayRefresh) {
    folder.writeRecordFile({u"[【默认员工】-记工]"_s, u"3月1日情况=全天"_s, u"3月30日情况=半天"_s,
                            u"6月2日情况=全天"_s, u"6月29日情况=x"_s, u"4月31日情况=全天"_s});
    showMonth(u"3月"_s);
    EXPECT_EQ(records::DaysWorked, 1.5);
    // Index 28 of the text is day 29, so "UHU" has the half day on day 30.
    EXPECT_EQ(days().substr(28), "UHU");
    EXPECT_EQ(host.paySeen.back(), 1.5);

    // Only text that is no status on day 29: the switch used to stop before its pay refresh and
    // leave the previous month's pay beside "1天".
    host.paySeen.clear();
    showMonth(u"6月"_s);
    // Only the full day on 2 June counts; the text x adds nothing and leaves day 29 unmarked.
    EXPECT_EQ(records::DaysWorked, 1);
    EXPECT_EQ(host.daysText, u"1天"_s);
    EXPECT_EQ(host.paySeen.back(), 1);
    EXPECT_EQ(days().substr(28), "UU-");

    // A status stored on a day the month lacks counts, but its cells stay hidden.
    showMonth(u"4月"_s);
    EXPECT_EQ(records::DaysWorked, 1);
    EXPECT_EQ(days().substr(28), "UU-");
    EXPECT_EQ(host.paySeen.back(), 1);
}

TEST_F(DayGridTest, ReplayWritesBackOnceThroughOneBatch) {
    const QStringList lines{u"[【默认员工】-记工]"_s, u"7月1日情况=全天"_s, u"7月2日情况=半天"_s,
                            u"当前月份=7"_s};
    folder.writeRecordFile(lines);
    showMonth(u"7月"_s);
    // Every value was already stored: the file is byte for byte the same.
    EXPECT_EQ(folder.recordBytes(), testfolder::ProgramFolder::gbk(lines));
    // Only the value of 当前月份 changes, in its old place; the July lines stay as they were.
    showMonth(u"8月"_s);
    EXPECT_EQ(folder.recordBytes(),
              testfolder::ProgramFolder::gbk(
                  {u"[【默认员工】-记工]"_s, u"7月1日情况=全天"_s, u"7月2日情况=半天"_s, u"当前月份=8"_s}));
}

TEST_F(DayGridTest, ResetWithoutMonthKeepsDays29To31AndNeedsNoIcons) {
    folder.writeRecordFile({u"[【默认员工】-记工]"_s, u"2月5日情况=全天"_s});
    showMonth(u"2月"_s);
    EXPECT_EQ(days().substr(4, 1), "F");
    host.month.clear();
    grid->Command1_Click();
    // The mark on day 5 is gone, but days 29 to 31 stay hidden as February left them, since an
    // empty month gives no length.
    EXPECT_EQ(days(), std::string(28, 'U') + "---");

    QFile::remove(folder.path() + u"/Ico/No.ico"_s);
    QFile::remove(folder.path() + u"/Ico/Yes.ico"_s);
    // Without the icon files the cells have no picture, yet showing, hiding and counting must work
    // as before.
    showMonth(u"3月"_s);
    EXPECT_EQ(days(), std::string(31, 'U'));
    EXPECT_TRUE(cell(1)->picture().isNull());
    showMonth(u"2月"_s);
    EXPECT_EQ(days().substr(4, 1), "F");
    EXPECT_EQ(records::DaysWorked, 1);
}

TEST_F(DayGridTest, StatesAreReadableWhileTheWindowIsNotShown) {
    folder.writeRecordFile({u"[【默认员工】-记工]"_s, u"9月9日情况=半天"_s});
    showMonth(u"9月"_s);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(days().substr(8, 1), "H");
    EXPECT_EQ(days().substr(28), "UU-");
    // Cell 26 is 3 * 9 - 1, the half-day cell of day 9.
    EXPECT_TRUE(grid->model().cell(26).mark);
}

TEST_F(DayGridTest, ANewUnmarkedIconShowsAtTheNextReset) {
    host.month = u"1月"_s;
    grid->Command1_Click();
    const QImage before = cell(1)->picture().toImage();
    // The fixture's icon is yellow; a red one in its place shows whether the reset reads the file
    // again.
    testfolder::disc(QColor(255, 0, 0)).save(folder.path() + u"/Ico/No.ico"_s, "ICO");
    grid->Command1_Click();
    EXPECT_NE(cell(1)->picture().toImage(), before);
    // Pixel (8, 8) lies well inside the disc, away from its black outline.
    EXPECT_EQ(cell(93)->picture().toImage().pixelColor(8, 8), QColor(255, 0, 0));
}

// An icon file that is no regular file (a FIFO no one writes to, a device, a folder) is no picture,
// at once.
TEST_F(DayGridTest, AnIconThatIsNoRegularFileShowsNoPictureWithoutWaiting) {
    const QString icon = folder.path() + u"/Ico/No.ico"_s;
    host.month = u"1月"_s;
    QTemporaryDir targets;
    ASSERT_TRUE(targets.isValid());
    support::forEachNoRegularFile(targets.path(), [&](const QString& target) {
        // The link of the round before has to go first, because QFile::link does not replace an
        // existing file.
        QFile::remove(icon);
        ASSERT_TRUE(QFile::link(target, icon));
        grid->Command1_Click();
        EXPECT_TRUE(cell(1)->picture().isNull());
    });
}

} // namespace
