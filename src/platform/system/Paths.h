#pragma once
// Where the program's files live on Linux.
#include <QString>

namespace platform {

// The program folder: the folder of the executable, without a final separator.
// Tests point it elsewhere with setProgramFolder.
QString programFolder();
void setProgramFolder(const QString& folder);

// Stand-in for the system drive: $SystemDrive when set (tests point it at a temporary folder),
// otherwise a private per-user folder (mode 0700) under the user's data folder. Never "/".
// Returned without a final separator; callers append "/MShuJu.qbm" and the like.
QString systemDrive();

} // namespace platform
