#pragma once
// The main window's JPEG save of a picture box: the box's pixels through the JPEG encoder into a
// file. No command of the window invokes it.
#include <QString>

#include <cstdint>

namespace image {
class DrawContext;
}

namespace sheet {

// Saves the width × height pixels at the top-left of `box` (the picture box's drawing context) as a
// baseline JPEG file: quality `quality` (a value outside 1 to 100 keeps the encoder's 75), no
// chrominance subsampling. Nothing happens for an empty file name or a box without a context.
// An existing file is replaced only with `overwrite`, and then in one step: it stays as it was when
// the save fails. True exactly when the file was written; otherwise, when `error` is given, it
// receives the reason ("文件已存在" for an existing file kept, or the encoder's or the file
// system's description).
bool SaveAsJpeg(const QString& fileName, const image::DrawContext* box, int width, int height, bool overwrite,
                std::uint8_t quality, QString* error = nullptr);

} // namespace sheet
