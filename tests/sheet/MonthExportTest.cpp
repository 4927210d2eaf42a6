/*
 * Checks the month's text export at both ends: the text and bytes made from a grid, and the click
 * that asks for a file and writes it. The first two tests need no dialog: composeText turns cells,
 * a day total, the pay switch and the wage into text, and fileBytes encodes it. The others call
 * run, which takes the total from records::DaysWorked and the pay settings from the record file,
 * and gets its target from the scripted dialog. They judge it by the files and message boxes it
 * leaves, so an answer has to be queued before run is called.
 */
#include "CommandsFixture.h"

#include "grid/DayGridModel.h"
#include "sheet/MonthExport.h"

#include <QDir>

using namespace Qt::StringLiterals;
using grid::DayGridModel;
using sheet::MonthExport;

namespace {

class MonthExportTest : public commandstest::CommandsTest {};

// March with day 1 a full day, day 2 a half day, day 3 a day off.
DayGridModel exampleMarch() {
    // Cells are numbered three to a day, as 3 * (day - 1) + column + 1 with columns from 0: cell 1
    // is day 1's first column, 5 is day 2's second (3 + 1 + 1), and 9 is day 3's third (6 + 2 +
    // 1).
    DayGridModel m;
    m.reset(3);
    m.mark(1);
    m.mark(5);
    m.mark(9);
    return m;
}

// The sizes add up by hand: 35 line ends take 70 bytes, a Chinese character or full-width colon
// two, a digit or point one. Empty with pay off is 70 + 17 (days) + 12 (pay label) = 99, and "0元"
// makes it 102. The example adds three day lines of 13 bytes, two bytes for "1.5" over "0" and two
// for "150元" over "0元": 145.
TEST_F(MonthExportTest, FileBytesAreGbkLinesEndedByCrLf) {
    DayGridModel empty;
    empty.reset(3);
    struct Case {
        const char* what;
        DayGridModel cells;
        double days;
        QString paySwitch, wage;
        qsizetype size;
        QByteArray tail;
    } cases[] = {
        {"empty, pay off", empty, 0, u"No"_s, u"100"_s, 99,
         *platform::encodeGbk(u"\r\n本月总上班天数：0\r\n\r\n本月总工资：\r\n"_s)},
        {"empty, pay on", empty, 0, u"Yes"_s, u"100"_s, 102,
         *platform::encodeGbk(u"\r\n本月总上班天数：0\r\n\r\n本月总工资：0元\r\n"_s)},
        {"example", exampleMarch(), 1.5, u"Yes"_s, u"100"_s, 145,
         *platform::encodeGbk(u"\r\n本月总上班天数：1.5\r\n\r\n本月总工资：150元\r\n"_s)},
        {"switch in lower case", exampleMarch(), 1.5, u"yes"_s, u"100"_s, 140,
         *platform::encodeGbk(u"\r\n本月总上班天数：1.5\r\n\r\n本月总工资：\r\n"_s)},
        {"wage not a number", exampleMarch(), 1.5, u"Yes"_s, u"abc"_s, 140,
         *platform::encodeGbk(u"\r\n本月总上班天数：1.5\r\n\r\n本月总工资：\r\n"_s)},
    };
    for (const auto& c : cases) {
        const QByteArray bytes =
            MonthExport::fileBytes(MonthExport::composeText(c.cells, c.days, c.paySwitch, c.wage));
        EXPECT_EQ(bytes.size(), c.size) << c.what;
        EXPECT_TRUE(bytes.endsWith(c.tail)) << c.what;
        // 31 day lines, a blank, the days' total, a blank and the pay make 35. The equal count of
        // line feeds below then proves that each one follows a carriage return.
        EXPECT_EQ(bytes.count("\r\n"), 35) << c.what;
        EXPECT_EQ(bytes.count('\n'), 35) << c.what << ": no bare line feeds";
    }
    const QByteArray example =
        MonthExport::fileBytes(MonthExport::composeText(exampleMarch(), 1.5, u"Yes"_s, u"100"_s));
    // Given as raw bytes, so that this check does not lean on encodeGbk, which builds the other
    // expectations.
    EXPECT_TRUE(example.startsWith(QByteArray::fromHex("31C8D5C7E9BFF6A3BAC8ABCCEC0D0A")));
    // Splitting at the line feed leaves the carriage return on each piece, and index d - 1 holds
    // day d.
    const QList<QByteArray> lines = example.split('\n');
    EXPECT_EQ(lines[1], *platform::encodeGbk(u"2日情况：半天\r"_s));
    EXPECT_EQ(lines[2], *platform::encodeGbk(u"3日情况：休假\r"_s));
    for (int i = 3; i < 31; ++i)
        EXPECT_EQ(lines[i], "\r") << "line " << i + 1;
}

// A day the month lacks keeps its line, left empty, so the totals stay at fixed positions whatever
// the month. The total is handed to composeText and not counted from the cells, so April's stray
// mark on day 31 loses its line but not its share of the total.
TEST_F(MonthExportTest, DaysOutsideTheMonthGiveEmptyLinesWhileTheTotalCountsThem) {
    DayGridModel feb;
    feb.reset(2);
    feb.mark(DayGridModel::cellNumber(28, grid::Column::HalfDay));
    DayGridModel april;
    april.reset(4);
    april.mark(DayGridModel::cellNumber(31, grid::Column::FullDay)); // a hand edit replayed by the switch
    april.mark(DayGridModel::cellNumber(30, grid::Column::DayOff));

    const QStringList febLines = MonthExport::composeText(feb, 0.5, u"No"_s, {}).split(u"\r\n"_s);
    // The text has 34 separators and so 35 pieces; the 35th line end comes from fileBytes.
    ASSERT_EQ(febLines.size(), 35);
    EXPECT_EQ(febLines[27], u"28日情况：半天"_s);
    EXPECT_EQ(febLines[28], QString());
    EXPECT_EQ(febLines[29], QString());
    EXPECT_EQ(febLines[30], QString());
    const QStringList aprLines = MonthExport::composeText(april, 1, u"No"_s, {}).split(u"\r\n"_s);
    EXPECT_EQ(aprLines[29], u"30日情况：休假"_s);
    EXPECT_EQ(aprLines[30], QString());
    EXPECT_EQ(aprLines[32], u"本月总上班天数：1"_s);
}

TEST_F(MonthExportTest, ExportAsksForTheFileAndWritesTheSheetAsItWasAtTheClick) {
    writeGbk(records::recordFilePath(), u"[工资]\n是否开启每日工资=Yes\n每日工资=100\n"_s);
    const QByteArray recordBefore = contents(records::recordFilePath());
    records::DaysWorked = 1.5;
    const QString target = path(u"3月记工情况.txt"_s);
    writeFile(target, "old content that is longer than nothing");
    platform::script::answerFile(target);

    MonthExport::run(exampleMarch(), u"3月"_s);

    // The 1.5 days and the wage of 100 reach run only through DaysWorked and the record file, so
    // equal bytes show that it reads both.
    EXPECT_EQ(contents(target),
              MonthExport::fileBytes(MonthExport::composeText(exampleMarch(), 1.5, u"Yes"_s, u"100"_s)));
    EXPECT_EQ(contents(target).size(), 145) << "an existing file is replaced";
    ASSERT_EQ(platform::script::dialogs().size(), 1);
    const auto& d = platform::script::dialogs()[0];
    EXPECT_EQ(d.kind, platform::ShownDialog::Save);
    EXPECT_EQ(d.request.title, u"保存记录"_s);
    EXPECT_EQ(d.request.filter, u"Text Files (*.txt)|*.txt"_s);
    EXPECT_EQ(d.request.fileName, u"3月记工情况.txt"_s);
    EXPECT_EQ(d.request.folder, program.path());
    EXPECT_FALSE(d.request.confirmOverwrite);
    EXPECT_TRUE(platform::script::shown().isEmpty()) << "no message after a save";
    EXPECT_EQ(contents(records::recordFilePath()), recordBefore) << "the record file is not written";
    EXPECT_EQ(records::DaysWorked, 1.5);
}

TEST_F(MonthExportTest, CancelWritesNothing) {
    // Names of files and folders alike are compared, so a stray temporary file would show up too.
    const QStringList before = QDir(program.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    MonthExport::run(exampleMarch(), u"3月"_s); // empty queue: the dialog is cancelled
    EXPECT_EQ(QDir(program.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_TRUE(platform::script::shown().isEmpty());
}

TEST_F(MonthExportTest, AnUnwritableTargetSaysSoAndKeepsTheFile) {
    const QString target = path(u"3月记工情况.txt"_s);
    writeFile(target, "an older export");
    // The hook fails writes to the target alone; the older export was put there before it was set.
    platform::AtomicFile::setFailureHook([&](const QString& p) { return p == target; });
    platform::script::answerFile(target);

    MonthExport::run(exampleMarch(), u"3月"_s);

    EXPECT_EQ(contents(target), "an older export");
    ASSERT_EQ(platform::script::shown().size(), 1);
    EXPECT_EQ(platform::script::shown()[0].text, u"保存失败，请检查文件是否可写！"_s);
    EXPECT_EQ(platform::script::shown()[0].title, u"提示"_s);
    // This test writes no record file, so the older export is the one file expected here.
    EXPECT_EQ(QDir(program.path()).entryList(QDir::Files).size(), 1) << "no temporary file is left";

    // A folder that does not exist fails the same way, with nothing created.
    platform::AtomicFile::setFailureHook({});
    // The first box has to go, or the count of one below would also include it.
    platform::script::clearShown();
    platform::script::answerFile(path(u"没有/3月记工情况.txt"_s));
    MonthExport::run(exampleMarch(), u"3月"_s);
    ASSERT_EQ(platform::script::shown().size(), 1);
    EXPECT_EQ(platform::script::shown()[0].text, MonthExport::kSaveFailed);
}

} // namespace
