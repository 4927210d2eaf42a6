#include "BackgroundPicture.h"

#include "image/core/c32bppDIB.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/ini/AtomicFile.h"
#include "platform/system/BoundedFile.h"

#include <QFileInfo>

#include <cstring>

using namespace Qt::StringLiterals;

namespace sheet {

namespace {

void notice(const QString& text) {
    platform::msgBox(text, platform::MsgButtons::Ok, u"提示"_s);
}

} // namespace

QImage BackgroundPicture::read(const QString& path) {
    // The path comes from the record file, which a restore may bring from elsewhere: a FIFO or a
    // device named there must not hang the start.
    return platform::BoundedFile::readPicture(path);
}

QByteArray BackgroundPicture::bmpBytes(const QImage& picture) {
    if (picture.isNull())
        return {};
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image::c32bppDIB dib;
    if (!dib.InitializeDIB(argb.width(), argb.height()))
        return {};
    // QImage rows run top-down, the image's bottom-up; both hold B, G, R, A premultiplied.
    bool transparent = false;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        std::memcpy(dib.Handle()->row(y), row, std::size_t(argb.width()) * 4);
        for (int x = 0; x < argb.width() && !transparent; ++x)
            transparent = qAlpha(row[x]) != 255;
    }
    dib.SetAlpha(transparent);
    std::vector<std::uint8_t> bytes;
    if (!dib.SaveToStream(bytes))
        return {};
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

QString BackgroundPicture::ChangeExtension(const QString& path, const QString& extension) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype nameStart = slash + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot > nameStart)
        return path.left(dot) + extension;
    return path + extension;
}

QString BackgroundPicture::ShowSaveFileDialog(QWidget*, const QString& kind) {
    platform::FileDialogRequest request;
    request.title = u"保存图片"_s;
    if (kind.compare(u"bmp"_s, Qt::CaseInsensitive) == 0) {
        request.filter = u"BMP图片(bmp)|*.bmp|所有文件|*.*|"_s;
        request.defaultSuffix = u"bmp"_s;
    } else {
        request.filter = u"JPG图片(jpg;jpeg)|*.jpg;*.jpeg|所有文件|*.*|"_s;
        request.defaultSuffix = u"jpg"_s;
    }
    request.confirmOverwrite = true;
    return platform::saveFileDialog(request);
}

void BackgroundPicture::CunBeiJing_Click(platform::Form& main) {
    const QPixmap picture = main.picture();
    if (picture.isNull()) {
        notice(u"当前没有背景图片可保存！"_s);
        return;
    }
    const QString chosen = ShowSaveFileDialog(&main, u"BMP"_s);
    if (chosen.isEmpty())
        return;
    const QString path = ChangeExtension(chosen, u".bmp"_s);
    // The dialog asked about the name it returned; a name changed here was never asked about.
    if (path != chosen && QFileInfo::exists(path) &&
        platform::msgBox(u"文件已存在，是否覆盖？"_s, platform::MsgButtons::YesNo, u"提示"_s) !=
            platform::MsgResult::Yes)
        return;
    const QByteArray bytes = bmpBytes(picture.toImage());
    if (bytes.isEmpty() || !platform::AtomicFile::replace(path, bytes))
        notice(u"保存失败！"_s);
}

} // namespace sheet
