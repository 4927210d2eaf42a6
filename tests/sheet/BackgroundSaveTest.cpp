/*
 * Saves the main window's background picture through its menu action and checks the resulting BMP,
 * the dialogs and the messages. The typed name goes through ChangeExtension, so the file written
 * may not be the one the user named, and an existing file under the changed name needs its own
 * question. The fixture starts the window with a small picture of known colours, and each test
 * scripts the answers before the click that uses them. Two plain tests cover the name change and
 * the BMP encoding without a window.
 */
#include "SheetTest.h"

#include "platform/ini/AtomicFile.h"
#include "sheet/BackgroundPicture.h"

#include <QFile>
#include <QImageReader>

using namespace Qt::StringLiterals;

namespace {

using sheet::BackgroundPicture;

// The text from the last dot is replaced, but only if that dot comes after the last slash:
// my.pics/bg becomes my.pics/bg.bmp. A dot that begins the name is no extension, so .hidden gains
// .bmp, and a trailing dot is replaced, not doubled.
TEST(ChangeExtension, OnlyTheLastComponentsDotCounts) {
    const QList<std::pair<QString, QString>> cases = {
        {u"/home/u/bg.png"_s, u"/home/u/bg.bmp"_s},
        {u"/home/u/bg"_s, u"/home/u/bg.bmp"_s},
        {u"/home/u/my.pics/bg"_s, u"/home/u/my.pics/bg.bmp"_s},
        {u"/home/u/my.pics/bg.tar.gz"_s, u"/home/u/my.pics/bg.tar.bmp"_s},
        {u"/home/u/.hidden"_s, u"/home/u/.hidden.bmp"_s},
        {u"/home/u/bg.bmp"_s, u"/home/u/bg.bmp"_s},
        {u"/home/u/bg."_s, u"/home/u/bg.bmp"_s},
        {u"/图片/背景.jpg"_s, u"/图片/背景.bmp"_s},
        {u"bg.png"_s, u"bg.bmp"_s},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(BackgroundPicture::ChangeExtension(in, u".bmp"_s), out) << in.toStdString();
}

class BackgroundSaveTest : public SheetTest {
  protected:
    // The base class provides the folder, and the record file has to be written before start() so
    // that the window starts with it in place.
    void SetUp() override {
        SheetTest::SetUp();
        folder->writeRecordFile({u"[数据]"_s, u"是否替换过源文件=Yes"_s});
        main = &start();
        QImage picture(7, 5, QImage::Format_RGB32); // an odd width: BMP rows are padded
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                picture.setPixelColor(x, y, QColor(x * 30, y * 50, 99));
        main->setPicture(QPixmap::fromImage(picture));
        platform::script::clearShown();
    }
    void TearDown() override {
        platform::AtomicFile::setFailureHook({});
        SheetTest::TearDown();
    }
    // The answer is queued first because the file dialog asks for it while the click is still
    // being handled. An empty answer stands for Cancel.
    void save(const QString& answer) {
        platform::script::answerFile(answer);
        support::click(find<QAction>(u"CunBeiJing"_s));
    }
    QStringList shownTexts() {
        QStringList out;
        for (const auto& b : platform::script::shown())
            out << b.text;
        return out;
    }
    // Checks the BM signature itself and then decodes the file, so a PNG under a .bmp name would
    // fail. BMP is lossless here, which allows exact colours.
    static void expectSavedPicture(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.read(2), "BM");
        f.close();
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), "bmp");
        const QImage back = reader.read();
        ASSERT_EQ(back.size(), QSize(7, 5));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(back.pixelColor(x, y), QColor(x * 30, y * 50, 99)) << x << "," << y;
    }
    sheet::Form1* main = nullptr;
};

TEST_F(BackgroundSaveTest, WritesTheShownPictureAsABmpWhateverTheTypedExtension) {
    // The folder name has a dot of its own. A change at the wrong dot would write 我的.bmp beside
    // the folder, which is checked after the loop.
    const QString dir = folder->path() + u"/我的.图片"_s;
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const QString& typed : {dir + u"/背景.png"_s, dir + u"/背景"_s}) {
        // Removed so that the second name cannot pass on the first one's file, and so that no
        // overwrite question appears.
        QFile::remove(dir + u"/背景.bmp"_s);
        save(typed);
        expectSavedPicture(dir + u"/背景.bmp"_s);
    }
    EXPECT_FALSE(QFile::exists(folder->path() + u"/我的.bmp"_s));
    EXPECT_TRUE(shownTexts().isEmpty());
    const auto& dialog = platform::script::dialogs().back();
    EXPECT_EQ(dialog.kind, platform::ShownDialog::Save);
    EXPECT_EQ(dialog.request.title, u"保存图片"_s);
    EXPECT_EQ(dialog.request.filter, u"BMP图片(bmp)|*.bmp|所有文件|*.*|"_s);
    EXPECT_EQ(dialog.request.defaultSuffix, u"bmp"_s);
    EXPECT_TRUE(dialog.request.confirmOverwrite);
}

// The dialog confirms overwriting the typed old.jpg, but the file at risk is old.bmp, so the
// program has to ask about that one itself.
TEST_F(BackgroundSaveTest, AChangedNameThatExistsIsReplacedOnlyOnYes) {
    const QString target = folder->path() + u"/old.bmp"_s;
    for (const auto answer : {platform::MsgResult::No, platform::MsgResult::Yes}) {
        {
            // Written anew in each pass, so both answers start from the same content.
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("keep me");
        }
        platform::script::clearShown();
        platform::script::answer(answer);
        save(folder->path() + u"/old.jpg"_s);
        ASSERT_EQ(platform::script::shown().size(), 1);
        EXPECT_EQ(platform::script::shown()[0].text, u"文件已存在，是否覆盖？"_s);
        EXPECT_EQ(platform::script::shown()[0].title, u"提示"_s);
        EXPECT_EQ(platform::script::shown()[0].buttons, platform::MsgButtons::YesNo);
        if (answer == platform::MsgResult::No) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), "keep me");
        } else {
            expectSavedPicture(target);
        }
    }
}

TEST_F(BackgroundSaveTest, FailuresAreSaidAndCancelIsSilent) {
    save(QString());
    EXPECT_TRUE(shownTexts().isEmpty());

    const QString target = folder->path() + u"/x.bmp"_s;
    // A refused write must give the message and leave no file under the target name.
    platform::AtomicFile::setFailureHook([](const QString&) { return true; });
    save(target);
    EXPECT_EQ(shownTexts(), QStringList{u"保存失败！"_s});
    EXPECT_FALSE(QFile::exists(target));
    platform::AtomicFile::setFailureHook({});

    platform::script::clearShown();
    main->setPicture(QPixmap());
    const auto dialogsBefore = platform::script::dialogs().size();
    // Clicked directly and not through save(), which would queue a file answer that no dialog
    // takes: without a picture the message comes before any dialog opens.
    support::click(find<QAction>(u"CunBeiJing"_s));
    EXPECT_EQ(shownTexts(), QStringList{u"当前没有背景图片可保存！"_s});
    EXPECT_EQ(platform::script::dialogs().size(), dialogsBefore);
}

// A picture with an alpha channel gets 32 bits per pixel, one without gets 24, and a null image
// gives no bytes.
TEST(BackgroundBmpBytes, TransparentPicturesKeepTheirAlpha) {
    QImage picture(3, 2, QImage::Format_ARGB32);
    picture.fill(QColor(10, 20, 30, 128));
    picture.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    const QByteArray bytes = BackgroundPicture::bmpBytes(picture);
    // 54 bytes are the 14-byte file header and the 40-byte info header. The check also guards the
    // index 28 below, which is offset 14 in the info header.
    ASSERT_GE(bytes.size(), 54);
    EXPECT_EQ(quint8(bytes[28]), 32); // bits per pixel
    QImage opaque(3, 2, QImage::Format_RGB32);
    opaque.fill(Qt::white);
    EXPECT_EQ(quint8(BackgroundPicture::bmpBytes(opaque)[28]), 24);
    EXPECT_TRUE(BackgroundPicture::bmpBytes(QImage()).isEmpty());
}

} // namespace
