#pragma once
// Opening a web page of the maker (the download page, the web site, the forum) in the desktop's
// browser. Only an absolute http or https address is opened, never through a command line.
#include <QString>

namespace sheet {

class WebPage {
  public:
    // Opens the address (surrounding blanks, such as a downloaded line end, are ignored). An address
    // that is not an absolute http(s) one shows invalidMessage; one that no browser could open shows
    // kNoBrowser; each titled "提示". True when the page was opened.
    static bool open(const QString& address, const QString& invalidMessage);

    static inline const QString kNoBrowser = QStringLiteral("无法打开浏览器，请检查默认浏览器设置！");
};

} // namespace sheet
