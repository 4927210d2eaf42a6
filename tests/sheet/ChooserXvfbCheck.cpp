// The splash chooser under a real X server: a PNG with transparency chosen in 更换程序载入图片 shows
// in the picture control as the screen shows it (the picture where it is opaque, the window's grey
// where it is transparent), and 设为程序载入图片 stores it. The screen is saved for a look by eye (in the
// test's own folder, support::shotPath).
#include "XvfbProgram.h"
#include "picturecontrol/PngImage.h"
#include "platform/forms/Dialogs.h"
#include "sheet/Form5.h"
#include "support/WindowSystem.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(ChooserOnX, TheSplashPreviewShowsItsTransparencyOnScreen) {
    XvfbProgram p;
    sheet::Form1* main = p.start();
    ASSERT_NE(main, nullptr);
    // 100 × 50: the left half opaque red, the right half fully transparent.
    QImage picture(100, 50, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            picture.setPixelColor(x, y, QColor(255, 0, 0));
    const QString path = p.program.path() + u"/载入.png"_s;
    ASSERT_TRUE(picture.save(path));

    QImage screen;
    QPoint origin;
    QTimer::singleShot(0, [&] {
        auto* w = platform::loadedForm<sheet::Form5>();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(support::runUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
        platform::script::answerFile(path);
        w->Command1_Click();
        EXPECT_TRUE(support::upOnScreen(w)) << "the chooser as drawn is not on the screen";
        origin = w->PngImage1->mapToGlobal(QPoint(0, 0));
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        screen.save(support::shotPath(u"chooser"_s));
        w->Command2_Click();
    });
    main->findChild<QAction*>(u"huanzairutu"_s)->trigger();

    ASSERT_FALSE(screen.isNull());
    // Fitted into 129 × 89: 129 × 64 from (0, 12).
    EXPECT_EQ(screen.pixelColor(origin + QPoint(30, 44)), QColor(255, 0, 0));
    EXPECT_EQ(screen.pixelColor(origin + QPoint(100, 44)), QColor(192, 192, 192));
    EXPECT_EQ(records::GetFromINI(u"数据"_s, u"程序载入图片"_s), path);
}

} // namespace
