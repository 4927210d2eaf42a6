/*
 * Hands the Qt implementations of the platform services to the image component and reads resources
 * through Qt's resource file system. install only registers functions and objects, apart from
 * passing the pixel-memory limit in force to Qt's reader.
 */
#include "image/qt/Install.h"

#include "image/pixels/PixelMemoryLimit.h"
#include "image/qt/DropData.h"
#include "image/qt/GdiplusQt.h"
#include "image/qt/QtImages.h"
#include "image/qt/SystemPictureLoader.h"
#include "image/system/GdiplusPlatform.h"
#include "image/system/ImageServices.h"
#include "image/system/Picture.h"

#include <QFile>

namespace image::qt {

std::optional<std::vector<std::uint8_t>> resourceBytes(const std::string& module, const std::string& type,
                                                       const std::string& name) {
    // Names are path segments of the resource tree: nothing that climbs or leaves it.
    for (const std::string* part : {&module, &type, &name})
        if (part->find('/') != std::string::npos || *part == "." || *part == "..")
            return std::nullopt;
    if (type.empty() || name.empty())
        return std::nullopt;
    // The ":/" prefix selects the compiled-in resources. Type "PNG" and name "LOGO" give
    // ":/PNG/LOGO", and module "app" makes it ":/app/PNG/LOGO"; an empty module is allowed, an
    // empty type or name is not.
    QString path = QStringLiteral(":/");
    if (!module.empty())
        path += QString::fromStdString(module) + u'/';
    path += QString::fromStdString(type) + u'/' + QString::fromStdString(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void install() {
    setGdiplusPlatform(makeGdiplus());
    setPictureLoader(&systemPictureFromBytes);
    setClipboardPictureSource(&clipboardImage);
    setClipboardFileSource(&clipboardFiles);
    setResourceReader(&resourceBytes);
    applyReaderAllocationLimit();
}

void setPixelMemoryLimitEverywhere(std::uint64_t bytes) {
    setPixelMemoryLimit(bytes);
    // Comes second because it reads back the limit just set.
    applyReaderAllocationLimit();
}

} // namespace image::qt
