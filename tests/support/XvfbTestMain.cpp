// GoogleTest main for the checks under a real X server (xvfb-run): a Qt application on the platform the
// environment names, with scripted dialogs and the program's end observed instead of taken. When
// JGB_WINDOW_MANAGER names a window manager (tests/support/with-openbox.sh), it waits for it first.
// Screenshots go to a folder of each test's own (support::shotPath).
#include "platform/forms/Dialogs.h"

#include "platform/forms/Application.h"
#include "support/QtTestSupport.h"
#include "support/WindowSystem.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>

namespace support {
void installEndHooks();
}

int main(int argc, char** argv) {
    support::TestApplication app(argc, argv);
    platform::forms::setApplicationTitle(QStringLiteral("岚舟记工表"));
    platform::forms::installChineseTranslation(QStringLiteral(JGB_PROGRAM_DIR));
    ::testing::InitGoogleTest(&argc, argv);
    support::installShotFolders();
    const QString manager = qEnvironmentVariable("JGB_WINDOW_MANAGER");
    if (!manager.isEmpty() && !support::waitForWindowManager(manager)) {
        std::fprintf(stderr, "no window manager %s on the screen\n", qPrintable(manager));
        return 1;
    }
    support::installEndHooks();
    platform::script::begin();
    return RUN_ALL_TESTS();
}
