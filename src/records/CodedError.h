#pragma once
// The box of the program's coded errors.
#include <QString>

namespace records {

enum class ErrorCode {
    D1, // an INI write failed: fatal
    G1, // the picture layer failed to start for the splash: fatal
    T1, // showing the splash picture failed: not fatal
    T2, // the background picture is unreadable: not fatal
};

// The box text: "程序发生错误！错误代码<code>！", CR LF, then the fatal or non-fatal line.
QString codedErrorText(ErrorCode code);

// Shows the box (D1, T1, T2: title "提示", no icon; G1: title "岚舟记工表", critical icon). After a
// fatal error's box the program ends (platform::endProgram) and this does not return.
void showCodedError(ErrorCode code);

// Error D1 for a write of file that failed for reason: the log says which file and why (the
// system's own reason where it gave one) before the box, then the program ends. An empty file: the
// reason names it.
void showWriteError(const QString& file, const QString& reason);

} // namespace records
