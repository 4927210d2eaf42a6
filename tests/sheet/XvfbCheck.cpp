// Runs the start-up under a real X server (xvfb-run): the main window comes up with the grid, a
// click on a cell marks its day in the record file, and a screenshot is saved for a look by eye (in the
// test's own folder, support::shotPath).
#include "XvfbProgram.h"
#include "platform/forms/ComboBox.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/forms/Image.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Paths.h"
#include "records/Globals.h"
#include "records/RecordFile.h"
#include "sheet/Form1.h"
#include "startup/Module1.h"
#include "support/QtTestSupport.h"
#include "support/WindowSystem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(XvfbCheck, ProgramStartsShowsTheGridAndAClickMarks) {
    ASSERT_NE(QGuiApplication::platformName(), u"offscreen"_s);
    XvfbProgram p;
    sheet::Form1* main = p.start([](const QString& recordFile) {
        QFile f(recordFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[\xca\xfd\xbe\xdd]\r\n"); // [数据]
    });
    ASSERT_NE(main, nullptr);

    auto* cell = main->findChild<platform::Image*>(u"Image20"_s);
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton, Qt::NoModifier, cell->rect().center());
    EXPECT_TRUE(support::upOnScreen(main)) << "the sheet as drawn is not on the screen";
    EXPECT_EQ(records::GetFromINI(u"【默认员工】-记工"_s, u"1月7日情况"_s), u"半天"_s);
    EXPECT_TRUE(main->findChild<platform::Image*>(u"Image19"_s)->isHidden());
    EXPECT_FALSE(main->findChild<platform::Image*>(u"Image19"_s)->isVisible());

    const QPixmap shot = main->screen()->grabWindow(main->winId());
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(support::shotPath(u"sheet"_s)));
    // The marked cell shows the mark icon: its middle differs from a free cell's.
    const QPoint markAt = cell->mapTo(main, cell->rect().center());
    auto* free = main->findChild<platform::Image*>(u"Image22"_s);
    const QPoint freeAt = free->mapTo(main, free->rect().center());
    const QImage img = shot.toImage();
    const qreal dpr = shot.devicePixelRatio();
    EXPECT_NE(img.pixelColor(markAt * dpr), img.pixelColor(freeAt * dpr));
    main->UnloadMe();
}

} // namespace
