// GoogleTest main for tests that need a Qt application: offscreen platform, scripted dialogs, and the
// program's end observed instead of taken (see QtTestSupport.h).
#include "QtTestSupport.h"

#include "platform/forms/Application.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace support {
void installEndHooks();
}

namespace {
// The explicit end throws platform::ProgramEnded in tests; an event handler that ends the program
// stops here, at the event loop's boundary, as the real process would stop at its exit.
class TestApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override {
        try {
            return QApplication::notify(receiver, e);
        } catch (const platform::ProgramEnded&) {
            return true;
        }
    }
};
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    platform::forms::setApplicationTitle(QStringLiteral("岚舟记工表"));
    platform::forms::installChineseTranslation(QStringLiteral(JGB_PROGRAM_DIR));
    ::testing::InitGoogleTest(&argc, argv);
    support::installEndHooks();
    platform::script::begin();
    return RUN_ALL_TESTS();
}
