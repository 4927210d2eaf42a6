// Runs the start-up under a real X server (xvfb-run): the splash comes up frameless and topmost with
// the program folder's picture, its pixels keep the picture's alpha, and the main window follows.
// Screenshots are saved as splash-screen.png (the screen) and splash-window.png (the window's own
// pixels, with alpha) in the test's own folder (support::shotPath) for a look by eye.
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Paths.h"
#include "sheet/Form1.h"
#include "startup/Module1.h"
#include "startup/SubMain.h"
#include "support/QtTestSupport.h"
#include "support/WindowSystem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

TEST(SplashXvfbCheck, TheSplashShowsItsPictureWithAlphaThenTheMainWindow) {
    ASSERT_NE(QGuiApplication::platformName(), u"offscreen"_s);
    QTemporaryDir program, drive;
    support::copyFolder(QStringLiteral(JGB_ASSETS_DIR), program.path());
    platform::setProgramFolder(program.path());
    qputenv("SystemDrive", drive.path().toLocal8Bit());
    platform::IniFile::forgetAll();

    // A plain window behind the splash, so what shows through is known.
    QWidget backdrop;
    backdrop.setAutoFillBackground(true);
    QPalette pal = backdrop.palette();
    pal.setColor(QPalette::Window, QColor(0, 128, 0));
    backdrop.setPalette(pal);
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();
    ASSERT_TRUE(support::upOnScreen(&backdrop));

    QImage windowPixels, screenPixels;
    bool splashTopmost = false;
    // The main window's online test runs in its Load while the splash is still shown.
    sheet::Form1::services().onlineTest = [&] {
        // This runs inside the splash's activation: the wait here must not force deferred deletes
        // (QTest::qWait and runUntil do), or a window that Qt is still activating goes under it.
        const auto waitHere = [](const std::function<bool()>& cond, int ms) {
            QElapsedTimer t;
            t.start();
            while (!cond() && t.elapsed() < ms)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return cond();
        };
        auto* splash = platform::loadedForm<startup::SubMain>();
        if (splash && waitHere([&] { return splash->isVisible(); }, 8000)) {
            // Until the screen shows the picture's opaque middle, as far as it ever will.
            const QPoint middle(328, 208);
            waitHere(
                [&] {
                    const QColor own = splash->picture().toImage().pixelColor(middle);
                    const QColor seen =
                        splash->screen()
                            ->grabWindow(0, splash->x() + middle.x(), splash->y() + middle.y(), 1, 1)
                            .toImage()
                            .pixelColor(0, 0);
                    return std::abs(seen.red() - own.red()) + std::abs(seen.green() - own.green()) +
                               std::abs(seen.blue() - own.blue()) <=
                           6;
                },
                5000);
            splashTopmost = splash->windowFlags() & Qt::WindowStaysOnTopHint;
            windowPixels = splash->picture().toImage();
            screenPixels = splash->screen()
                               ->grabWindow(0, splash->x(), splash->y(), splash->width(), splash->height())
                               .toImage();
        }
        return false;
    };
    startup::Main();
    ASSERT_TRUE(support::runUntil(
        [] {
            auto* main = platform::loadedForm<sheet::Form1>();
            return main && main->isVisible() && !platform::loadedForm<startup::SubMain>();
        },
        8000));

    ASSERT_FALSE(windowPixels.isNull());
    ASSERT_FALSE(screenPixels.isNull());
    EXPECT_TRUE(splashTopmost);
    EXPECT_TRUE(windowPixels.save(support::shotPath(u"splash-window"_s)));
    EXPECT_TRUE(screenPixels.save(support::shotPath(u"splash-screen"_s)));
    EXPECT_EQ(windowPixels.size(), QSize(656, 417));
    // The picture has transparent corners and an opaque middle.
    EXPECT_EQ(windowPixels.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(windowPixels.pixelColor(328, 208).alpha(), 255);
    // On the screen the opaque middle is the picture's own colour. (Without a compositing manager
    // the X server shows the transparent pixels black rather than the window behind.)
    const QColor onScreen = screenPixels.pixelColor(328, 208), own = windowPixels.pixelColor(328, 208);
    EXPECT_LE(std::abs(onScreen.red() - own.red()) + std::abs(onScreen.green() - own.green()) +
                  std::abs(onScreen.blue() - own.blue()),
              6);
    platform::loadedForm<sheet::Form1>()->UnloadMe();
}

} // namespace
