#include "CommandsFixture.h"
#include "LocalPrintServer.h"

#include "grid/DayGridModel.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/Timer.h"
#include "platform/forms/Twips.h"
#include "sheet/Form6.h"
#include "sheet/Form7.h"
#include "sheet/PagePrinter.h"
#include "sheet/PrintSystem.h"
#include "support/ScopedEnvironment.h"
#include "support/Watchdog.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMutex>
#include <QProcess>
#include <QTimer>
#include <QWindow>

#include <cups/cups.h>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using grid::Column;
using grid::DayGridModel;
using printtest::LocalPrintServer;
using printtest::Paper;
using printtest::Queue;
using sheet::Form6;
using sheet::Form7;
using sheet::PrintSheet;
using sheet::PrintSystem;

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
    // The first page of the PDF or PostScript file at 96 dots per inch.
    QImage render(const QString& file) {
        const QString prefix = path(u"page"_s);
        QFile in(file);
        const bool postScript = in.open(QIODevice::ReadOnly) && in.read(2) == "%!";
        QProcess p;
        if (postScript)
            p.start(u"gs"_s, {u"-q"_s, u"-dSAFER"_s, u"-dBATCH"_s, u"-dNOPAUSE"_s, u"-dFirstPage=1"_s,
                              u"-dLastPage=1"_s, u"-sDEVICE=png16m"_s, u"-r96"_s,
                              u"-sOutputFile="_s + prefix + u".png"_s, file});
        else
            p.start(u"pdftoppm"_s, {u"-r"_s, u"96"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, u"-png"_s,
                                    u"-singlefile"_s, file, prefix});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.program().toStdString() << ": "
                                   << p.readAllStandardError().toStdString();
        return QImage(prefix + u".png"_s).convertToFormat(QImage::Format_RGB32);
    }
    static bool dark(QRgb c) { return qGray(c) < 140; }
    // Where the dark pixels lie.
    static QRect inkBounds(const QImage& img) {
        QRect r;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (dark(img.pixel(x, y)))
                    r |= QRect(x, y, 1, 1);
        return r;
    }
    // The page shows the capture from its top-left at its on-screen size; the frame's top-left
    // corner, where the capture sits, in *left and *top.
    static void expectCaptureAtItsSize(const QImage& img, int* left, int* top) {
        *left = img.width();
        *top = img.height();
        int right = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (dark(img.pixel(x, y))) {
                    *left = std::min(*left, x);
                    *top = std::min(*top, y);
                    right = std::max(right, x);
                }
        ASSERT_LT(*left, img.width() / 4) << "drawn from the top-left";
        ASSERT_LT(*top, img.height() / 4);
        using platform::px;
        EXPECT_NEAR(right - *left, px(9240) - px(120), 4) << "the capture keeps its on-screen size";
    }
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
    int left = 0, top = 0;
    ASSERT_NO_FATAL_FAILURE(expectCaptureAtItsSize(img, &left, &top));
    using platform::px;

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

// The totals are printed whole inside the frame, in their cells, from the shortest to the longest
// the main window shows: a wage typed in the daily-wage box (twelve digits at most), and one edited
// into the record file by hand (any number of digits, shown in exponent form from 10^15 on).
TEST_F(PrintTest, EveryPayTheWindowShowsIsPrintedWholeInsideTheFrame) {
    DayGridModel march;
    march.reset(3);
    const auto printed = [&](const QString& name, const QString& days, const QString& pay) {
        const QString pdf = path(name + u".pdf"_s);
        sheet::PagePrinter::setTestOutput(pdf);
        printMonth(u"03"_s, sheetOf(march, days, pay));
        EXPECT_TRUE(platform::script::shown().isEmpty());
        return render(pdf);
    };
    // The ink of `img` within `area` that `without` has not: the text `img` adds there.
    const auto inkAdded = [](const QImage& img, const QImage& without, const QRect& area) {
        QRect r;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (img.valid(x, y) && dark(img.pixel(x, y)) && !dark(without.pixel(x, y)))
                    r |= QRect(x, y, 1, 1);
        return r;
    };
    // The lines crossed going right from `from` (horizontal) or down from it: the first and last
    // pixel of each.
    const auto linesFrom = [](const QImage& img, QPoint from, bool horizontal) {
        QList<std::pair<int, int>> lines;
        const QPoint step = horizontal ? QPoint(1, 0) : QPoint(0, 1);
        bool in = false;
        for (QPoint p = from; img.valid(p); p += step) {
            const int at = horizontal ? p.x() : p.y();
            if (dark(img.pixel(p)) && !in)
                lines.append({at, at});
            else if (dark(img.pixel(p)))
                lines.back().second = at;
            in = dark(img.pixel(p));
        }
        return lines;
    };
    const QImage bare = printed(u"bare"_s, QString(), QString());
    ASSERT_FALSE(bare.isNull());
    const QRect frame = inkBounds(bare);
    using platform::px;
    // Down the first column, left of the dates: the row lines, the last two those of the pay's row.
    const auto rows = linesFrom(bare, frame.topLeft() + QPoint(3, 0), false);
    ASSERT_GE(rows.size(), 4);
    const auto [payRowTop, payRowBottom] = std::pair(rows[rows.size() - 2].second, rows.back().first);
    const auto [daysRowTop, daysRowBottom] =
        std::pair(rows[rows.size() - 3].second, rows[rows.size() - 2].first);
    EXPECT_EQ(rows.back().second, frame.bottom());
    EXPECT_NEAR(payRowBottom - payRowTop, px(360), 3);
    // Across the days' row just below its top line: the lines of its cells (the frame, 1080, 2280,
    // 3480, the halves' line, 6190, 6840, 8040, the frame), the days between 6190 and 6840 twips.
    const auto cells = linesFrom(bare, QPoint(frame.left(), daysRowTop + 2), true);
    ASSERT_EQ(cells.size(), 9);
    const auto [daysCellLeft, daysCellRight] = std::pair(cells[5].second, cells[6].first);
    EXPECT_NEAR(daysCellLeft - frame.left(), px(6190) - px(120), 3);
    const QFont font = platform::form<Form7>().Label140->font(); // the page's own, as it prints
    platform::form<Form7>().UnloadMe();
    const QFontMetrics metrics(font);

    const struct {
        QString days, pay;
    } cases[] = {
        {u"0天"_s, u"未开启"_s},
        {u"0天"_s, u"0元"_s},
        {u"1.5天"_s, u"150元"_s},
        {u"30.5天"_s, u"3049969.5元"_s},
        {u"15天"_s, u"14999999999985元"_s},         // ten digits and more ran over the frame
        {u"31天"_s, u"30999999999969元"_s},         // the longest whole pay of a typed wage
        {u"30.5天"_s, u"30499999999969.5元"_s},     // the longest pay of a typed wage
        {u"30.5天"_s, u"0.000123456789012345元"_s}, // wages edited by hand
        {u"30.5天"_s, u"1.23456789012345E+300元"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pay.toStdString());
        const QImage img = printed(u"pay"_s, c.days, c.pay);
        ASSERT_FALSE(img.isNull());
        ASSERT_EQ(img.size(), bare.size());
        const QRect all = inkAdded(img, bare, img.rect());
        // The days within their cell, apart from its lines.
        const QRect days = inkAdded(
            img, bare, QRect(QPoint(frame.left(), daysRowTop), QPoint(frame.right(), daysRowBottom)));
        EXPECT_GT(days.left(), daysCellLeft + 1) << "the days reach the line before them";
        EXPECT_LT(days.right(), daysCellRight - 1) << "the days reach the line after them";
        EXPECT_GT(days.top(), daysRowTop + 1);
        EXPECT_LT(days.bottom(), daysRowBottom - 1);
        EXPECT_GE(days.width(), metrics.horizontalAdvance(c.days) - 4) << "the days are cut";
        // The pay in the row below, whole, apart from its lines and the frame.
        const QRect pay = inkAdded(img, bare, QRect(QPoint(frame.left(), payRowTop), frame.bottomRight()));
        ASSERT_FALSE(pay.isEmpty()) << "no pay in the row below the days";
        EXPECT_GT(pay.top(), payRowTop + 1) << "the pay reaches the line above it";
        EXPECT_LT(pay.bottom(), payRowBottom - 1) << "the pay reaches the frame below it";
        EXPECT_LT(pay.right(), frame.right() - 3) << "the pay reaches the frame";
        EXPECT_GE(pay.width(), metrics.horizontalAdvance(c.pay) - 4) << "the pay is cut";
        EXPECT_EQ(all, days | pay) << "ink elsewhere";
    }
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

// Printing through the print system: a scheduler of the test's own, reached as the program reaches
// one (CUPS_SERVER), with the queues of each row.
struct PrintSystemCase {
    const char* name = "";
    QList<Queue> queues{};
    QString defaultQueue{};
    bool server = true;                             // false: no scheduler answers at the address
    std::optional<PrintSystem::Request> stopAt{};   // the scheduler stops (SIGSTOP) before this request
    std::optional<PrintSystem::Request> resumeAt{}; // and goes on before this one (SIGCONT), once it
                                                    // has made the job it was asked for
    std::chrono::milliseconds resumeAfter{};        // or (not zero) this long after it stopped
    QString chosen{};                               // the paper the user chose (lpoptions -o media=…)
    QString box{};                                  // the message said, if any (titled "提示")
    QString printedOn{};                            // the queue whose printer received the page
    QSize pageAt96{794, 1123};  // the printed page at 96 dots per inch (A4 where the queue names none)
    int marginAt96 = 13;        // where the capture begins on it, left and top (10 pt), and the
                                // least room it leaves right and below
    bool shrunk = false;        // drawn smaller, its proportions kept, to the printable width
    QString heldOn{};           // the queue that holds the job for later
    QString cancelledOn{};      // the queue where the job was made and then cancelled
    QByteArray userOptions{};   // the user's ~/.cups/lpoptions, as lpoptions writes it
    QByteArray systemOptions{}; // the system's lpoptions
    QByteArray lpdest{};        // LPDEST, where set
    std::chrono::milliseconds silentWait{}; // the wait for a silent scheduler, shortened (not zero)
    QStringList logged{};                   // what the printout's log says ("~" stands for the test's home)
};
// A scheduler that takes the connection and never answers (stopped before the request `at`).
PrintSystemCase stoppedBefore(const char* name, PrintSystem::Request at, const QString& box) {
    return {.name = name, .queues = {{.name = u"jgb"_s}}, .defaultQueue = u"jgb"_s, .stopAt = at, .box = box};
}
// The default queue of a printer whose driver names `paper` its default: the page printed at 96
// dots per inch and where the capture begins on it.
PrintSystemCase ownPaper(const char* name, const Paper& paper, QSize pageAt96, int marginAt96) {
    return {.name = name,
            .queues = {{.name = u"jgb"_s, .paper = paper}},
            .defaultQueue = u"jgb"_s,
            .printedOn = u"jgb"_s,
            .pageAt96 = pageAt96,
            .marginAt96 = marginAt96};
}
// A queue of `driver` (a generic printer's description with `paper` its default, or cups-pdf's set
// to `pageSize`) where the user chose `chosen`: the page printed at 96 dots per inch, where the
// capture begins on it, and whether it is drawn smaller to fit.
PrintSystemCase onPaper(const char* name, Queue queue, const QString& chosen, QSize pageAt96, int marginAt96,
                        bool shrunk) {
    queue.name = u"jgb"_s;
    return {.name = name,
            .queues = {queue},
            .defaultQueue = u"jgb"_s,
            .chosen = chosen,
            .printedOn = u"jgb"_s,
            .pageAt96 = pageAt96,
            .marginAt96 = marginAt96,
            .shrunk = shrunk};
}
Queue cupsPdf(const QString& pageSize) {
    return {.driver = printtest::kCupsPdfDriver, .pageSize = pageSize};
}
Queue generic(const Paper& paper) {
    return {.paper = paper};
}
const Paper kGenericA4{.name = u"A4"_s, .size = {595, 842}, .edges = {18, 18, 18, 18}};
const Paper kGenericA5{.name = u"A5"_s, .size = {421, 595}, .edges = {18, 18, 18, 18}};
const Paper kGenericLetter{.name = u"Letter"_s, .size = {612, 792}, .edges = {18, 18, 18, 18}};
// A scheduler that stops before the request `at` and goes on when the printout asks again.
PrintSystemCase answeredLate(const char* name, PrintSystem::Request at, const QString& box) {
    PrintSystemCase c = stoppedBefore(name, at, box);
    c.resumeAt = PrintSystem::Request::FollowUp;
    (box.isEmpty() ? c.printedOn : c.cancelledOn) = u"jgb"_s;
    return c;
}
// The user's or the system's lpoptions for a queue of `driver`: the page printed at 96 dots per
// inch, where the capture begins on it, whether it is drawn smaller to fit, and what the log says.
PrintSystemCase withOptions(const char* name, Queue queue, const QByteArray& user, const QByteArray& system,
                            QSize pageAt96, int marginAt96, bool shrunk, const QStringList& logged) {
    PrintSystemCase c = onPaper(name, std::move(queue), {}, pageAt96, marginAt96, shrunk);
    c.userOptions = user;
    c.systemOptions = system;
    c.logged = logged;
    return c;
}
// Two raw queues, alpha and beta, beta the print system's default: the queue the page goes to, and
// what the log says.
PrintSystemCase defaultBy(const char* name, const QByteArray& user, const QByteArray& system,
                          const QByteArray& lpdest, const QString& printedOn, const QStringList& logged) {
    return {.name = name,
            .queues = {{.name = u"alpha"_s}, {.name = u"beta"_s}},
            .defaultQueue = u"beta"_s,
            .printedOn = printedOn,
            .userOptions = user,
            .systemOptions = system,
            .lpdest = lpdest,
            .logged = logged};
}
void PrintTo(const PrintSystemCase& c, std::ostream* os) {
    *os << c.name;
}

// The printout's log lines.
QMutex printLogMutex;
QStringList printLog;
void collectPrintLog(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (context.category != std::string_view("jgb.sheet.print"))
        return;
    const QMutexLocker lock(&printLogMutex);
    printLog.append(message);
}

class PrintSystemTest : public PrintTest, public ::testing::WithParamInterface<PrintSystemCase> {
  protected:
    void SetUp() override {
        PrintTest::SetUp();
        // Only the scheduler's own default counts here, not one the environment names.
        qunsetenv("LPDEST");
        qunsetenv("PRINTER");
        // The user's choices (lpoptions) are those of the test's own home, and no system-wide ones.
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("CUPS_SERVERROOT", QFile::encodeName(home.path()));
        {
            const QMutexLocker lock(&printLogMutex);
            printLog.clear();
        }
        previousHandler = qInstallMessageHandler(collectPrintLog);
    }
    void TearDown() override {
        qInstallMessageHandler(previousHandler);
        PrintSystem::setRequestHook({});
        PrintSystem::setSilentJobWait(PrintSystem::kSilentJobWait);
        PrintTest::TearDown();
    }
    static QStringList logged() {
        const QMutexLocker lock(&printLogMutex);
        return printLog;
    }
    // Writes the lpoptions file at `relative` in the test's home.
    void writeOptions(const QString& relative, const QByteArray& text) {
        ASSERT_TRUE(QDir(home.path()).mkpath(QFileInfo(home.filePath(relative)).path()));
        QFile options(home.filePath(relative));
        ASSERT_TRUE(options.open(QIODevice::WriteOnly | QIODevice::Append));
        ASSERT_EQ(options.write(text), text.size());
    }
    // The month printed through a scheduler of the test's own with the one queue jgb, which stops
    // (SIGSTOP) once the page has gone whole, for longer than the wait for it (shortened to `wait`);
    // `meanwhile` runs on the window thread then. The scheduler goes on once the printout is over.
    void printWhileSilentAfterThePage(std::chrono::milliseconds wait,
                                      const std::function<void()>& meanwhile) {
        if (LocalPrintServer::scheduler().isEmpty())
            GTEST_SKIP() << "no CUPS scheduler (cupsd, Debian's cups-daemon) on this machine";
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QString error;
        const auto server = LocalPrintServer::start(folder.path(), {{.name = u"jgb"_s}}, u"jgb"_s, &error);
        ASSERT_TRUE(server) << error.toStdString();
        qputenv("CUPS_SERVER", QFile::encodeName(server->socket()));
        PrintSystem::setSilentJobWait(wait);
        PrintSystem::setRequestHook([&](PrintSystem::Request r) {
            if (r != PrintSystem::Request::Finish)
                return;
            ASSERT_TRUE(server->pause());
            QMetaObject::invokeMethod(qApp, meanwhile, Qt::QueuedConnection);
        });
        DayGridModel march;
        march.reset(3);
        {
            const support::Watchdog watchdog("the printout with a silent scheduler",
                                             std::chrono::seconds(45));
            printMonth(u"03"_s, sheetOf(march, u"0天"_s, u"未开启"_s));
        }
        server->resume();
    }
    QtMessageHandler previousHandler = nullptr;
    // The jobs the scheduler knows, finished ones too: their queue and state.
    static QList<std::pair<QString, ipp_jstate_t>> jobs() {
        cupsSetServer(nullptr);
        cups_job_t* list = nullptr;
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, nullptr, 0, CUPS_WHICHJOBS_ALL);
        QList<std::pair<QString, ipp_jstate_t>> out;
        for (int i = 0; i < n; ++i)
            out.append({QString::fromUtf8(list[i].dest), list[i].state});
        cupsFreeJobs(n, list);
        return out;
    }

    const support::ScopedEnvironment env{"CUPS_SERVER", "LPDEST", "PRINTER", "HOME", "CUPS_SERVERROOT"};
    QTemporaryDir home;
};

TEST_P(PrintSystemTest, TheJobIsPrintedHeldOrRefusedAsTheSystemSays) {
    const PrintSystemCase& c = GetParam();
    if (LocalPrintServer::scheduler().isEmpty())
        GTEST_SKIP() << "no CUPS scheduler (cupsd, Debian's cups-daemon) on this machine";
    for (const Queue& q : c.queues)
        if (!q.driver.isEmpty() && !QFile::exists(q.driver))
            GTEST_SKIP() << "no " << q.driver.toStdString() << " (Debian's printer-driver-cups-pdf)";
    if (!c.chosen.isEmpty())
        writeOptions(u".cups/lpoptions"_s,
                     "Dest " + c.defaultQueue.toUtf8() + " media=" + c.chosen.toUtf8() + "\n");
    if (!c.userOptions.isEmpty())
        writeOptions(u".cups/lpoptions"_s, c.userOptions);
    if (!c.systemOptions.isEmpty())
        writeOptions(u"lpoptions"_s, c.systemOptions);
    if (!c.lpdest.isEmpty())
        qputenv("LPDEST", c.lpdest);
    if (c.silentWait.count() > 0)
        PrintSystem::setSilentJobWait(c.silentWait);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::unique_ptr<LocalPrintServer> server;
    if (c.server) {
        QString error;
        server = LocalPrintServer::start(folder.path(), c.queues, c.defaultQueue, &error);
        ASSERT_TRUE(server) << error.toStdString();
        qputenv("CUPS_SERVER", QFile::encodeName(server->socket()));
    } else {
        qputenv("CUPS_SERVER", QFile::encodeName(folder.filePath(u"cups.sock"_s)));
    }

    std::atomic<bool> stopped = false;
    bool resumed = false;
    std::thread resumer;
    if (c.stopAt) {
        PrintSystem::setRequestHook([&](PrintSystem::Request r) {
            if (r == *c.stopAt) {
                stopped = server->pause();
                if (c.resumeAfter.count() > 0)
                    resumer = std::thread([&] {
                        std::this_thread::sleep_for(c.resumeAfter); // the silence itself
                        server->resume();
                        stopped = false;
                    });
            }
            if (r == c.resumeAt) {
                server->resume();
                // A scheduler that was only slow has done what it was asked before it hears the
                // printout again.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (jobs().isEmpty() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                resumed = true;
            }
        });
    }

    DayGridModel march;
    march.reset(3);
    march.mark(DayGridModel::cellNumber(5, Column::FullDay));
    // What the window thread sees while the printout runs: the wait cursor, and its own timers
    // going on while the print system is silent.
    bool waitCursor = false;
    int ticksWhileStopped = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        waitCursor = waitCursor || (cursor && cursor->shape() == Qt::WaitCursor);
        ticksWhileStopped += stopped.load() ? 1 : 0;
    });
    look.start(20);
    QElapsedTimer clock;
    clock.start();
    {
        // A print system that does not answer holds the window no longer than its bound.
        const support::Watchdog watchdog(c.name, std::chrono::seconds(45));
        printMonth(u"03"_s, sheetOf(march, u"1天"_s, u"未开启"_s));
    }
    const auto took = std::chrono::milliseconds(clock.elapsed());
    look.stop();
    EXPECT_TRUE(waitCursor) << "no wait cursor after 确定";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor stays";
    if (resumer.joinable())
        resumer.join();
    if (c.resumeAfter.count() > 0) {
        EXPECT_GT(ticksWhileStopped, 0) << "the windows stood still while the print system was silent";
        EXPECT_GT(took, c.resumeAfter) << "the printout did not wait for the scheduler's answer";
    } else if (c.stopAt) {
        server->resume();
        EXPECT_TRUE(stopped) << "the scheduler was not stopped";
        EXPECT_GT(ticksWhileStopped, 0) << "the windows stood still while the print system was silent";
        EXPECT_EQ(resumed, c.resumeAt.has_value()) << "the printout did not ask again";
        // From 确定: said within about 10 s, or once the shortened wait for a silent scheduler
        // after the page has ended.
        EXPECT_LT(took, c.silentWait.count() > 0 ? c.silentWait + std::chrono::milliseconds(2500)
                                                 : std::chrono::milliseconds(10500))
            << "the window waited";
    }
    for (QString text : c.logged) {
        text.replace(u'~', home.path());
        EXPECT_TRUE(logged().join(u'\n').contains(text))
            << "the log does not say: " << text.toStdString() << "\n"
            << logged().join(u'\n').toStdString();
    }

    EXPECT_EQ(platform::loadedForm<Form6>(), nullptr) << "both windows unload";
    EXPECT_EQ(platform::loadedForm<Form7>(), nullptr);
    const auto shown = platform::script::shown();
    if (c.box.isEmpty()) {
        EXPECT_TRUE(shown.isEmpty()) << shown.value(0).text.toStdString();
    } else {
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].text, c.box);
        EXPECT_EQ(shown[0].title, u"提示"_s);
    }
    if (!server || (c.stopAt && !c.resumeAt && c.resumeAfter.count() == 0 && c.silentWait.count() == 0))
        return;

    const auto jobsNow = jobs();
    if (!c.printedOn.isEmpty()) {
        ASSERT_EQ(jobsNow.size(), 1) << server->logTail().toStdString();
        EXPECT_EQ(jobsNow[0].first, c.printedOn);
        const QString printed = server->printedFile(c.printedOn);
        ASSERT_TRUE(support::runUntil([&] { return QFile::exists(printed); }, 20000))
            << "the printer received nothing: " << server->logTail().toStdString();
        for (const Queue& q : c.queues) {
            if (q.name != c.printedOn) {
                EXPECT_FALSE(QFile::exists(server->printedFile(q.name))) << q.name.toStdString();
            }
        }
        const QImage img = render(printed);
        ASSERT_FALSE(img.isNull()) << "the printer was given no page: " << server->logTail().toStdString();
        EXPECT_NEAR(img.width(), c.pageAt96.width(), 1) << "on the queue's paper";
        EXPECT_NEAR(img.height(), c.pageAt96.height(), 1);
        using platform::px;
        if (!c.shrunk) {
            int left = 0, top = 0;
            ASSERT_NO_FATAL_FAILURE(expectCaptureAtItsSize(img, &left, &top));
            EXPECT_NEAR(left - px(120), c.marginAt96, 1) << "within its printable area";
            EXPECT_NEAR(top - px(120), c.marginAt96, 1);
        } else {
            // The frame, whole, within the printable area, as wide as that allows, and no taller
            // for it than its proportions say.
            const QRect frame = inkBounds(img);
            const qreal fit = (c.pageAt96.width() - 2 * c.marginAt96) / qreal(px(9480));
            ASSERT_LT(fit, 1);
            EXPECT_NEAR(frame.left(), c.marginAt96 + px(120) * fit, 2) << "from the printable area's corner";
            EXPECT_NEAR(frame.top(), c.marginAt96 + px(120) * fit, 2);
            EXPECT_NEAR(frame.width(), (px(9240) - px(120)) * fit, 3) << "to the printable width";
            EXPECT_NEAR(frame.height(), (px(Form7::kFrameBottom) - px(120)) * fit, 3)
                << "its proportions kept";
            EXPECT_LE(frame.right(), c.pageAt96.width() - c.marginAt96) << "cut on the right";
            EXPECT_LE(frame.bottom(), c.pageAt96.height() - c.marginAt96) << "cut below";
        }
    } else if (!c.cancelledOn.isEmpty()) {
        ASSERT_EQ(jobsNow.size(), 1) << server->logTail().toStdString();
        EXPECT_EQ(jobsNow[0].first, c.cancelledOn);
        EXPECT_EQ(jobsNow[0].second, IPP_JSTATE_CANCELED) << "no empty job stays in the queue";
    } else if (!c.heldOn.isEmpty()) {
        ASSERT_EQ(jobsNow.size(), 1) << server->logTail().toStdString();
        EXPECT_EQ(jobsNow[0].first, c.heldOn);
        EXPECT_EQ(jobsNow[0].second, IPP_JSTATE_PENDING) << "held until the queue is started";
    } else {
        EXPECT_TRUE(jobsNow.isEmpty()) << "no job exists";
    }
}

// The program asked to quit (the application's quit, as at the end of the desktop session) while a
// silent scheduler keeps the printout waiting after its page went whole: the wait, and so the quit,
// ends within the wait's bound.
TEST_F(PrintSystemTest, AQuitDuringTheWaitIsHeldNoLongerThanItsBound) {
    constexpr std::chrono::milliseconds kWait{3000};
    QElapsedTimer sinceQuit;
    printWhileSilentAfterThePage(kWait, [&] {
        sinceQuit.start();
        QCoreApplication::quit();
    });
    if (IsSkipped() || HasFatalFailure())
        return;
    const auto held = std::chrono::milliseconds(sinceQuit.elapsed());
    ASSERT_TRUE(sinceQuit.isValid()) << "the page never went whole";
    EXPECT_LT(held, kWait + std::chrono::milliseconds(1500))
        << "the quit was held longer than the wait's bound";
    EXPECT_TRUE(logged().join(u'\n').contains(u"the printout is done and its wait ends"_s))
        << logged().join(u'\n').toStdString();
    EXPECT_TRUE(platform::script::shown().isEmpty());
    // The application's loop, once more: it starts afresh after the quit.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// The page asked to close (Alt+F4, the window manager's close) while a silent scheduler keeps the
// printout waiting: it stays until the wait has ended, then goes with the printout done.
TEST_F(PrintSystemTest, APageAskedToCloseStaysUntilTheWaitHasEnded) {
    std::optional<bool> shownAfterClose;
    printWhileSilentAfterThePage(std::chrono::milliseconds(2000), [&] {
        Form7* page = platform::loadedForm<Form7>();
        ASSERT_NE(page, nullptr);
        page->windowHandle()->close(); // as the window system's request comes
        shownAfterClose = page->isVisible() && platform::loadedForm<Form7>() == page;
    });
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(shownAfterClose.has_value()) << "the page was not asked to close during the wait";
    EXPECT_TRUE(*shownAfterClose) << "the page went before the printout had ended";
    EXPECT_EQ(platform::loadedForm<Form7>(), nullptr);
    EXPECT_EQ(platform::loadedForm<Form6>(), nullptr);
    EXPECT_TRUE(platform::script::shown().isEmpty());
    const QString log = logged().join(u'\n');
    EXPECT_TRUE(log.contains(u"a close request for the print page waits until the printout has ended"_s))
        << log.toStdString();
    EXPECT_TRUE(log.contains(u"the printout is done and its wait ends"_s)) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintSystemTest,
    ::testing::Values(
        PrintSystemCase{.name = "QueueRefusingJobs",
                        .queues = {{.name = u"jgb"_s, .accepting = false}},
                        .defaultQueue = u"jgb"_s,
                        .box = sheet::PagePrinter::kPrintFailed},
        PrintSystemCase{.name = "SingleQueueNotTheDefault",
                        .queues = {{.name = u"jgb"_s}},
                        .printedOn = u"jgb"_s,
                        .logged = {u"no default printer is set; the first printer, jgb, is used"_s}},
        PrintSystemCase{.name = "DefaultBeforeTheFirst",
                        .queues = {{.name = u"alpha"_s}, {.name = u"beta"_s}},
                        .defaultQueue = u"beta"_s,
                        .printedOn = u"beta"_s},
        PrintSystemCase{.name = "FirstQueueStopped",
                        .queues = {{.name = u"alpha"_s, .stopped = true}, {.name = u"beta"_s}},
                        .heldOn = u"alpha"_s},
        ownPaper("QueueWithItsOwnPaper", {.name = u"Letter"_s, .size = {612, 792}, .edges = {36, 36, 36, 54}},
                 {816, 1056}, 48),
        ownPaper("QueueWithItsOwnA4Paper", {.name = u"A4"_s, .size = {595, 842}, .edges = {18, 18, 18, 18}},
                 {794, 1123}, 24),
        // The queue's paper, whatever its description or the name the user chose it by; drawn
        // smaller where the capture (474 × 389 pt) does not fit it.
        onPaper("GenericQueueOnA5", generic(kGenericA5), {}, {561, 793}, 24, true),
        onPaper("CupsPdfQueueOnLetter", cupsPdf(u"Letter"_s), {}, {816, 1056}, 0, false),
        onPaper("CupsPdfQueueOnA4", cupsPdf(u"A4"_s), {}, {794, 1123}, 0, false),
        onPaper("CupsPdfQueueOnA5", cupsPdf(u"A5"_s), {}, {561, 793}, 0, true),
        onPaper("ChosenByItsDriverName", generic(kGenericA4), u"A5"_s, {561, 793}, 24, true),
        onPaper("ChosenByItsPwgName", cupsPdf(u"A4"_s), u"iso_a5_148x210mm"_s, {561, 793}, 0, true),
        onPaper("ChosenInSmallLetters", cupsPdf(u"A4"_s), u"letter"_s, {816, 1056}, 0, false),
        onPaper("ChosenByAnOlderName", cupsPdf(u"Letter"_s), u"na-legal"_s, {816, 1344}, 0, false),
        onPaper("ChosenOnAGenericQueue", generic(kGenericLetter), u"A4"_s, {794, 1123}, 24, false),
        onPaper("ChosenOnARawQueue", Queue{}, u"A5"_s, {561, 793}, 13, true),
        // The user's paper in either form, from the user's or the system's lpoptions, as lp takes it
        // (PageSize over media, which libcups fills with the queue's own where none is set).
        withOptions("PageSizeChosenOnAnA4Queue", cupsPdf(u"A4"_s), "Dest jgb PageSize=A5\n", {}, {561, 793},
                    0, true, {u"(148 × 210 mm) on jgb: PageSize=A5 in ~/.cups/lpoptions"_s}),
        withOptions("PageSizeLetterOnAnA4Queue", cupsPdf(u"A4"_s), "Dest jgb PageSize=Letter\n", {},
                    {816, 1056}, 0, false, {u"PageSize=Letter in ~/.cups/lpoptions"_s}),
        withOptions("PageSizeA4OnALetterQueue", generic(kGenericLetter), "Dest jgb PageSize=A4\n", {},
                    {794, 1123}, 24, false, {u"PageSize=A4 in ~/.cups/lpoptions"_s}),
        withOptions("MediaChosenInTheSystemsOptions", cupsPdf(u"A4"_s), {}, "Dest jgb media=A5\n", {561, 793},
                    0, true, {u"media=A5 in ~/lpoptions"_s}),
        withOptions("PageSizeOverMediaAsLpTakesIt", cupsPdf(u"A4"_s), "Dest jgb media=A5\n",
                    "Dest jgb PageSize=Letter\n", {816, 1056}, 0, false,
                    {u"PageSize=Letter in ~/lpoptions"_s}),
        withOptions("TheQueuesOwnPaperIsNamed", cupsPdf(u"Letter"_s), "Dest jgb copies=1\n", {}, {816, 1056},
                    0, false, {u"(215.9 × 279.4 mm) on jgb: the queue's own default paper"_s}),
        // The default printer as lp takes it; one no longer there is passed over for the next.
        defaultBy(
            "AUsersDefaultNoLongerThere", "Default gone\n", {}, {}, u"beta"_s,
            {u"the default printer gone set by the Default line of ~/.cups/lpoptions, which is not among "
             u"the printers"_s,
             u"the printout goes to beta, the default printer set by the print system, in place of gone"_s}),
        defaultBy("AUsersOptionsForTheDefault", "Dest beta copies=1\n", {}, {}, u"beta"_s,
                  {u"the printout goes to beta, the default printer set by the print system"_s}),
        defaultBy("AUsersDefault", "Default alpha\n", "Default gone\n", {}, u"alpha"_s,
                  {u"the printout goes to alpha, the default printer set by the Default line of "
                   u"~/.cups/lpoptions"_s}),
        defaultBy("TheSystemsDefaultNoLongerThere", {}, "Default gone\n", {}, u"beta"_s,
                  {u"gone set by the Default line of ~/lpoptions, which is not among the printers"_s}),
        defaultBy("LpdestNamesTheQueue", "Default beta\n", {}, "alpha", u"alpha"_s,
                  {u"the printout goes to alpha, the default printer set by LPDEST"_s}),
        PrintSystemCase{.name = "NoQueue", .box = sheet::PagePrinter::kNoPrinter},
        PrintSystemCase{.name = "NoScheduler", .server = false, .box = sheet::PagePrinter::kNoPrinter},
        stoppedBefore("StoppedBeforeTheListing", PrintSystem::Request::Listing,
                      sheet::PagePrinter::kNoPrinter),
        stoppedBefore("StoppedBeforeTheQueueIsAsked", PrintSystem::Request::Queue,
                      sheet::PagePrinter::kPrintFailed),
        stoppedBefore("StoppedBeforeTheJob", PrintSystem::Request::Job, sheet::PagePrinter::kPrintFailed),
        stoppedBefore("StoppedBeforeThePage", PrintSystem::Request::Document,
                      sheet::PagePrinter::kPrintFailed),
        // A scheduler busy for longer than the printout waits for an answer: a page that went
        // whole prints and is no failure, a job given up before is cancelled.
        answeredLate("ThePageAnsweredLate", PrintSystem::Request::Finish, {}),
        // Stopped right after the page for longer than the printout waits on one connection and
        // on the next: the page is printed, once, and is no failure.
        PrintSystemCase{.name = "ThePageAnsweredAfterTheTimeOut",
                        .queues = {{.name = u"jgb"_s}},
                        .defaultQueue = u"jgb"_s,
                        .stopAt = PrintSystem::Request::Finish,
                        .resumeAfter = PrintSystem::kAnswerTime + PrintSystem::kFollowUpTime +
                                       std::chrono::milliseconds(1500),
                        .printedOn = u"jgb"_s,
                        .logged = {u"is in state"_s}},
        // Stopped right after the page for longer than the wait for a silent scheduler: the job is
        // left with it, the printout is done (no box), and it prints once the scheduler goes on.
        PrintSystemCase{.name = "ThePageUnansweredForTheWholeWait",
                        .queues = {{.name = u"jgb"_s}},
                        .defaultQueue = u"jgb"_s,
                        .stopAt = PrintSystem::Request::Finish,
                        .printedOn = u"jgb"_s,
                        .silentWait = std::chrono::milliseconds(2000),
                        .logged = {u"stayed silent about job 1 on jgb for 2 s after its page went whole"_s,
                                   u"the printout is done and its wait ends"_s}},
        answeredLate("TheJobCreatedLate", PrintSystem::Request::Job, sheet::PagePrinter::kPrintFailed),
        answeredLate("ThePageTakenLate", PrintSystem::Request::Document, sheet::PagePrinter::kPrintFailed)),
    [](const ::testing::TestParamInfo<PrintSystemCase>& info) { return std::string(info.param.name); });

} // namespace
