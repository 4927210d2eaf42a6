// The program folder the build lays out holds the pictures the windows load, readable and of the
// kind each window needs.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// JGB_PROGRAM_DIR has to be a string literal fixed when the test is compiled, because
// QStringLiteral takes nothing else. The slash is added here, so the relative name starts without
// one.
QString inProgramFolder(const QString& relative) {
    return QStringLiteral(JGB_PROGRAM_DIR) + u'/' + relative;
}

// A function that returns a value cannot use ASSERT, so a picture that fails to load is reported
// and comes back null, and the caller's own checks then fail too.
QImage read(const QString& relative) {
    QImageReader r(inProgramFolder(relative));
    QImage img = r.read();
    EXPECT_FALSE(img.isNull()) << relative.toStdString() << ": " << r.errorString().toStdString();
    return img;
}

TEST(ProgramFolder, IconsAreSixteenPixelIconsWithTransparency) {
    for (const QString& name : {u"Ico/Yes.ico"_s, u"Ico/No.ico"_s, u"Ico/Signal/1.ico"_s,
                                u"Ico/Signal/2.ico"_s, u"Ico/Signal/3.ico"_s, u"Ico/Signal/4.ico"_s}) {
        const QImage img = read(name);
        EXPECT_EQ(img.size(), QSize(16, 16)) << name.toStdString();
        EXPECT_TRUE(img.hasAlphaChannel()) << name.toStdString();
    }
    // QImage compares pixels, so the same picture saved under both names fails here.
    EXPECT_NE(read(u"Ico/Yes.ico"_s), read(u"Ico/No.ico"_s));
}

TEST(ProgramFolder, BackgroundCoversTheMainWindow) {
    const QImage bg = read(u"Image/beijing.jpg"_s);
    EXPECT_EQ(QImageReader(inProgramFolder(u"Image/beijing.jpg"_s)).format(), "jpeg");
    // The main window's client area is at most about 11000 x 9700 twips (733 x 647 pixels).
    EXPECT_GE(bg.width(), 734);
    EXPECT_GE(bg.height(), 647);
}

TEST(ProgramFolder, SplashIsACardWithASoftEdgeOnATransparentGround) {
    // In this format a picture without transparency reads as alpha 255 everywhere and fails the
    // corner checks.
    const QImage splash = read(u"Image/login.png"_s).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(splash.size(), QSize(656, 417));
    EXPECT_EQ(qAlpha(splash.pixel(0, 0)), 0) << "the corners are fully transparent";
    EXPECT_EQ(qAlpha(splash.pixel(655, 416)), 0);
    EXPECT_EQ(qAlpha(splash.pixel(328, 208)), 255) << "the card is opaque";
    bool partial = false;
    // Walks in from the left edge on the middle row. A hard edge steps straight from 0 to 255 and
    // leaves partial false.
    for (int x = 0; x < 40 && !partial; ++x) {
        const int a = qAlpha(splash.pixel(x, 208));
        partial = a > 0 && a < 255;
    }
    EXPECT_TRUE(partial) << "the edge fades rather than cuts";
}

TEST(ProgramFolder, UpdateLogIsThere) {
    EXPECT_TRUE(QFileInfo(inProgramFolder(u"更新记录.txt"_s)).isFile());
}

} // namespace
