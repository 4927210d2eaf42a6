#pragma once
// The record sheet's shared state, one of each for the whole program, used on the window thread.
#include <QString>

namespace records {

// The INI file of the record reads and writes: always the record file (recordFilePath()). The
// windows' Load set it; it never names the password or the remembered-login file, which have
// their own paths (RecordFile.h).
inline QString IniFilePath;

// The value handed to the last INI write.
inline QString IniWriteValue;

// The result of the last INI write: 1 success, anything else failure.
inline qint32 IniWriteResult = 0;

// Days worked in the shown month of the current worker.
inline double DaysWorked = 0;

// The current worker's name; its records live in the section CurrentWorker + "-记工".
inline QString CurrentWorker;

} // namespace records
