/*
 * Clears one month or all months of the current worker and checks that nothing else in the record
 * file changes. Clearing reaches the window only through the callbacks in ClearingHost; here they
 * append to a list, so the tests can check which ran and in what order. After a confirmed question
 * the order is grid reset, stored keys, day count, pay. A refusal, an empty month or a failed
 * write stops the sequence at a different point, and each has its own test.
 */
#include "CommandsFixture.h"

#include "grid/MonthRule.h"
#include "platform/ini/IniDocument.h"
#include "sheet/Clearing.h"

using namespace Qt::StringLiterals;
using sheet::Clearing;

namespace {

class ClearingTest : public commandstest::CommandsTest {
  protected:
    void SetUp() override {
        commandstest::CommandsTest::SetUp();
        // The base fixture makes 【默认员工】 the current worker. The other month, the other worker, the
        // pay section and the comment line are there to reveal a clear that reaches too far.
        writeGbk(records::recordFilePath(),
                 u"; banner line kept\n"
                 "[【默认员工】-记工]\n当前月份=3\n3月5日情况=全天\n3月6日情况=半天\n"
                 "4月1日情况=休假\n"
                 "[张三-记工]\n3月5日情况=全天\n"
                 "[工资]\n是否开启每日工资=Yes\n每日工资=100\n"_s);
        // Set after the base SetUp, which zeroes it. A value other than 0 makes it visible whether
        // a clear resets it.
        records::DaysWorked = 1.5;
        // Reads the member at each call, so a test can change month after SetUp and the host
        // follows.
        host.monthText = [this] { return month; };
        host.gridReset = [this] { calls << u"reset"_s; };
        host.setDaysWorkedText = [this](const QString& t) { calls << u"days "_s + t; };
        // Notes the global as it stands at the moment of the call: "pay days=0" proves that the
        // count was reset before the pay was worked out.
        host.refreshPay = [this] { calls << u"pay days="_s + QString::number(records::DaysWorked); };
    }
    static QString read(const QString& section, const QString& key) {
        return records::GetFromINI(section, key);
    }
    // Whether the key is present in the file (an empty value counts).
    static bool present(const QString& section, const QString& key) {
        const QByteArray bytes = contents(records::recordFilePath());
        // GetFromINI returns an empty string for a missing key as well, so the raw bytes are
        // searched. The leading line break keeps 1月1日情况 from matching inside 11月1日情况.
        return bytes.contains(*platform::encodeGbk(u"\r\n"_s + key + u"=\r\n"_s)) ||
               !read(section, key).isEmpty();
    }

    QString month = u"3月"_s;
    QStringList calls;
    sheet::ClearingHost host;
};

// All 31 keys must exist with empty values afterwards, also those that were not in the file
// before. Keys are emptied, not deleted.
TEST_F(ClearingTest, ConfirmedClearOfTheShownMonthEmptiesItsThirtyOneKeys) {
    platform::script::answer(platform::MsgResult::Yes);
    Clearing::clearShownMonth(host);

    ASSERT_EQ(platform::script::shown().size(), 1);
    const auto& box = platform::script::shown()[0];
    EXPECT_EQ(box.text, u"确定清除本月记录？\r\n\r\n(记录清除之后无法恢复,请谨慎选择!)"_s);
    EXPECT_EQ(box.title, u"警告"_s);
    EXPECT_EQ(box.buttons, platform::MsgButtons::YesNo);
    EXPECT_EQ(calls, (QStringList{u"reset"_s, u"days 0天"_s, u"pay days=0"_s}));
    EXPECT_EQ(records::DaysWorked, 0);

    const QString me = u"【默认员工】-记工"_s;
    for (int d = 1; d <= 31; ++d) {
        EXPECT_TRUE(present(me, grid::MonthRule::dayKey(u"3月"_s, d))) << d;
        EXPECT_EQ(read(me, grid::MonthRule::dayKey(u"3月"_s, d)), QString());
    }
    EXPECT_EQ(read(me, u"4月1日情况"_s), u"休假"_s) << "other months stay";
    EXPECT_EQ(read(me, u"当前月份"_s), u"3"_s);
    EXPECT_EQ(read(u"张三-记工"_s, u"3月5日情况"_s), u"全天"_s) << "other workers stay";
    EXPECT_EQ(read(u"工资"_s, u"每日工资"_s), u"100"_s);
    EXPECT_TRUE(contents(records::recordFilePath()).startsWith("; banner line kept\r\n"));
}

// The clear does not look at the length of the month: February gets keys for days 29 to 31 as
// well.
TEST_F(ClearingTest, FebruaryClearWritesItsMissingDaysToo) {
    month = u"2月"_s;
    platform::script::answer(platform::MsgResult::Yes);
    Clearing::clearShownMonth(host);
    for (int d : {29, 30, 31})
        EXPECT_TRUE(present(u"【默认员工】-记工"_s, grid::MonthRule::dayKey(u"2月"_s, d))) << d;
}

TEST_F(ClearingTest, ConfirmedClearOfAllMonthsEmptiesAllThreeHundredSeventyTwoKeys) {
    platform::script::answer(platform::MsgResult::Yes);
    Clearing::clearAllMonths(host);

    ASSERT_EQ(platform::script::shown().size(), 1);
    EXPECT_EQ(platform::script::shown()[0].text,
              u"确定清除全部记录？\r\n\r\n(记录清除之后无法恢复,请谨慎选择!)"_s);
    EXPECT_EQ(calls, (QStringList{u"reset"_s, u"days 0天"_s, u"pay days=0"_s}));
    const QString me = u"【默认员工】-记工"_s;
    int keys = 0;
    for (int m = 1; m <= 12; ++m)
        for (int d = 1; d <= 31; ++d) {
            const QString key = grid::MonthRule::dayKey(grid::MonthRule::monthText(m), d);
            // Adds 1 only if the key is in the file and empty, so the total reaches 12 × 31 = 372
            // only when no day was skipped.
            keys += present(me, key) && read(me, key).isEmpty();
        }
    EXPECT_EQ(keys, 372);
    EXPECT_EQ(read(me, u"当前月份"_s), u"3"_s);
    EXPECT_EQ(read(u"张三-记工"_s, u"3月5日情况"_s), u"全天"_s);
}

TEST_F(ClearingTest, NoOrNoMonthShownChangesNothing) {
    const QByteArray before = contents(records::recordFilePath());
    // One answer is queued for each question, since both clears ask separately.
    platform::script::answer(platform::MsgResult::No);
    Clearing::clearShownMonth(host);
    platform::script::answer(platform::MsgResult::No);
    Clearing::clearAllMonths(host);
    EXPECT_EQ(platform::script::shown().size(), 2);
    EXPECT_TRUE(calls.isEmpty()) << "not even the grid reset";
    EXPECT_EQ(records::DaysWorked, 1.5);

    month.clear();
    platform::script::clearShown();
    // No box should take this Yes. If a question did appear, it would be accepted and the clear
    // would show up in the file.
    platform::script::answer(platform::MsgResult::Yes);
    Clearing::clearShownMonth(host);
    Clearing::clearAllMonths(host);
    EXPECT_TRUE(platform::script::shown().isEmpty()) << "no box while no month is shown";
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(contents(records::recordFilePath()), before);
}

// The question is box 0 and the D1 box is box 1. The file must equal its old bytes exactly, so the
// 372 writes succeed or fail together.
TEST_F(ClearingTest, AFailedWriteIsErrorD1AndStoresNothingOfTheClear) {
    const QByteArray before = contents(records::recordFilePath());
    platform::AtomicFile::setFailureHook([](const QString&) { return true; });
    platform::script::answer(platform::MsgResult::Yes);
    EXPECT_TRUE(support::endsProgram([&] { Clearing::clearAllMonths(host); }));
    ASSERT_EQ(platform::script::shown().size(), 2);
    EXPECT_EQ(platform::script::shown()[1].text,
              u"程序发生错误！错误代码D1！\r\n【该错误为致命错误，程序将自动关闭】"_s);
    EXPECT_EQ(contents(records::recordFilePath()), before);
    // The grid is reset before the write, so that call is recorded. The day count and pay come
    // after it and are not reached.
    EXPECT_EQ(calls, QStringList{u"reset"_s}) << "nothing after the failed write runs";
}

// Ends the program without a question, a message or a change to the record file.
TEST_F(ClearingTest, ExitEndsTheProgramAtOnceWithoutWriting) {
    const QByteArray before = contents(records::recordFilePath());
    EXPECT_TRUE(support::endsProgram([] { Clearing::Exit_Click(); }));
    EXPECT_TRUE(platform::script::shown().isEmpty());
    EXPECT_EQ(contents(records::recordFilePath()), before);
}

} // namespace
