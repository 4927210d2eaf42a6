#pragma once
// Where the program's files live on Linux.
#include <QString>
#include <QStringList>

namespace platform {

// The program folder: the folder of the executable, without a final separator.
// Tests point it elsewhere with setProgramFolder.
QString programFolder();
void setProgramFolder(const QString& folder);

// Stand-in for the system drive: $SystemDrive when set (tests point it at a temporary folder),
// otherwise the program's private per-user folder, privateFolder(). Never "/".
// Returned without a final separator; callers append "/MShuJu.qbm" and the like.
QString systemDrive();

// The private per-user folder: "jigongbiao" in $XDG_STATE_HOME (an absolute path), else in
// ~/.local/state; made with mode 0700 when used. Earlier versions kept its files in the user's data
// folder (formerPrivateFolder(), the default program folder); the first use in a process moves
// them here (movePrivateFiles). While none of them could be moved, the former folder stays in use.
QString privateFolder();
QString formerPrivateFolder();

// Moves the named files from the folder from into the folder to (made with mode 0700), in order:
// a rename, or on another file system a copy (mode 0600) and the removal of the original. A file
// that to already holds as new or newer stays there and the old one stays too; an older one is
// replaced. A move that fails leaves the file where it was, is logged, and stops the rest. False when
// the first file could not be moved (or to cannot be made): from is then still the folder to use.
bool movePrivateFiles(const QString& from, const QString& to, const QStringList& names);

} // namespace platform
