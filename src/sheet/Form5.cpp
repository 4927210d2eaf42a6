#include "Form5.h"

#include "picturecontrol/PngImage.h"
#include "picturecontrol/PropertyBag.h"
#include "platform/forms/Line.h"
#include "platform/forms/Twips.h"

using namespace Qt::StringLiterals;

namespace sheet {

namespace {

PictureChooser::Design design() {
    PictureChooser::Design d;
    d.name = u"Form5"_s;
    d.widthTwips = 6615;
    d.key = u"程序载入图片"_s;
    d.filter = u"图片文件 [.png]|*.png|"_s;
    d.setCaption = u"设为程序载入图片"_s;
    d.setLeft = 1320;
    d.setWidth = 1815;
    d.sizeHint = u"像素：550×430"_s;
    d.previewLabelTop = 720;
    d.restoredText = u"已恢复默认载入图片！"_s;
    return d;
}

} // namespace

Form5::Form5() : PictureChooser(design()) {
    QWidget* b = body();
    PngImage1 = new picturecontrol::PngImage(b, u"PngImage1"_s);
    platform::setTwipsGeometry(PngImage1, 4440, 1080, 1935, 1335);
    // Its stored settings: the extent, no picture, manual drop mode; everything else as a new
    // control's defaults (fitted uniformly, high-quality interpolation).
    picturecontrol::PropertyBag stored;
    stored.set(u"Image"_s, QByteArray());
    stored.set(u"OLEdrop"_s, QVariant::fromValue<short>(1));
    PngImage1->ReadProperties(stored);

    const int left = 4440, top = 1080, right = 6360, bottom = 2400;
    new platform::Line(b, u"Line1"_s, left, top, right, top);
    new platform::Line(b, u"Line2"_s, right, top, right, bottom);
    new platform::Line(b, u"Line3"_s, left, bottom, right, bottom);
    new platform::Line(b, u"Line4"_s, left, top, left, bottom);
}

void Form5::preview(const QString& path) {
    previewed_ = PngImage1->LoadImage_FromFile(path);
}

bool Form5::accept(const QString&) {
    // Only a file the preview could show is stored: the splash would not show a broken one either.
    if (!previewed_)
        sayUnreadable();
    return previewed_;
}

} // namespace sheet
