// 帮助 → 检查新版本 under a real X server (xvfb-run), bare and with openbox: the close request the window
// system brings for the main window while the check waits for its host ends the program within about
// two seconds, also while the host's name is being looked up. The program runs in a process of its
// own (this check, started again as the program), so its end is the process's, and the close request
// comes from another client, as the window manager's close button sends it.
#include "XvfbProgram.h"
#include "online/Globals.h"
#include "platform/forms/Dialogs.h"
#include "platform/system/ProgramEnd.h"
#include "sheet/Form1.h"
#include "support/LocalServers.h"
#include "support/QtTestSupport.h"
#include "support/SlowLookup.h"
#include "support/WindowSystem.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr char kHostVariable[] = "JGB_UPDATE_CHECK_HOST";

// The program, when this check starts itself as it: with the update host the variable names (and
// lookups of support::kSlowHost that never answer), it chooses 检查新版本 and, once the check waits,
// says "waiting <main window>" on its output. It ends as the program does; its status is 0 when
// the wait was left with no box shown.
TEST(UpdateCheckProgram, ChoosesTheCheckAndWaits) {
    const QString host = qEnvironmentVariable(kHostVariable);
    if (host.isEmpty())
        GTEST_SKIP() << "runs only as the program of the check below";
    platform::setEndHook({});
    platform::setQuitHook({});
    XvfbProgram p;
    sheet::Form1* main = p.start([&](const QString&) {
        QFile settings(platform::programFolder() + u"/Settings.ini"_s);
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[Settings]\r\nUpdateServerAddress=" + host.toLatin1() + "\r\n");
        settings.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    });
    ASSERT_NE(main, nullptr);
    online::NetworkAvailable = 1;
    const support::SlowLookups slow(10s);
    const bool byName = host.contains(QLatin1StringView(support::kSlowHost));
    QTimer waiting;
    QObject::connect(&waiting, &QTimer::timeout, [&] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        const bool framed = support::windowManager().isEmpty() || !support::frameExtents(main).isNull();
        if (!cursor || cursor->shape() != Qt::WaitCursor || !framed || (byName && !slow.waitForLookup(0ms)))
            return;
        waiting.stop();
        std::printf("waiting %llu\n", static_cast<unsigned long long>(main->winId()));
        std::fflush(stdout);
    });
    waiting.start(50);
    platform::script::end(); // real boxes, as the program shows them
    support::click(support::find<QAction>(main, u"JianChaXinBanBen"_s));
    QApplication::exec();
    // A box up now would mean the wait ran on to its end.
    const bool boxShown = QApplication::activeModalWidget() != nullptr;
    std::fflush(nullptr);
    p.leave(); // _exit runs no destructors
    ::_exit(boxShown ? 3 : 0);
}

TEST(UpdateCheckXvfbCheck, TheCloseRequestDuringTheCheckEndsTheProgram) {
    if (qEnvironmentVariableIsSet(kHostVariable))
        GTEST_SKIP() << "the program of this check";
    ASSERT_NE(support::x11(), nullptr);
    testsupport::SilentPort silent;
    ASSERT_TRUE(silent.ok());
    const struct {
        const char* what;
        QString host;
        QString shot;
    } hosts[] = {
        {"a host that never answers", u"http://127.0.0.1:%1"_s.arg(silent.port()), u"waiting-host"_s},
        {"a name that never answers",
         u"http://%1:%2"_s.arg(QLatin1StringView(support::kSlowHost)).arg(silent.port()), u"waiting-name"_s},
    };
    for (const auto& host : hosts) {
        SCOPED_TRACE(host.what);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kHostVariable), host.host);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(),
                      {u"--gtest_filter=UpdateCheckProgram.ChoosesTheCheckAndWaits"_s});
        ASSERT_TRUE(program.waitForStarted(10'000));
        QByteArray output;
        xcb_window_t window = 0;
        QElapsedTimer started;
        started.start();
        while (window == 0 && started.elapsed() < 60'000 && program.state() == QProcess::Running) {
            program.waitForReadyRead(1000);
            output += program.readAllStandardOutput();
            for (const QByteArray& line : output.split('\n'))
                if (line.startsWith("waiting "))
                    window = xcb_window_t(line.mid(8).toULongLong());
        }
        ASSERT_NE(window, 0u) << "the program did not come to wait: " << output.toStdString();
        support::screenshot(host.shot);
        QElapsedTimer ending;
        ending.start();
        support::closeAsTheUserDoes(window);
        const bool ended = program.waitForFinished(10'000);
        const qint64 took = ending.elapsed();
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the program did not end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << "3: a box was shown";
        EXPECT_LE(took, 2000);
    }
}

} // namespace
