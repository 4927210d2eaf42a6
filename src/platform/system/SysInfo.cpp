/*
 * Names the running system through QSysInfo and, separately, maps a Windows platform id and
 * version to a fixed name. That second part is a plain lookup that asks the system nothing.
 */
#include "platform/system/SysInfo.h"

#include <QSysInfo>

using namespace Qt::StringLiterals;

namespace platform {

QString operatingSystemName() {
    QString name = QSysInfo::prettyProductName();
    // The product type stands in for a missing readable name; when it is "unknown" too, the result
    // is empty.
    if (name.isEmpty() || name == u"unknown"_s)
        name = QSysInfo::productType() == u"unknown"_s ? QString() : QSysInfo::productType();
    return name;
}

} // namespace platform

namespace platform {

QString windowsVersionName(int platformId, int major, int minor) {
    switch (platformId) {
    case 0:
        return u"Windows 32s"_s;
    case 1:
        // Only minor decides here: 4.10 gives "Windows 98" whatever major holds.
        switch (minor) {
        case 0:
            return u"Windows 95"_s;
        case 10:
            return u"Windows 98"_s;
        case 90:
            return u"Windows Me"_s;
        default:
            return {};
        }
    case 2:
        if (major == 3)
            return u"Windows NT 3.51"_s;
        if (major == 4)
            return u"Windows NT 4.0"_s;
        if (major == 5 && minor == 0)
            return u"Windows 2000"_s;
        if (major == 5 && minor == 1)
            return u"Windows XP"_s;
        if (major == 5 && minor == 2)
            return u"Windows 2003"_s;
        if (major == 6 && minor == 0)
            return u"Windows Vista(NT 6.0)"_s;
        if (major == 6 && minor == 1)
            return u"Windows 7"_s;
        if (major == 6 && minor == 2)
            return u"Windows 8"_s;
        // NT 6.3 or 10.0 matches no pair above and ends here with an empty string.
        return {};
    default:
        return u"检测操作系统版本失败"_s;
    }
}

} // namespace platform
