#pragma once
// The form of the program's log lines (standard error): each begins with the local date and time to
// the millisecond, then the kind of line for warnings and worse, the part of the program it comes
// from and the message, e.g.
//     2026-03-07 08:15:02.417 warning jgb.platform.transfer: HTTP read of http://… failed: …
// A QT_MESSAGE_PATTERN in the environment takes precedence, as everywhere in Qt.
#include <QString>

namespace platform {

// The pattern (qSetMessagePattern's form).
QString logPattern();

// Makes every later log line take that form.
void useLogFormat();

} // namespace platform
