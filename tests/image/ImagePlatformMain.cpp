// GoogleTest main for the tests of the image component's platform: an offscreen Qt GUI
// application (no widgets), with GDI+ and the picture loader installed.
#include "image/qt/Install.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    image::qt::install();
    return RUN_ALL_TESTS();
}
