#include "SplashPicture.h"

#include "BoundedFile.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

namespace startup {
namespace {
std::function<int()>& startHook() {
    static std::function<int()> h;
    return h;
}
std::function<void(const QString&)>& paintHook() {
    static std::function<void(const QString&)> h;
    return h;
}

QImage decode(const QString& path) {
    const std::optional<QByteArray> bytes = BoundedFile::read(path, SplashPicture::kMaxFileBytes);
    if (!bytes)
        return {};
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(SplashPicture::kAllocationLimitMb);
    reader.setAutoTransform(false);
    return reader.read();
}
} // namespace

int SplashPicture::start() {
    if (startHook())
        return startHook()();
    return QImageReader::supportedImageFormats().contains("png") ? 0 : 1;
}

void SplashPicture::shutdown() {}

QImage SplashPicture::paint(const QString& path, QSize size) {
    if (paintHook())
        paintHook()(path);
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        throw Fault{};
    canvas.fill(Qt::transparent);
    const QImage picture = decode(path);
    if (!picture.isNull()) {
        QPainter p(&canvas);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(0, 0, picture);
    }
    return canvas;
}

void SplashPicture::setStartHook(std::function<int()> hook) {
    startHook() = std::move(hook);
}

void SplashPicture::setPaintHook(std::function<void(const QString&)> hook) {
    paintHook() = std::move(hook);
}

} // namespace startup
