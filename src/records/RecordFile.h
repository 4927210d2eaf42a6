#pragma once
// Reading and writing the record file and the two other INI files of the program.
//
// Each file has its own fixed path. Record reads and writes always reach Data.qbx in the program
// folder, also while a password window is open.
//
// Text that CP936 cannot hold (Hangul, emoji) cannot be stored: a write of it fails like any other
// failed write (error D1, the program ends). Windows that store outside text (a picture path from a
// file dialog, a name typed by the user) check it first with platform::canEncodeGbk and say so.
#include <QString>

namespace records {

// The record file: the program folder + "/Data.qbx".
QString recordFilePath();
// The start-up password file: the system drive + "/MShuJu.qbm".
QString passwordFilePath();
// The remembered-login file: the system drive + "/String.qb".
QString rememberedLoginFilePath();

// Removes the temporary files that writes of these three files left when the program was killed
// mid-write (platform::AtomicFile::removeLeftovers: only the INI layer's own, older than a minute).
// Run at start, before the first write.
void removeLeftoverTemporaryFiles();

// The value of AppName/KeyName in the INI file FileName exactly as stored, "" when the file, the
// section or the key is absent; at most 254 bytes of its CP936 form, cut at a whole character.
// Never fails, shows nothing.
QString GetFromINI(const QString& AppName, const QString& KeyName, const QString& FileName);

// The record file read: GetFromINI(AppName, KeyName, recordFilePath()).
QString GetFromINI(const QString& AppName, const QString& KeyName);

// The write step: IniWriteValue = value; the key is written into fileName (the record file unless
// given); IniWriteResult = 1 on success, 0 on failure; on failure error D1 is shown and the program
// ends (platform::endProgram), so nothing after a failed write runs. Files other than the record
// file hold secrets: they are kept at mode 0600.
void WriteToINI(const QString& section, const QString& key, const QString& value);
void WriteToINI(const QString& section, const QString& key, const QString& value, const QString& fileName);

// The write without the check: sets IniWriteValue and IniWriteResult like WriteToINI and returns
// the result (1 success), showing nothing. For callers that report a failure in their own words.
qint32 WriteToINIUnchecked(const QString& section, const QString& key, const QString& value,
                           const QString& fileName);

} // namespace records
