#pragma once
// Where the program's files live on Linux.
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// The program folder: the folder of the executable, without a final separator.
// Tests point it elsewhere with setProgramFolder.
QString programFolder();
void setProgramFolder(const QString& folder);

// Stand-in for the system drive: $SystemDrive when set (tests point it at a temporary folder),
// otherwise where the private files are kept (see privateFolder()): the private folder by the path it
// resolved to when it was checked, for every use in a process. Never "/".
// Returned without a final separator; callers append "/MShuJu.qbm" and the like.
QString systemDrive();

// The private per-user folder: "jigongbiao" in $XDG_STATE_HOME (an absolute path), else in
// ~/.local/state; made with mode 0700 when used. Earlier versions kept its files in the user's data
// folder (formerPrivateFolder(), the program folder of an installed program), and a start without
// $XDG_STATE_HOME in ~/.local/state; the first use in a process moves them here (movePrivateFiles), the
// newer of two copies winning. Where the start-up password could not be moved, its folder stays in use:
// a start never runs without a password that exists in one of these places.
// It serves only when it is the user's own, and so is a link at its place (looked at without following
// it), and, once narrowed to 0700, it is open to nobody else. It is looked at again at each use, made
// again should it have gone. One that cannot serve, at the start or later, is never written to: the
// files stay where they are, and with none anywhere the data folder is used. A folder of the user's that
// cannot serve (its mode will not take, or another user's link leads there) still has its files read
// when they are the user's own: they move to that place (mode 0600).
QString privateFolder();
QString formerPrivateFolder();

// Moves the named files from the folder from into the folder to (checked as the private folder is; they
// go to the folder it resolves to), in order: a rename, or on another file system a copy, mode 0600
// either way, and the removal of the original. A file that to already holds as new or newer stays
// there and the old one is removed, so that it never moves in later; an older one is replaced. A file
// that another start moved in the meantime (gone from from, present in to) has moved. A move that fails
// leaves the file where it was, is logged, and stops the rest. False when the first file could not be
// moved (or to cannot serve as the private folder): from is then still the folder to use.
bool movePrivateFiles(const QString& from, const QString& to, const QStringList& names);

// Test hook: called by movePrivateFiles with its folders and a file's name after the file was looked
// at and before it is moved, the moment another start may move it first. An empty one for none.
using MoveHook = std::function<void(const QString& from, const QString& to, const QString& name)>;
void setMoveHook(MoveHook hook);

// Test hook: the next systemDrive() decides again where the private files are, as a new start does.
void forgetSystemDrives();

} // namespace platform
