#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace image {

// Puts a finished JPEG file on disk without ever leaving a half-written file under its name: the
// bytes go to a temporary file in the same folder, are flushed to disk, and the temporary file is
// then renamed to the final name.
class ClsJPEGFile {
  public:
    enum Result { Written = 0, Exists = 2 };

    // Without `overwrite` the final name is taken only when no file of that name exists at the moment
    // of the rename (an atomic no-replace rename, so there is no check-then-create race); otherwise
    // Exists is returned and nothing is left behind. With `overwrite` an existing file is replaced in
    // one step, and it stays as it was when anything fails. Throws ClsJPEGError (FileError) when the
    // file cannot be created or written.
    static Result Write(const std::filesystem::path& fileName, const std::vector<std::uint8_t>& bytes,
                        bool overwrite);

    // True when anything (a file of any kind, a folder, a dangling link) has that name.
    static bool NameTaken(const std::filesystem::path& fileName);
};

} // namespace image
