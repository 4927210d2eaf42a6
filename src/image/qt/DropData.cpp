/*
 * Reads file names and pictures out of Qt mime data. The drop and clipboard file lists both go
 * through localFileNames, so the same filter applies to both, and the clipboard picture is
 * converted through pictureFromQImage. The two clipboard functions return nothing unless a
 * QGuiApplication exists.
 */
#include "image/qt/DropData.h"

#include "image/qt/SystemPictureLoader.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QUrl>

namespace image::qt {

std::optional<std::vector<std::string>> localFileNames(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return std::nullopt;
    std::vector<std::string> names;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        // The file system's own bytes: a name that is not valid UTF-8 stays as it is.
        const QByteArray name = QFile::encodeName(url.toLocalFile());
        if (!name.isEmpty())
            names.emplace_back(name.constData(), static_cast<std::size_t>(name.size()));
    }
    // A list that held only web links, or only names that encoded to nothing, counts as no file
    // list, so a caller that gets a list can rely on at least one name.
    if (names.empty())
        return std::nullopt;
    return names;
}

DropDataObject dropDataObject(const QMimeData* data) {
    DropDataObject object;
    object.fileDrop = localFileNames(data);
    return object;
}

std::optional<std::vector<std::string>> clipboardFiles() {
    // The clipboard belongs to the GUI application; under a plain QCoreApplication, or with none,
    // the cast gives null.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    return localFileNames(QGuiApplication::clipboard()->mimeData());
}

std::optional<Picture> clipboardImage() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return std::nullopt;
    return pictureFromQImage(qvariant_cast<QImage>(data->imageData()), PictureType::Bitmap);
}

} // namespace image::qt
