// GoogleTest main for tests that need a Qt application: offscreen platform, scripted dialogs.
#include "platform/Dialogs.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    platform::script::begin();
    return RUN_ALL_TESTS();
}
