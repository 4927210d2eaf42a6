#pragma once
// The splash-picture chooser (更换程序载入图片): a PNG file, previewed with its transparency in the
// picture control PngImage1 (fitted uniformly, high-quality interpolation) and stored in
// [数据] 程序载入图片 for the next start; "恢复默认" stores "" so the default splash returns.
#include "sheet/PictureChooser.h"

namespace picturecontrol {
class PngImage;
}

namespace sheet {

class Form5 : public PictureChooser {
    Q_OBJECT
  public:
    Form5();

    picturecontrol::PngImage* PngImage1 = nullptr;

  protected:
    // The picture control loads the path; a file it cannot open leaves the preview as it was, a
    // file it cannot read as a picture empties it.
    void preview(const QString& path) override;
    // Refuses a file whose preview failed: "图片无法读取，请重新选择！", and the window stays.
    bool accept(const QString& path) override;

  private:
    bool previewed_ = false;
};

} // namespace sheet
