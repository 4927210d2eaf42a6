/*
 * Samples the top-left pixels of a drawing context into the JPEG encoder and has it write the
 * file, turning the encoder's return codes and exceptions into one bool and an optional reason.
 */
#include "sheet/SaveAsJpeg.h"

#include "image/codecs/jpeg/ClsJPEG.h"
#include "image/codecs/jpeg/ClsJPEGError.h"

#include <QFile>

#include <filesystem>

using namespace Qt::StringLiterals;

namespace sheet {

bool SaveAsJpeg(const QString& fileName, const image::DrawContext* box, int width, int height, bool overwrite,
                std::uint8_t quality, QString* error) {
    if (fileName.isEmpty() || box == nullptr)
        return false;
    // Lets a failing branch store its reason and return false in one statement; a null `error` is
    // allowed.
    const auto fail = [error](const QString& why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    // The encoder reports failure in two ways, by non-zero results and by throwing ClsJPEGError;
    // both end as false here.
    try {
        image::ClsJPEG jpeg;
        jpeg.SetQuality(quality);
        jpeg.SetSamplingFrequencies(1, 1, 1, 1, 1, 1);
        if (jpeg.SampleHDC(*box, width, height, 0, 0) != 0)
            return fail(u"无法读取图片像素"_s);
        // The encoder replaces an existing file itself, atomically; deleting it first would lose it
        // whenever the save then fails.
        const QByteArray path = QFile::encodeName(fileName);
        const int result = jpeg.SaveFile(std::filesystem::path(path.toStdString()), overwrite);
        if (result == 2)
            return fail(u"文件已存在"_s);
        return result == 0;
    } catch (const image::ClsJPEGError& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

} // namespace sheet
