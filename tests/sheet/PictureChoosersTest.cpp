/*
 * Drives the two picture choosers, Form2 for the main window's background and Form5 for a PNG with
 * transparency, as a user would: from the menu, through a scripted file dialog, to the button that
 * stores the path. Each fixture writes a record file, starts the main window and clears the boxes
 * shown so far. openChooser then runs the test's steps inside the chooser's modal loop and returns
 * once the window is gone. Results are read from the message boxes, the raw bytes of the record
 * file and the pictures on show.
 */
#include "SheetTest.h"
#include "support/NoRegularFiles.h"

#include "picturecontrol/PngImage.h"
#include "platform/forms/Image.h"
#include "platform/forms/TextBox.h"
#include "platform/ini/AtomicFile.h"
#include "platform/ini/Codepage.h"
#include "records/RecordFile.h"
#include "sheet/Form2.h"
#include "sheet/Form5.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// What a window shows, not a fresh paint: a grab of the screen.
QImage onScreen(QWidget* window) {
    // The wait runs the event loop for a moment, so that pending paints reach the screen before it
    // is grabbed.
    QTest::qWait(20);
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

QStringList shownTexts() {
    QStringList out;
    for (const auto& b : platform::script::shown())
        out << b.text;
    return out;
}

// Opens a chooser from its menu; body runs while it is shown modally, and a window left open is
// cancelled.
template <class Chooser> void openChooser(QAction* menu, const std::function<void(Chooser&)>& body) {
    // Has to be queued before the click: the click does not return while the chooser is modal, so
    // the steps run from the modal window's own event loop. The captures by reference hold for the
    // same reason.
    QTimer::singleShot(0, [&] {
        auto* w = platform::loadedForm<Chooser>();
        ASSERT_NE(w, nullptr);
        body(*w);
        // The body may have closed the chooser itself, so the lookup comes before w is touched. A
        // window left open would keep the click below from returning.
        if (platform::loadedForm<Chooser>() && w->isLoaded())
            w->Command3_Click();
    });
    support::click(menu);
}

class Form2Test : public SheetTest {
  protected:
    void SetUp() override {
        // The base has to come first, since it provides the folder. The record file is written
        // before start() so that the program finds it, and boxes shown during the start are
        // dropped so that tests count only their own.
        SheetTest::SetUp();
        folder->writeRecordFile({u"[数据]"_s, u"是否替换过源文件=Yes"_s});
        main = &start();
        platform::script::clearShown();
    }
    void TearDown() override {
        // A hook left set would also fail the record writes of later tests, as the one in
        // AFailedWriteEndsTheProgramWithD1 fails every path.
        platform::AtomicFile::setFailureHook({});
        SheetTest::TearDown();
    }
    void withChooser(const std::function<void(sheet::Form2&)>& body) {
        openChooser(find<QAction>(u"huanfu"_s), body);
    }
    // Makes a 40 × 30 picture of one colour. The size tells it apart on the main window, and as
    // JPEG is lossy, colours read back from it are compared with a tolerance.
    QString picture(const QString& name, const QColor& colour, const char* format = "JPG") {
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = folder->path() + u'/' + name;
        EXPECT_TRUE(img.save(path, format));
        return path;
    }
    // The whole line as the record file holds it, in GBK and with its line end, so that a path cut
    // short does not match.
    QByteArray storedLine(const QString& path) {
        return *platform::encodeGbk(u"皮肤背景="_s + path) + "\r\n";
    }

    sheet::Form1* main = nullptr;
};

TEST_F(Form2Test, SetAsBackgroundShowsThePictureAtOnceAndAfterARestart) {
    const QString path = picture(u"天空.jpg"_s, QColor(200, 30, 30));
    withChooser([&](sheet::Form2& w) {
        EXPECT_TRUE(w.isModal());
        EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint || w.windowTitle().isEmpty());
        EXPECT_EQ(w.Text1->text(), u"请选择图片！"_s);
        // The answer has to be queued before the click, which opens the file dialog.
        platform::script::answerFile(path);
        support::click(w.Text1->editor()); // the locked path box opens the dialog too
        EXPECT_EQ(w.Text1->text(), path);
        EXPECT_FALSE(w.Image1->picture().isNull());
        w.Command2_Click();
    });
    EXPECT_EQ(platform::loadedForm<sheet::Form2>(), nullptr);
    EXPECT_EQ(shownTexts(), QStringList{u"设置成功！"_s});
    const auto& dialog = platform::script::dialogs().back();
    EXPECT_EQ(dialog.request.title, u"打开图片"_s);
    EXPECT_EQ(dialog.request.filter, u"图片文件 [.jpg][.gif][.bmp]|*.jpg;*.gif;*.bmp|"_s);
    EXPECT_EQ(main->picture().size(), QSize(40, 30));
    EXPECT_TRUE(folder->recordBytes().contains(storedLine(path)));

    // The next start shows it.
    platform::forms::discardAll();
    // The first window was discarded, so from here on the test uses this one and no longer main.
    sheet::Form1& again = start();
    ASSERT_EQ(again.picture().size(), QSize(40, 30));
    const QColor shown = again.picture().toImage().pixelColor(20, 15);
    EXPECT_NEAR(shown.red(), 200, 8);
    EXPECT_NEAR(shown.green(), 30, 8);
}

// Each row feeds its answers to the file dialog one by one, then presses the button that sets the
// background. In "path too long" the second answer is refused with a box, the box keeps the good
// path, and the button stores that one: two messages, and the window closes. Cancelling the first
// dialog empties the path box, while cancelling after a choice keeps the choice.
TEST_F(Form2Test, RefusedChoicesLeaveTheKeyAlone) {
    const QString good = picture(u"good.jpg"_s, Qt::blue);
    const QString broken = folder->path() + u"/broken.jpg"_s;
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The bytes are no picture in spite of the name. The enclosing block closes the file, so
        // that they are on disk before the chooser reads it.
        f.write(QByteArray(200, 'x'));
    }
    // 130 characters take 260 bytes in GBK for the name alone. Neither this file nor the next is
    // created, as the path itself is what gets refused.
    const QString longPath = folder->path() + u'/' + QString(130, u'图') + u".jpg"_s;
    const QString hangul = folder->path() + u"/사진.jpg"_s;
    struct Case {
        const char* what;
        QStringList answers; // file dialog answers, "" = cancel
        QString boxAfter;    // Text1 before "设为背景"
        QStringList texts;   // boxes shown
        bool staysOpen;
    };
    const QList<Case> cases = {
        {"no choice", {}, u"请选择图片！"_s, {u"请选择要做为背景的图片"_s}, true},
        {"first dialog cancelled", {u""_s}, u""_s, {u"请选择要做为背景的图片"_s}, true},
        {"no picture", {broken}, broken, {u"图片无法读取，请重新选择！"_s}, true},
        {"path too long",
         {good, longPath},
         good,
         {u"图片路径过长或含有无法保存的字符，请更换位置！"_s, u"设置成功！"_s},
         false},
        {"text GBK cannot hold",
         {hangul},
         u"请选择图片！"_s,
         {u"图片路径过长或含有无法保存的字符，请更换位置！"_s, u"请选择要做为背景的图片"_s},
         true},
        {"cancel after a choice", {good, u""_s}, good, {u"设置成功！"_s}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::script::clearShown();
        // Taken anew for each row, because a row that succeeds changes the main window's picture
        // for those after it.
        const QPixmap before = main->picture();
        bool open = false;
        withChooser([&](sheet::Form2& w) {
            for (const QString& a : c.answers) {
                platform::script::answerFile(a);
                w.Command1_Click();
            }
            EXPECT_EQ(w.Text1->text(), c.boxAfter);
            w.Command2_Click();
            // Has to be read inside the body: openChooser cancels a window left open, so
            // afterwards it would look closed in each row.
            open = platform::loadedForm<sheet::Form2>() && w.isLoaded() && w.isVisible();
        });
        EXPECT_EQ(shownTexts(), c.texts);
        EXPECT_EQ(open, c.staysOpen);
        if (c.staysOpen) {
            EXPECT_FALSE(folder->recordBytes().contains(*platform::encodeGbk(u"皮肤背景"_s)));
            // An equal cache key means that the very same pixmap is still set, not merely one that
            // looks alike.
            EXPECT_EQ(main->picture().cacheKey(), before.cacheKey());
        } else {
            EXPECT_TRUE(folder->recordBytes().contains(storedLine(good)));
            // Takes the stored key out again, or a later row that expects no key would find this
            // one's.
            folder->writeRecordFile({u"[数据]"_s, u"是否替换过源文件=Yes"_s});
        }
    }
}

// Opening a FIFO that has no writer blocks by default, so a chooser that simply opened the path
// would hang here and not fail. The path still appears in the box, but the preview stays empty and
// nothing is stored.
TEST_F(Form2Test, AFifoADeviceOrAFolderIsUnreadableAtOnce) {
    support::forEachNoRegularFile(folder->path(), [&](const QString& path) {
        platform::script::clearShown();
        withChooser([&](sheet::Form2& w) {
            platform::script::answerFile(path);
            w.Command1_Click();
            EXPECT_EQ(w.Text1->text(), path);
            EXPECT_TRUE(w.Image1->picture().isNull());
            w.Command2_Click();
            EXPECT_TRUE(w.isVisible());
        });
        EXPECT_EQ(shownTexts(), QStringList{u"图片无法读取，请重新选择！"_s});
        EXPECT_FALSE(folder->recordBytes().contains(*platform::encodeGbk(u"皮肤背景"_s)));
    });
}

TEST_F(Form2Test, RestoreDefaultAndCancel) {
    // Written after the main window started, so that window never loaded this path and its picture
    // is still the one it began with.
    folder->writeRecordFile({u"[数据]"_s, u"是否替换过源文件=Yes"_s, u"皮肤背景=/old/path.jpg"_s});
    const qint64 shownBefore = main->picture().cacheKey();
    withChooser([&](sheet::Form2& w) { w.Command3_Click(); });
    EXPECT_TRUE(folder->recordBytes().contains("/old/path.jpg"));
    EXPECT_TRUE(shownTexts().isEmpty());

    withChooser([&](sheet::Form2& w) { w.Command4_Click(); });
    EXPECT_EQ(shownTexts(), QStringList{u"已恢复默认背景！"_s});
    // Restoring keeps the key and empties its value. Reading it back gives an empty string, so the
    // raw bytes are checked as well to show that the line is still there.
    EXPECT_EQ(records::GetFromINI(u"数据"_s, u"皮肤背景"_s), QString());
    EXPECT_TRUE(folder->recordBytes().contains(*platform::encodeGbk(u"皮肤背景=\r\n"_s)));
    EXPECT_EQ(main->picture().cacheKey(), shownBefore);
    EXPECT_EQ(platform::loadedForm<sheet::Form2>(), nullptr);
}

// A record that cannot be written ends the program with a message holding D1. The chooser is
// created directly and not through the menu, so no modal loop is running when the program ends.
TEST_F(Form2Test, AFailedWriteEndsTheProgramWithD1) {
    const QString path = picture(u"a.jpg"_s, Qt::green);
    platform::AtomicFile::setFailureHook([](const QString&) { return true; });
    auto& w = platform::form<sheet::Form2>();
    platform::script::answerFile(path);
    w.Command1_Click();
    const bool ended = support::endsProgram([&] { w.Command2_Click(); });
    EXPECT_TRUE(ended);
    EXPECT_TRUE(shownTexts().join(u'\n').contains(u"D1"_s));
}

} // namespace

namespace {

// The same setup as for Form2, with the chooser reached through its own menu entry.
class Form5Test : public SheetTest {
  protected:
    void SetUp() override {
        SheetTest::SetUp();
        folder->writeRecordFile({u"[数据]"_s, u"是否替换过源文件=Yes"_s});
        main = &start();
        platform::script::clearShown();
    }
    void withChooser(const std::function<void(sheet::Form5&)>& body) {
        openChooser(find<QAction>(u"huanzairutu"_s), body);
    }
    // 100 × 50: the left half opaque red, the right half fully transparent.
    QString halfTransparent() {
        // The alpha channel is needed for the empty right half, and PNG keeps it without loss, so
        // the tests can compare colours exactly.
        QImage img(100, 50, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x)
                img.setPixelColor(x, y, QColor(255, 0, 0));
        const QString path = folder->path() + u"/载入.png"_s;
        EXPECT_TRUE(img.save(path));
        return path;
    }
    sheet::Form1* main = nullptr;
};

TEST_F(Form5Test, PreviewsWithTransparencyAndStoresThePath) {
    const QString path = halfTransparent();
    withChooser([&](sheet::Form5& w) {
        ASSERT_NE(w.PngImage1, nullptr);
        EXPECT_EQ(w.PngImage1->geometry(), QRect(296, 72, 129, 89));
        EXPECT_EQ(w.PngImage1->OLEDropMode(), 1);
        EXPECT_EQ(w.PngImage1->ScaleMethod(), 0);
        EXPECT_FALSE(w.PngImage1->AutoSize());
        EXPECT_TRUE(w.PngImage1->StretchQuality());
        // Empty before the first choice, so the picture found later must come from the file chosen
        // below.
        EXPECT_FALSE(w.PngImage1->SourceDIB().hasImage());
        platform::script::answerFile(path);
        w.Command1_Click();
        const auto& dialog = platform::script::dialogs().back();
        EXPECT_EQ(dialog.request.filter, u"图片文件 [.png]|*.png|"_s);
        EXPECT_EQ(dialog.request.title, QString());
        // Fitted uniformly: 129 × 64 at (0, 12) of the control.
        EXPECT_EQ(w.PngImage1->layoutRect(), QRect(0, 12, 129, 64));
        const QImage shot = w.grab().toImage();
        const QPoint origin = w.PngImage1->mapTo(&w, QPoint(0, 0));
        // 100 × 50 in a control of 129 × 89 scales by 1.29, the smaller ratio, to 129 × 64, which
        // leaves 12 rows free above. The halves meet near x = 64, so (30, 44) is in the red half
        // and (100, 44) in the transparent one, while row 5 lies above the picture.
        EXPECT_EQ(shot.pixelColor(origin + QPoint(30, 44)), QColor(255, 0, 0));
        EXPECT_EQ(shot.pixelColor(origin + QPoint(100, 44)), QColor(192, 192, 192)); // transparent half
        EXPECT_EQ(shot.pixelColor(origin + QPoint(30, 5)), QColor(192, 192, 192));   // above the picture
        // A file that cannot be read leaves the preview as it was.
        platform::script::answerFile(folder->path() + u"/missing.png"_s);
        w.Command1_Click();
        EXPECT_TRUE(w.PngImage1->SourceDIB().hasImage());
        // Chosen again before storing, so that the path stored is that of the readable picture and
        // not the missing one.
        platform::script::answerFile(path);
        w.Command1_Click();
        w.Command2_Click();
    });
    EXPECT_EQ(platform::loadedForm<sheet::Form5>(), nullptr);
    EXPECT_EQ(shownTexts(), QStringList{u"设置成功！"_s});
    EXPECT_TRUE(folder->recordBytes().contains(*platform::encodeGbk(u"程序载入图片="_s + path) + "\r\n"));
}

// A good picture is loaded first, so that a preview left alone can be told from one that was
// emptied or never filled. Contrast ABrokenPictureEmptiesThePreviewAndIsNotStored, where the file
// opens but does not decode.
TEST_F(Form5Test, AFifoADeviceOrAFolderIsUnreadableAtOnce) {
    const QString good = halfTransparent();
    support::forEachNoRegularFile(folder->path(), [&](const QString& path) {
        platform::script::clearShown();
        withChooser([&](sheet::Form5& w) {
            platform::script::answerFile(good);
            w.Command1_Click();
            platform::script::answerFile(path);
            w.Command1_Click();
            EXPECT_EQ(w.Text1->text(), path);
            // It cannot be opened: the preview stays as it was, and it is not stored.
            EXPECT_TRUE(w.PngImage1->SourceDIB().hasImage());
            w.Command2_Click();
            EXPECT_TRUE(w.isVisible());
        });
        EXPECT_EQ(shownTexts(), QStringList{u"图片无法读取，请重新选择！"_s});
        EXPECT_FALSE(folder->recordBytes().contains(*platform::encodeGbk(u"程序载入图片"_s)));
    });
}

// Nothing handles a drop on the preview: a file dragged there is refused, never taken as a move
// that would tell a file manager to delete it.
TEST_F(Form5Test, AFileDroppedOnThePreviewIsRefused) {
    const QString path = halfTransparent();
    withChooser([&](sheet::Form5& w) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        const QPoint at(40, 40);
        const Qt::DropActions offer = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, offer, &mime, Qt::LeftButton, Qt::ShiftModifier); // proposes a move
        QCoreApplication::sendEvent(w.PngImage1, &enter);
        // Makes sure that Shift really has Qt propose a move; without that, the refusals below
        // would say nothing about moves.
        ASSERT_EQ(enter.proposedAction(), Qt::MoveAction);
        QDragMoveEvent move(at + QPoint(3, 0), offer, &mime, Qt::LeftButton, Qt::ShiftModifier);
        QCoreApplication::sendEvent(w.PngImage1, &move);
        EXPECT_FALSE(move.isAccepted());
        QDropEvent dropped(QPointF(at + QPoint(3, 0)), offer, &mime, Qt::LeftButton, Qt::ShiftModifier);
        QCoreApplication::sendEvent(w.PngImage1, &dropped);
        EXPECT_FALSE(dropped.isAccepted());
        EXPECT_EQ(dropped.dropAction(), Qt::IgnoreAction);
        // Neither the preview nor the path box may take anything from the drop, and the record
        // file is checked once the window is gone.
        EXPECT_FALSE(w.PngImage1->SourceDIB().hasImage());
        EXPECT_EQ(w.Text1->text(), u"请选择图片！"_s);
        w.Command3_Click();
    });
    EXPECT_FALSE(folder->recordBytes().contains(*platform::encodeGbk(u"程序载入图片"_s)));
}

TEST_F(Form5Test, ABrokenPictureEmptiesThePreviewAndIsNotStored) {
    const QString good = halfTransparent();
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString broken = folder->path() + u"/cut.png"_s;
    QFile cut(broken);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Half of a valid PNG: the start is genuine, but the data breaks off.
    cut.write(bytes.left(bytes.size() / 2));
    // Closing flushes the buffered bytes; otherwise the chooser could find a shorter or empty
    // file.
    cut.close();
    withChooser([&](sheet::Form5& w) {
        platform::script::answerFile(good);
        w.Command1_Click();
        // Lies in the opaque half of the fitted picture, so it is red while the picture shows and
        // the grey background once the preview is emptied. Reading it from the screen also proves
        // that the control repainted itself.
        const QPoint red = w.PngImage1->mapTo(&w, QPoint(30, 44));
        EXPECT_EQ(onScreen(&w).pixelColor(red), QColor(255, 0, 0));
        platform::script::answerFile(broken);
        w.Command1_Click();
        EXPECT_FALSE(w.PngImage1->SourceDIB().hasImage());
        EXPECT_EQ(onScreen(&w).pixelColor(red), QColor(192, 192, 192));
        w.Command2_Click();
        EXPECT_TRUE(w.isVisible());
    });
    EXPECT_EQ(shownTexts(), QStringList{u"图片无法读取，请重新选择！"_s});
    EXPECT_FALSE(folder->recordBytes().contains(*platform::encodeGbk(u"程序载入图片"_s)));
}

// Four visits to the chooser in one program run. The boxes are cleared between them, so each
// expectation sees only its own visit.
TEST_F(Form5Test, RefusalsRestoreAndCancel) {
    withChooser([&](sheet::Form5& w) { w.Command2_Click(); });
    EXPECT_EQ(shownTexts(), QStringList{u"请选择要做为背景的图片"_s});
    platform::script::clearShown();
    withChooser([&](sheet::Form5& w) {
        platform::script::answerFile(folder->path() + u"/사진.png"_s);
        w.Command1_Click();
        EXPECT_EQ(w.Text1->text(), u"请选择图片！"_s);
    });
    EXPECT_EQ(shownTexts(), QStringList{u"图片路径过长或含有无法保存的字符，请更换位置！"_s});
    platform::script::clearShown();
    // No picture was ever stored here, yet restoring still succeeds and writes the key with an
    // empty value.
    withChooser([&](sheet::Form5& w) { w.Command4_Click(); });
    EXPECT_EQ(shownTexts(), QStringList{u"已恢复默认载入图片！"_s});
    EXPECT_TRUE(folder->recordBytes().contains(*platform::encodeGbk(u"程序载入图片=\r\n"_s)));
}

} // namespace
