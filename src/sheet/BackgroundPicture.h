#pragma once
// The main window's background picture: reading a picture file for it, and saving it as a BMP file
// (另存为背景图片) with the image component's own BMP writer.
#include <QImage>
#include <QString>

class QWidget;

namespace platform {
class Form;
}

namespace sheet {

class BackgroundPicture {
  public:
    // The picture of a file as the main window shows it (no rotation from metadata); null when the
    // file cannot be read as a picture. Read with the splash picture's guards (a regular file only,
    // a non-blocking open, the size and memory caps of platform::BoundedFile::readPicture).
    static QImage read(const QString& path);

    // The BMP file bytes of a picture: 24 bits for an opaque one, 32 with its alpha otherwise.
    // Empty for a null picture.
    static QByteArray bmpBytes(const QImage& picture);

    // The text before the last "." of the path's last component followed by the extension (which
    // carries its own dot); the path followed by the extension when that component holds no dot
    // but at its start (a dot in a folder name, or a hidden file's leading dot, is no extension).
    static QString ChangeExtension(const QString& path, const QString& extension);

    // The save dialog of a picture kind ("bmp" in any case: BMP pictures, else JPEG ones), titled
    // "保存图片", asking before it replaces a file; the chosen path or "" when cancelled.
    static QString ShowSaveFileDialog(QWidget* owner, const QString& kind);

    // 另存为背景图片: with no picture on the main window "当前没有背景图片可保存！"; otherwise the
    // save dialog, the name given the extension ".bmp" (a different name that exists is replaced
    // only after "文件已存在，是否覆盖？" is answered Yes), the picture written as a BMP file in one
    // step. A failed write says "保存失败！"; a cancel ends it silently.
    static void CunBeiJing_Click(platform::Form& main);
};

} // namespace sheet
