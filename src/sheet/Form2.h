#pragma once
// The background chooser (更换皮肤): a JPEG, GIF or BMP file, previewed stretched in Image1, set
// as the main window's picture at once and stored in [数据] 皮肤背景; "恢复默认" stores "" so the
// default background returns at the next start.
#include "sheet/PictureChooser.h"

namespace platform {
class Image;
}

namespace sheet {

class Form2 : public PictureChooser {
    Q_OBJECT
  public:
    Form2();

    platform::Image* Image1 = nullptr;

  protected:
    void preview(const QString& path) override;
    // A file that cannot be read as a picture: "图片无法读取，请重新选择！"; otherwise it becomes
    // the main window's picture.
    bool accept(const QString& path) override;
};

} // namespace sheet
