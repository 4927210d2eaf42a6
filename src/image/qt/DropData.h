#pragma once
// File names of drops and of the clipboard from Qt's mime data: local-file URLs only (other URLs
// are left out), each name exactly as the file system has it (UTF-8).
#include "image/system/ImageServices.h"

#include <QMimeData>

#include <optional>
#include <string>
#include <vector>

namespace image::qt {

// The file list the data carry: nothing when they carry no URL list, or only non-file URLs.
std::optional<std::vector<std::string>> localFileNames(const QMimeData* data);

// The drop data object of a drop's mime data, its handlers' list still empty.
DropDataObject dropDataObject(const QMimeData* data);

// The clipboard's file list and picture (the services installed by install()).
std::optional<std::vector<std::string>> clipboardFiles();
std::optional<Picture> clipboardImage();

} // namespace image::qt
