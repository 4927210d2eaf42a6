// GoogleTest main for the checks under a real X server (xvfb-run): a Qt application on the platform the
// environment names, with scripted dialogs.
#include "platform/forms/Dialogs.h"

#include "platform/forms/Application.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::forms::setApplicationTitle(QStringLiteral("岚舟记工表"));
    platform::forms::installChineseTranslation(QStringLiteral(JGB_PROGRAM_DIR));
    ::testing::InitGoogleTest(&argc, argv);
    platform::script::begin();
    return RUN_ALL_TESTS();
}
