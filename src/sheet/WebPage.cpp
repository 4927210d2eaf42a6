/*
 * Tests an address before handing it to the desktop's browser: text that fails isWebAddress never
 * reaches openWebAddress, and either failure is logged without the address, told to the user in a
 * box and returned as false.
 */
#include "WebPage.h"

#include "platform/forms/Dialogs.h"
#include "platform/system/Launch.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcWebPage, "jgb.sheet.webpage")

namespace sheet {

bool WebPage::open(const QString& address, const QString& invalidMessage) {
    if (!platform::isWebAddress(address)) {
        qCWarning(lcWebPage) << "refused to open an address that is not an absolute http(s) address";
        platform::msgBox(invalidMessage, platform::MsgButtons::Ok, u"提示"_s);
        return false;
    }
    if (!platform::openWebAddress(address)) {
        qCWarning(lcWebPage) << "no browser opened the page";
        platform::msgBox(kNoBrowser, platform::MsgButtons::Ok, u"提示"_s);
        return false;
    }
    return true;
}

} // namespace sheet
