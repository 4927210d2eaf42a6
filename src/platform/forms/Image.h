#pragma once
// An image control: shows a picture at its own size (the control takes the picture's size) or, with
// stretch, scaled to the control. Hidden or disabled, it cannot be clicked.
#include "platform/forms/ClickableLabel.h"

#include <QPixmap>

namespace platform {

class Image : public ClickableLabel {
    Q_OBJECT
  public:
    Image(QWidget* parent, const QString& name);

    // Loads a picture file (BMP, JPEG, GIF, PNG, ICO, ...) through the bounded reader
    // (platform::BoundedFile::readPicture: a FIFO, a device or a folder fails at once). On failure the
    // control keeps no picture and false is returned.
    bool loadPicture(const QString& path);
    // As loadPicture, but a file that gives no picture leaves the picture shown as it was.
    bool replacePicture(const QString& path);
    void setPicture(const QPixmap& picture);
    QPixmap picture() const { return picture_; }
    // The file the picture was last loaded from ("" for none or a picture set directly).
    QString picturePath() const { return path_; }
    void setStretch(bool on);

  private:
    void showPicture();
    QPixmap picture_;
    QString path_;
    bool stretch_ = false;
};

} // namespace platform
