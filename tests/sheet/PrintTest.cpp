#include "CommandsFixture.h"

#include "grid/DayGridModel.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/Timer.h"
#include "platform/forms/Twips.h"
#include "sheet/Form6.h"
#include "sheet/Form7.h"
#include "sheet/PagePrinter.h"

#include <QImage>
#include <QProcess>
#include <QTimer>

using namespace Qt::StringLiterals;
using grid::Column;
using grid::DayGridModel;
using sheet::Form6;
using sheet::Form7;
using sheet::PrintSheet;

namespace {

class PrintTest : public commandstest::CommandsTest {
  protected:
    void TearDown() override {
        sheet::PagePrinter::setTestOutput(std::nullopt);
        commandstest::CommandsTest::TearDown();
    }
    static PrintSheet sheetOf(const DayGridModel& m, const QString& days, const QString& pay) {
        PrintSheet s;
        for (int n = 1; n <= 93; ++n)
            s.cellShown[n - 1] = m.cell(n).shown;
        s.daysWorkedText = days;
        s.payText = pay;
        return s;
    }
    // Opens the print dialog for the month as the menu does and presses "确定".
    void printMonth(const QString& twoDigits, const PrintSheet& s) {
        Form6& dialog = platform::form<Form6>();
        dialog.Text1->setText(twoDigits);
        dialog.source = [s] { return s; };
        QTimer::singleShot(0, dialog.Command1, [&dialog] { support::click(dialog.Command1); });
        dialog.Show(platform::Form::Modal);
    }
    // The first page of the PDF at 96 dots per inch.
    QImage render(const QString& pdf) {
        const QString prefix = path(u"page"_s);
        QProcess p;
        p.start(u"pdftoppm"_s, {u"-r"_s, u"96"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, u"-png"_s,
                                u"-singlefile"_s, pdf, prefix});
        EXPECT_TRUE(p.waitForFinished(30000));
        return QImage(prefix + u".png"_s).convertToFormat(QImage::Format_RGB32);
    }
    static bool dark(QRgb c) { return qGray(c) < 140; }
    // Any dark pixel within r of (x, y).
    static bool inkNear(const QImage& img, int x, int y, int r = 3) {
        for (int yy = y - r; yy <= y + r; ++yy)
            for (int xx = x - r; xx <= x + r; ++xx)
                if (img.valid(xx, yy) && dark(img.pixel(xx, yy)))
                    return true;
        return false;
    }
};

TEST_F(PrintTest, PageIsFilledFromTheSheet) {
    DayGridModel feb;
    feb.reset(2);
    feb.mark(DayGridModel::cellNumber(1, Column::FullDay));
    feb.mark(DayGridModel::cellNumber(2, Column::HalfDay));
    feb.mark(DayGridModel::cellNumber(20, Column::DayOff));
    Form7& page = platform::form<Form7>();
    page.Timer1->setEnabled(false);
    page.fill(u"02"_s, sheetOf(feb, u"1.5天"_s, u"未开启"_s));

    EXPECT_EQ(page.Label1->caption(), u"2月记工情况"_s);
    for (int d = 1; d <= 31; ++d) {
        EXPECT_EQ(page.dateLabel(d)->isHidden(), d >= 29) << d;
        EXPECT_EQ(page.Label8[d - 1]->isHidden(), d >= 29) << d;
        EXPECT_EQ(page.Label8[d - 1]->caption(), u"02"_s);
    }
    EXPECT_EQ(page.dateLabel(7)->caption(), u"  月07日"_s);
    EXPECT_EQ(page.dateLabel(7)->objectName(), u"Label19"_s);
    EXPECT_EQ(page.dateLabel(17)->objectName(), u"Label29"_s);
    const auto marked = [&](int d, int c) { return !page.markLabel(d, c)->isHidden(); };
    EXPECT_TRUE(marked(1, 0));
    EXPECT_FALSE(marked(1, 1));
    EXPECT_TRUE(marked(2, 1));
    EXPECT_FALSE(marked(2, 0));
    EXPECT_TRUE(marked(20, 2));
    EXPECT_EQ(page.markLabel(20, 2)->objectName(), u"Label103"_s);
    for (int d : {3, 19, 28, 29, 30, 31})
        for (int c = 0; c < 3; ++c)
            EXPECT_FALSE(marked(d, c)) << d << " " << c;
    EXPECT_EQ(page.Label138->caption(), u"1.5天"_s);
    EXPECT_EQ(page.Label140->caption(), u"未开启"_s);
}

TEST_F(PrintTest, PrintedPageShowsTheMonthsMarksAtItsOwnSize) {
    const QString pdf = path(u"out.pdf"_s);
    sheet::PagePrinter::setTestOutput(pdf);
    DayGridModel march;
    march.reset(3);
    march.mark(DayGridModel::cellNumber(5, Column::FullDay));
    march.mark(DayGridModel::cellNumber(6, Column::HalfDay));
    march.mark(DayGridModel::cellNumber(18, Column::DayOff));

    printMonth(u"03"_s, sheetOf(march, u"1.5天"_s, u"150元"_s));

    EXPECT_EQ(platform::loadedForm<Form6>(), nullptr) << "both windows unload after printing";
    EXPECT_EQ(platform::loadedForm<Form7>(), nullptr);
    EXPECT_TRUE(platform::script::shown().isEmpty());
    const QImage img = render(pdf);
    ASSERT_FALSE(img.isNull());

    // The frame's top-left corner gives where the capture sits on the page.
    int left = img.width(), top = img.height(), right = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (dark(img.pixel(x, y))) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
            }
    ASSERT_LT(left, img.width() / 4) << "drawn from the top-left";
    ASSERT_LT(top, img.height() / 4);
    using platform::px;
    EXPECT_NEAR(right - left, px(9240) - px(120), 4) << "the capture keeps its on-screen size";

    const int columnX[2][3] = {{1200, 2400, 3600}, {5760, 6960, 8160}};
    const auto markAt = [&](int day, int column) {
        const int half = day <= 16 ? 0 : 1;
        const int row = day <= 16 ? day - 1 : day - 17;
        const int x = left + px(columnX[half][column] + 975 / 2) - px(120);
        const int y = top + px(1860 + 360 * row + 255 / 2) - px(120);
        return inkNear(img, x, y);
    };
    EXPECT_TRUE(markAt(5, 0));
    EXPECT_FALSE(markAt(5, 1));
    EXPECT_FALSE(markAt(5, 2));
    EXPECT_TRUE(markAt(6, 1));
    EXPECT_FALSE(markAt(6, 0));
    EXPECT_TRUE(markAt(18, 2));
    EXPECT_FALSE(markAt(18, 0));
    for (int d : {1, 4, 7, 16, 17, 31})
        for (int c = 0; c < 3; ++c)
            EXPECT_FALSE(markAt(d, c)) << "unmarked day " << d << " column " << c;
}

TEST_F(PrintTest, NoPrinterSaysSoAndCancelPrintsNothing) {
    sheet::PagePrinter::setTestOutput(QString());
    DayGridModel march;
    march.reset(3);
    printMonth(u"03"_s, sheetOf(march, u"0天"_s, u"未开启"_s));
    ASSERT_EQ(platform::script::shown().size(), 1);
    EXPECT_EQ(platform::script::shown()[0].text, u"未检测到打印机，无法打印！"_s);
    EXPECT_EQ(platform::script::shown()[0].title, u"提示"_s);
    EXPECT_EQ(platform::loadedForm<Form7>(), nullptr);

    const QString pdf = path(u"cancel.pdf"_s);
    sheet::PagePrinter::setTestOutput(pdf);
    Form6& dialog = platform::form<Form6>();
    QTimer::singleShot(0, dialog.Command2, [&dialog] { support::click(dialog.Command2); });
    dialog.Show(platform::Form::Modal);
    EXPECT_EQ(platform::loadedForm<Form6>(), nullptr);
    EXPECT_EQ(platform::loadedForm<Form7>(), nullptr);
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(PrintTest, AJobThatCannotStartSaysSo) {
    sheet::PagePrinter::setTestOutput(path(u"没有这个文件夹/out.pdf"_s));
    DayGridModel march;
    march.reset(3);
    printMonth(u"03"_s, sheetOf(march, u"0天"_s, u"未开启"_s));
    ASSERT_EQ(platform::script::shown().size(), 1);
    EXPECT_EQ(platform::script::shown()[0].text, sheet::PagePrinter::kPrintFailed);
}

} // namespace
