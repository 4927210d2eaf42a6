#include "WriteBatch.h"

#include "CodedError.h"
#include "Globals.h"
#include "platform/ini/IniFile.h"

namespace records {

WriteBatch::WriteBatch() : uncaught_(std::uncaught_exceptions()) {
    platform::IniFile::beginBatch();
}

WriteBatch::~WriteBatch() noexcept(false) {
    const bool ok = platform::IniFile::endBatch();
    if (ok)
        return;
    IniWriteResult = 0;
    if (std::uncaught_exceptions() > uncaught_)
        return; // already leaving by an exception (the program's end among them)
    showWriteError(QString(), platform::IniFile::lastWriteFailure());
}

} // namespace records
