#include "platform/system/SysInfo.h"

#include <QSysInfo>

using namespace Qt::StringLiterals;

namespace platform {

QString operatingSystemName() {
    QString name = QSysInfo::prettyProductName();
    if (name.isEmpty() || name == u"unknown"_s)
        name = QSysInfo::productType() == u"unknown"_s ? QString() : QSysInfo::productType();
    return name;
}

} // namespace platform
