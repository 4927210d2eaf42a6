/*
 * Supplies the background-specific parts of PictureChooser: the texts and measures in design(), a
 * stretched preview, and the step that hands an accepted picture to the main window.
 */
#include "Form2.h"

#include "platform/forms/Image.h"
#include "platform/forms/Twips.h"
#include "sheet/BackgroundPicture.h"
#include "sheet/Form1.h"

#include <QPixmap>

using namespace Qt::StringLiterals;

namespace sheet {

namespace {

PictureChooser::Design design() {
    PictureChooser::Design d;
    d.name = u"Form2"_s;
    d.widthTwips = 6375;
    d.key = u"皮肤背景"_s;
    d.filter = u"图片文件 [.jpg][.gif][.bmp]|*.jpg;*.gif;*.bmp|"_s;
    d.dialogTitle = u"打开图片"_s;
    d.setCaption = u"设为背景"_s;
    d.setLeft = 2160;
    d.setWidth = 975;
    d.sizeHint = u"像素：(463-480)×(669-680)"_s;
    d.previewLabelTop = 240;
    d.restoredText = u"已恢复默认背景！"_s;
    return d;
}

} // namespace

Form2::Form2() : PictureChooser(design()) {
    Image1 = new platform::Image(body(), u"Image1"_s);
    Image1->setStretch(true);
    Image1->setFrameShape(QFrame::Box);
    platform::setTwipsGeometry(Image1, 4440, 480, 1695, 2175);
    moveOnPress(Image1);
}

void Form2::preview(const QString& path) {
    Image1->loadPicture(path); // "" (or a file that is no picture) clears it
}

// Reads the file anew instead of relying on what the preview showed, so the decision rests on
// BackgroundPicture::read alone. A null image is refused with a message.
bool Form2::accept(const QString& path) {
    const QImage picture = BackgroundPicture::read(path);
    if (picture.isNull()) {
        sayUnreadable();
        return false;
    }
    // The result doesn't depend on the main window: if it isn't loaded, the choice is still
    // accepted.
    if (auto* main = platform::loadedForm<Form1>())
        main->setPicture(QPixmap::fromImage(picture));
    return true;
}

} // namespace sheet
