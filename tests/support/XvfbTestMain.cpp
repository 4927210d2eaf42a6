// GoogleTest main for the checks under a real X server (xvfb-run): a Qt application on the platform the
// environment names, with scripted dialogs.
#include "platform/forms/Dialogs.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("岚舟记工表"));
    ::testing::InitGoogleTest(&argc, argv);
    platform::script::begin();
    return RUN_ALL_TESTS();
}
