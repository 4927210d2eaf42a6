/*
 * Builds the message pattern and installs it for the whole process.
 */
#include "platform/system/LogFormat.h"

#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace platform {

QString logPattern() {
    // Debug and info lines carry no kind word; lines of the default category omit the category
    // prefix.
    return u"%{time yyyy-MM-dd hh:mm:ss.zzz} "
           "%{if-warning}warning %{endif}%{if-critical}critical %{endif}%{if-fatal}fatal %{endif}"
           "%{if-category}%{category}: %{endif}%{message}"_s;
}

void useLogFormat() {
    qSetMessagePattern(logPattern());
}

} // namespace platform
