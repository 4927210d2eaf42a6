#pragma once
// What the loading operations of c32bppDIB ask of the window edge: the clipboard's picture and
// file names, the program's resources, and a message box for a reader's error. The program
// installs them at start-up (src/image/qt, src/startup); without them the clipboard is empty,
// there are no resources and no message is shown.
#include "image/system/Picture.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace image {

// The clipboard's picture (bitmap), nothing when it holds none.
using ClipboardPictureSource = std::function<std::optional<Picture>()>;
void setClipboardPictureSource(ClipboardPictureSource source);
std::optional<Picture> clipboardPicture();

// The file names the clipboard holds as a file list, nothing when it holds none.
using ClipboardFileSource = std::function<std::optional<std::vector<std::string>>()>;
void setClipboardFileSource(ClipboardFileSource source);
std::optional<std::vector<std::string>> clipboardFileNames();

// The bytes of resource `name` of `type` in `module` ("" = the program itself), nothing when
// there is no such resource.
using ResourceReader = std::function<std::optional<std::vector<std::uint8_t>>(
    const std::string& module, const std::string& type, const std::string& name)>;
void setResourceReader(ResourceReader reader);
std::optional<std::vector<std::uint8_t>> readResource(const std::string& module, const std::string& type,
                                                      const std::string& name);

// Shows a reader's error as a plain-text message box with an OK button.
using LoaderMessage = std::function<void(const std::string& text)>;
void setLoaderMessage(LoaderMessage show);
void showLoaderMessage(const std::string& text);

// The data of a drop as a drop event hands it over: the file list the drop carries (nothing when it
// carries none, as with text only) and the file names the event's handlers read.
struct DropDataObject {
    std::optional<std::vector<std::string>> fileDrop;
    std::vector<std::string> Files;
};

} // namespace image
