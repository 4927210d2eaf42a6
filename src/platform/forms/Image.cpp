/*
 * Holds a picture and the path it came from; each change of picture or stretch ends in
 * showPicture, which brings the label up to date.
 */
#include "platform/forms/Image.h"

#include "platform/system/BoundedFile.h"

namespace platform {

Image::Image(QWidget* parent, const QString& name) : ClickableLabel(parent) {
    setObjectName(name);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

bool Image::loadPicture(const QString& path) {
    if (replacePicture(path))
        return true;
    // replacePicture has left the old picture in place, so a failed load drops it here together
    // with its path.
    path_.clear();
    picture_ = QPixmap();
    showPicture();
    return false;
}

bool Image::replacePicture(const QString& path) {
    const QImage img = BoundedFile::readPicture(path);
    if (img.isNull())
        return false;
    path_ = path;
    picture_ = QPixmap::fromImage(img);
    showPicture();
    return true;
}

void Image::setPicture(const QPixmap& picture) {
    picture_ = picture;
    path_.clear();
    showPicture();
}

void Image::setStretch(bool on) {
    stretch_ = on;
    showPicture();
}

void Image::showPicture() {
    setScaledContents(stretch_);
    setPixmap(picture_);
    // With no picture the control keeps its size; a 200 by 100 pixmap of pixel ratio 2 makes it
    // 100 by 50.
    if (!stretch_ && !picture_.isNull())
        resize(picture_.deviceIndependentSize().toSize());
}

} // namespace platform
