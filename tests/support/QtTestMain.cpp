// GoogleTest main for tests that need a Qt application: offscreen platform, scripted dialogs, and the
// program's end observed instead of taken (see QtTestSupport.h).
#include "QtTestSupport.h"

#include "platform/forms/Application.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace support {
void installEndHooks();
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    support::TestApplication app(argc, argv);
    platform::forms::setApplicationTitle(QStringLiteral("岚舟记工表"));
    platform::forms::installChineseTranslation(QStringLiteral(JGB_PROGRAM_DIR));
    ::testing::InitGoogleTest(&argc, argv);
    support::installEndHooks();
    platform::script::begin();
    return RUN_ALL_TESTS();
}
