#pragma once
// The operating system, for the windows that show it.
#include <QString>

namespace platform {

// The system's readable name and version ("Debian GNU/Linux 12 (bookworm)"); "" when unknown.
QString operatingSystemName();

} // namespace platform
