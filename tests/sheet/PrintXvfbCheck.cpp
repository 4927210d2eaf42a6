// 文件 → 打印本月记工情况 under a real X server (xvfb-run), bare and with openbox, with a print system
// that takes the connection and never answers: while the print page waits, the wait cursor is up,
// the page stays above the main window, and the window system's close requests for the main window
// (its close box) and for the page (as Alt+F4 sends it), and an Escape on the page, are kept; the box
// that says the printout failed comes and stays until it is answered (the Escape is not taken for its
// answer), and once both print windows are gone the program ends. The program runs in a process of its own
// (this check, started again as the program), so its end is the process's, and the close request comes from
// another client, as the window manager's close button sends it.
#include "LocalPrintServer.h"
#include "XvfbProgram.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/KeptClose.h"
#include "platform/system/ProgramEnd.h"
#include "sheet/Form1.h"
#include "sheet/Form6.h"
#include "sheet/Form7.h"
#include "sheet/PrintSystem.h"
#include "support/QtTestSupport.h"
#include "support/WindowSystem.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr char kServerVariable[] = "JGB_PRINT_CHECK_SERVER";

void say(const char* what, unsigned long long a = 0, unsigned long long b = 0) {
    std::printf("%s %llu %llu\n", what, a, b);
    std::fflush(stdout);
}

bool waitCursorUp() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

// The program, when this check starts itself as it: it prints the month through the print system
// at the address the variable names and says on its output "waiting <main window> <print page>"
// once the printout waits for the print system with the wait cursor up, "kept" once a close request
// is kept, "box <box>" once the failure's box is up with the normal cursor, "box-gone" once it has
// gone, and "page-gone" when the page goes before its box. It ends as the program does; its status
// is 0 when the box was shown.
TEST(PrintCheckProgram, PrintsAndWaits) {
    const QByteArray server = qgetenv(kServerVariable);
    if (server.isEmpty())
        GTEST_SKIP() << "runs only as the program of the check below";
    platform::setEndHook({});
    platform::setQuitHook({});
    qputenv("CUPS_SERVER", server);
    qunsetenv("LPDEST");
    qunsetenv("PRINTER");
    XvfbProgram p;
    sheet::Form1* main = p.start();
    ASSERT_NE(main, nullptr);
    std::atomic<bool> asking = false;
    sheet::PrintSystem::setRequestHook([&](sheet::PrintSystem::Request) { asking = true; });
    bool clicked = false, waiting = false, kept = false, box = false, boxGone = false, pageGone = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = platform::loadedForm<sheet::Form6>();
        if (!clicked && dialog && dialog->isVisible()) {
            clicked = true; // from the event loop: this timer does not come again while it runs
            QTimer::singleShot(0, dialog->Command1, [dialog] { support::click(dialog->Command1); });
        }
        auto* page = platform::loadedForm<sheet::Form7>();
        const bool framed =
            support::windowManager().isEmpty() || (page && !support::frameExtents(main).isNull());
        if (!waiting && page && page->isVisible() && asking && waitCursorUp() && framed) {
            waiting = true;
            say("waiting", main->winId(), page->winId());
        }
        if (waiting && !kept && !platform::KeptClose::kept().isEmpty()) {
            kept = true;
            say("kept");
        }
        auto* modal = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box && modal && modal->isVisible() && !waitCursorUp()) {
            box = true;
            say("box", modal->winId());
        }
        if (box && !boxGone && !(modal && modal->isVisible())) {
            boxGone = true;
            say("box-gone");
        }
        if (waiting && !box && !pageGone && !(page && page->isVisible())) {
            pageGone = true;
            say("page-gone");
        }
    });
    look.start(50);
    platform::script::end(); // real boxes, as the program shows them
    support::click(support::find<QAction>(main, u"dayinbenyue"_s));
    if (main->isVisible())
        QApplication::exec();
    std::fflush(nullptr);
    p.leave(); // _exit runs no destructors
    ::_exit(box ? 0 : 3);
}

// Reads the program's output until a line begins with `what`; its two numbers in *a and *b.
bool awaitLine(QProcess& program, QByteArray& output, const char* what, int timeoutMs,
               unsigned long long* a = nullptr, unsigned long long* b = nullptr) {
    QElapsedTimer clock;
    clock.start();
    const QByteArray head = QByteArray(what) + ' ';
    for (;;) {
        for (const QByteArray& line : output.split('\n')) {
            if (!line.startsWith(head))
                continue;
            const QList<QByteArray> words = line.split(' ');
            if (a)
                *a = words.value(1).toULongLong();
            if (b)
                *b = words.value(2).toULongLong();
            return true;
        }
        if (clock.elapsed() > timeoutMs || program.state() != QProcess::Running)
            return false;
        program.waitForReadyRead(200);
        output += program.readAllStandardOutput();
    }
}

TEST(PrintXvfbCheck, TheCloseBoxDuringThePrintoutEndsTheProgramOnceItHasEnded) {
    if (qEnvironmentVariableIsSet(kServerVariable))
        GTEST_SKIP() << "the program of this check";
    ASSERT_NE(support::x11(), nullptr);
    if (printtest::LocalPrintServer::scheduler().isEmpty())
        GTEST_SKIP() << "no CUPS scheduler (cupsd, Debian's cups-daemon) on this machine";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString error;
    const auto server =
        printtest::LocalPrintServer::start(folder.path(), {{.name = u"jgb"_s}}, u"jgb"_s, &error);
    ASSERT_TRUE(server) << error.toStdString();
    ASSERT_TRUE(server->pause()); // it takes the connection and answers nothing

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kServerVariable), server->socket());
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QCoreApplication::applicationFilePath(),
                  {u"--gtest_filter=PrintCheckProgram.PrintsAndWaits"_s});
    ASSERT_TRUE(program.waitForStarted(10'000));
    const auto stop = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    });

    QByteArray output;
    unsigned long long main = 0, page = 0, box = 0;
    ASSERT_TRUE(awaitLine(program, output, "waiting", 60'000, &main, &page))
        << "the printout did not come to wait: " << output.toStdString();
    support::screenshot(u"waiting"_s);
    // A click on the main window raises it first under a window manager, then asks to close it.
    support::activateAsTheUserDoes(xcb_window_t(main));
    support::closeAsTheUserDoes(xcb_window_t(main));
    ASSERT_TRUE(awaitLine(program, output, "kept", 10'000)) << "the close request was not kept";
    ASSERT_TRUE(support::windowSystemSettled());
    EXPECT_TRUE(support::stackedAbove(xcb_window_t(page), xcb_window_t(main)))
        << "the main window came above the print page";
    // The page asked to close, and an Escape on it.
    support::closeAsTheUserDoes(xcb_window_t(page));
    support::sendKey(xcb_window_t(page), 0xff1b);
    support::screenshot(u"kept"_s);

    ASSERT_TRUE(awaitLine(program, output, "box", 20'000, &box)) << "no box said that printing failed";
    EXPECT_FALSE(output.contains("page-gone")) << "the page closed before the printout had ended";
    EXPECT_EQ(program.state(), QProcess::Running) << "the program ended before its box";
    EXPECT_FALSE(awaitLine(program, output, "box-gone", 1'000)) << "the Escape of the wait closed the box";
    support::screenshot(u"box"_s);
    support::closeAsTheUserDoes(xcb_window_t(box));
    ASSERT_TRUE(program.waitForFinished(10'000)) << "the kept close was not carried out";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << "3: no box was shown";
}

} // namespace
