// The awaited HTTP read under the offscreen platform: the input it holds while the read runs, and
// where that input goes once the read has ended.
#include "platform/net/AwaitedRead.h"

#include "support/LocalServers.h"
#include "support/QtTestSupport.h"

#include <QAction>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A key that is the window's shortcut, pressed while the read waits for a host that never answers,
// runs its action only once the read has ended, and not while a modal box opened right after the
// read blocks the window, as for a key that is no shortcut.
TEST(AwaitedReadTest, AShortcutDuringTheReadWaitsForItsEnd) {
    testsupport::SilentPort silent;
    ASSERT_TRUE(silent.ok());
    platform::Transfer transfer;
    transfer.setRequestTimeout(1s);
    const QString address = u"http://127.0.0.1:%1/"_s.arg(silent.port());
    for (const bool boxAfterTheRead : {false, true}) {
        SCOPED_TRACE(boxAfterTheRead ? "a box follows the read" : "nothing follows the read");
        QWidget window;
        auto* action = new QAction(&window);
        action->setShortcut(Qt::Key_F5);
        window.addAction(action);
        int triggered = 0;
        QObject::connect(action, &QAction::triggered, [&] { ++triggered; });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        int duringTheRead = -1;
        QTimer::singleShot(100, &window, [&] {
            QTest::keyClick(window.windowHandle(), Qt::Key_F5);
            duringTheRead = triggered;
        });
        const auto reply = platform::openUrlAwaited(transfer, address);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->result, platform::TransferResult::Failed);
        EXPECT_EQ(duringTheRead, 0) << "the shortcut waits for the read";
        if (boxAfterTheRead) {
            QDialog box;
            box.setWindowModality(Qt::ApplicationModal);
            box.show();
            support::processEvents();
            box.close();
        }
        support::processEvents();
        EXPECT_EQ(triggered, boxAfterTheRead ? 0 : 1);
    }
}

} // namespace
