#pragma once
// The operating system, for the windows that show it.
#include <QString>

namespace platform {

// The system's readable name and version ("Debian GNU/Linux 12 (bookworm)"); "" when unknown.
QString operatingSystemName();

// The name the Windows program gave a Windows version, from the platform id, major and minor
// version that Windows reports (0 Win32s, 1 Windows 9x, 2 NT): "Windows 7" for NT 6.1, "" for a
// version of 9x or NT it did not know, "检测操作系统版本失败" for any other platform. The windows
// show operatingSystemName(), which names this system as it is.
QString windowsVersionName(int platformId, int major, int minor);

} // namespace platform
