/*
 * Checks that PNG pictures can be read and draws a picture file onto a transparent canvas, with
 * two replaceable hooks that let tests force failures.
 */
#include "SplashPicture.h"

#include "Module1.h"

#include "platform/system/BoundedFile.h"

#include <QImageReader>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace startup {
namespace {
// The hook lives for the whole process, so a test that sets it must clear it again.
std::function<int()>& startHook() {
    static std::function<int()> h;
    return h;
}
std::function<void(const QString&)>& paintHook() {
    static std::function<void(const QString&)> h;
    return h;
}

} // namespace

int SplashPicture::start() {
    if (startHook())
        return startHook()();
    return readableImageFormats({u"png"_s}).isEmpty() ? 1 : 0;
}

// start() acquires nothing that would need releasing here.
void SplashPicture::shutdown() {}

QImage SplashPicture::paint(const QString& path, QSize size) {
    if (paintHook())
        paintHook()(path);
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        throw Fault{};
    // A new QImage has uninitialised pixels; without the fill, areas the picture does not cover
    // would show garbage.
    canvas.fill(Qt::transparent);
    const QImage picture = platform::BoundedFile::readPicture(path);
    if (!picture.isNull()) {
        // The inner scope ends the painter before the canvas is returned.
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
