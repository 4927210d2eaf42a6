/*
 * Drives the ppgSourceImage property page as a user would, by browsing, pasting, choosing an icon
 * entry, clearing and applying, and checks its preview, its texts and the target control. A
 * picture goes first into the page's preview control and reaches the target only through
 * ApplyChanges, while changed() tells whether something waits to be applied. File dialogs are
 * answered by script, so the answer has to be set before the button handler runs. The fixture's
 * temporary folder holds the files the tests write.
 */
#include "PictureFixtures.h"
#include "support/NoRegularFiles.h"

#include "image/codecs/IconBuilder.h"
#include "picturecontrol/ppgSourceImage.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Label.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

using namespace Qt::StringLiterals;
using picturecontrol::PngImage;
using picturecontrol::ppgSourceImage;

namespace {

// The page is declared after the host and is therefore destroyed first, while the control it may
// still point at exists.
class PropertyPage : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        target = host.control(0, 0, 50, 40, u"target"_s);
        target->setAutoSize(false);
        // The record of shown dialogs is not part of the fixture, so it is emptied here to keep
        // dialogs of earlier tests out of the checks.
        platform::script::clearShown();
    }
    // Opening for writing truncates, so a test may reuse a name. EXPECT_TRUE is used because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    QString write(const QString& name, const std::vector<std::uint8_t>& bytes) {
        const QString path = dir.path() + u'/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        return path;
    }
    // Each entry gets its own seed, so entries differ in content as well as in size and depth.
    QString icon(const std::vector<std::array<int, 3>>& entries) {
        std::vector<image::test::IconEntry> e;
        std::uint32_t seed = 1;
        for (const auto& [w, h, depth] : entries)
            e.push_back(image::test::bitmapEntry(image::test::randomBitmap(w, h, depth, seed++)));
        return write(u"i.ico"_s, image::test::buildIcon(e));
    }
    QStringList items() const {
        QStringList out;
        for (int i = 0; i < page.cboIcon->count(); ++i)
            out << page.cboIcon->itemText(i);
        return out;
    }
    // An empty path stands for a cancelled dialog.
    void browse(const QString& path) {
        platform::script::answerFile(path);
        page.cmdBrowse_Click();
    }

    QTemporaryDir dir;
    pctest::Host host;
    PngImage* target = nullptr;
    ppgSourceImage page;
};

TEST_F(PropertyPage, AnIconFileListsItsEntriesInOrderAndAppliesTheChosenOne) {
    page.SelectionChanged(target);
    browse(icon({{32, 32, 32}, {16, 16, 4}, {48, 48, 32}}));
    // The file holds 32, 16 and 48 in that order, but the list is sorted by size. Index 2, the 48
    // × 48 entry, is selected at first.
    EXPECT_EQ(items(), (QStringList{u"016x016 {4 bit, 16 colors}"_s, u"032x032 {32 bit, True Color Alpha}"_s,
                                    u"048x048 {32 bit, True Color Alpha}"_s}));
    EXPECT_EQ(page.cboIcon->currentIndex(), 2);
    EXPECT_TRUE(page.cboIcon->isEnabled());
    EXPECT_FALSE(page.cboIcon->isHidden());
    EXPECT_TRUE(page.lblFormat->isHidden());
    EXPECT_EQ(page.ucAlphaImage1->SourceDIB().Width(), 48);
    EXPECT_EQ(page.ucAlphaImage1->size(), QSize(48, 48));
    EXPECT_TRUE(page.changed());

    // The handler is called directly after the index is set, since it is what loads the chosen
    // entry into the preview. The target stays as it was until ApplyChanges.
    page.cboIcon->setCurrentIndex(0);
    page.cboIcon_Click();
    EXPECT_EQ(page.ucAlphaImage1->SourceDIB().Width(), 16);
    page.ApplyChanges();
    EXPECT_FALSE(page.changed());
    EXPECT_EQ(target->SourceDIB().Width(), 16);
    EXPECT_EQ(target->size(), QSize(16, 16)); // resized to the picture, its settings kept
    EXPECT_FALSE(target->AutoSize());
    EXPECT_EQ(target->ScaleMethod(), 0);
    std::vector<std::uint8_t> applied, previewed;
    ASSERT_TRUE(target->GetOriginalBytes(applied));
    ASSERT_TRUE(page.ucAlphaImage1->GetOriginalBytes(previewed));
    // Applying passes on the same file bytes the preview holds, not a new encoding of its pixels.
    EXPECT_EQ(applied, previewed);

    // One entry: selected, the list disabled.
    browse(icon({{24, 24, 8}}));
    EXPECT_EQ(items(), QStringList{u"024x024 {8 bit, 256 colors}"_s});
    EXPECT_EQ(page.cboIcon->currentIndex(), 0);
    EXPECT_FALSE(page.cboIcon->isEnabled());
}

TEST_F(PropertyPage, APictureFileShowsItsFormatAndAClearedPreviewClearsTheTarget) {
    page.SelectionChanged(target);
    browse(write(u"p.png"_s, pctest::pngBytes(pctest::framed(100, 50, 3))));
    EXPECT_TRUE(page.cboIcon->isHidden());
    EXPECT_FALSE(page.lblFormat->isHidden());
    EXPECT_EQ(page.lblFormat->caption(), u"100 x 50 - PNG file"_s);
    EXPECT_EQ(page.ucAlphaImage1->size(), QSize(100, 50)); // not enlarged, centred in the frame
    page.ApplyChanges();
    EXPECT_EQ(target->SourceDIB().Width(), 100);

    // Clearing is a change like any other: it hides the preview and marks the page changed, but
    // the target loses its picture only once it is applied.
    page.Command1_Click();
    EXPECT_TRUE(page.changed());
    EXPECT_TRUE(page.ucAlphaImage1->isHidden());
    page.ApplyChanges();
    EXPECT_FALSE(target->SourceDIB().hasImage());

    // A cancelled dialog changes nothing.
    page.SelectionChanged(target);
    browse(QString());
    EXPECT_FALSE(page.changed());
}

TEST_F(PropertyPage, AFifoBrowsedOrDroppedIsNoPictureAtOnce) {
    page.SelectionChanged(target);
    // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would
    // hang the test. Both ways in, the dialog and loadFile, have to turn such a path down at once.
    support::forEachNoRegularFile(dir.path(), [&](const QString& path) {
        browse(path);
        EXPECT_FALSE(page.ucAlphaImage1->SourceDIB().hasImage());
        page.loadFile(path); // as a drop or a pasted file list hands it over
        EXPECT_FALSE(page.ucAlphaImage1->SourceDIB().hasImage());
    });
    page.ApplyChanges();
    EXPECT_FALSE(target->SourceDIB().hasImage());
}

TEST_F(PropertyPage, SelectingAControlPreviewsItsKeptBytesOnly) {
    // The target does show a picture here, yet the preview stays empty, because the page reads the
    // kept file bytes and not the pixels.
    target->LoadImage_FromStdPicture(pctest::opaque(10, 10)); // keeps no bytes
    page.SelectionChanged(target);
    EXPECT_FALSE(page.ucAlphaImage1->SourceDIB().hasImage());
    EXPECT_FALSE(page.changed());

    target->setKeepOriginalFormat(true);
    ASSERT_TRUE(target->LoadImage_FromArray(pctest::pngBytes(pctest::framed(30, 20, 2))));
    page.SelectionChanged(target);
    EXPECT_EQ(page.ucAlphaImage1->SourceDIB().Width(), 30);
    EXPECT_EQ(page.lblFormat->caption(), u"30 x 20 - PNG file"_s);
    EXPECT_FALSE(page.changed());
    // A null selection is allowed and leaves the page without a target.
    page.SelectionChanged(nullptr);
    EXPECT_EQ(page.target(), nullptr);
}

TEST_F(PropertyPage, TheDialogsFiltersFollowGdiplus) {
    for (bool gdiplus : {true, false}) {
        const QString f = ppgSourceImage::dialogFilter(gdiplus);
        // The filter alternates texts and patterns between bars, so part 1 is the pattern
        // belonging to the first text. The Tiff entry comes and goes with GDI+, while All Files
        // stays last either way.
        const QStringList parts = f.split(u'|');
        EXPECT_EQ(parts[1].endsWith(u";*.tiff"_s), gdiplus);
        EXPECT_EQ(f.contains(u"|Tiff|*.tiff|All Files|*.*|"_s), gdiplus);
        EXPECT_TRUE(f.endsWith(u"All Files|*.*|"_s));
    }
    // Even a cancelled dialog is recorded, so its title and filter can be read back from the last
    // entry.
    browse(QString());
    const auto& shown = platform::script::dialogs().back();
    EXPECT_EQ(shown.request.title, u"Select Image"_s);
    EXPECT_EQ(shown.request.filter, ppgSourceImage::dialogFilter(page.ucAlphaImage1->GDIplusEnabled()));
}

TEST_F(PropertyPage, TheClipboardsPictureOrItsFirstFile) {
    QClipboard* clip = QApplication::clipboard();
    clip->setImage(pctest::opaque(12, 9));
    // No control has been selected in this test: pasting fills the preview and marks the page
    // changed without a target.
    page.cmdClipBoard_Click();
    EXPECT_EQ(page.ucAlphaImage1->SourceDIB().Width(), 12);
    EXPECT_TRUE(page.changed());

    const QString first = write(u"a.png"_s, pctest::pngBytes(pctest::framed(7, 7, 1)));
    const QString second = write(u"b.png"_s, pctest::pngBytes(pctest::framed(9, 9, 1)));
    auto* files = new QMimeData;
    // The two files are 7 and 9 pixels wide, so a preview width of 7 shows that the first one was
    // taken.
    files->setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    clip->setMimeData(files);
    page.cmdClipBoard_Click();
    EXPECT_EQ(page.ucAlphaImage1->SourceDIB().Width(), 7);
    clip->clear();
}

TEST(PropertyPageTexts, IconEntryTexts) {
    // The numbers are width, height, bit depth and colour count, with sizes padded to three
    // digits. The count is printed for depths up to 8; from 16 bits on a fixed text replaces it,
    // so a count such as -1 or -16777216 never shows.
    const std::vector<std::pair<std::array<int, 4>, QString>> cases = {
        {{32, 32, 32, -1}, u"032x032 {32 bit, True Color Alpha}"_s},
        {{16, 16, 4, 16}, u"016x016 {4 bit, 16 colors}"_s},
        {{48, 48, 24, -16777216}, u"048x048 {24 bit, True Color}"_s},
        {{256, 256, 16, 16776960}, u"256x256 {16 bit, High Color}"_s},
        {{8, 8, 1, 2}, u"008x008 {1 bit, 2 colors}"_s},
    };
    for (const auto& [e, text] : cases)
        EXPECT_EQ(ppgSourceImage::iconEntryText(e[0], e[1], e[2], e[3]), text);
}

} // namespace

namespace {

// A 1 × 1 GIF whose one pixel is palette entry 0, transparent or not, with a comment that takes it
// past the 57 bytes a picture needs.
std::vector<std::uint8_t> gif(bool transparent) {
    // The transparent flag changes one byte and not the length: the result is 67 bytes either way,
    // of which the comment block makes up 24. Without that block it would be 43, below the 57
    // needed.
    std::vector<std::uint8_t> g = {'G',  'I', 'F', '8', '9', 'a', 1,    0,    1,   0,
                                   0x80, 0,   0,   0,   0,   0,   0xFF, 0xFF, 0xFF};
    g.insert(g.end(), {0x21, 0xFE, 20});
    g.insert(g.end(), 20, 'x');
    g.push_back(0);
    g.insert(g.end(), {0x21, 0xF9, 4, std::uint8_t(transparent ? 1 : 0), 0, 0, 0, 0});
    g.insert(g.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B});
    return g;
}

TEST_F(PropertyPage, GifsSayWhetherTheyAreTransparentAndTheControlsImageType) {
    for (bool transparent : {true, false}) {
        // The same name is written twice, so the second pass also shows that the page reads the
        // file anew.
        browse(write(u"g.gif"_s, gif(transparent)));
        EXPECT_EQ(page.lblFormat->caption(),
                  transparent ? u"1 x 1 - Transparent GIF"_s : u"1 x 1 - GIF file"_s);
    }
    target->setKeepOriginalFormat(true);
    ASSERT_TRUE(target->LoadImage_FromArray(gif(false)));
    EXPECT_EQ(target->ImageType(), image::FormatGif);
    // The type changes from GIF to PNG without another load, so it follows the current setting and
    // not just the bytes that were loaded. Once the picture is cleared it is 0.
    target->setKeepOriginalFormat(false);
    EXPECT_EQ(target->ImageType(), image::FormatPng); // zlib is there
    target->ClearImage();
    EXPECT_EQ(target->ImageType(), 0);
}

} // namespace
