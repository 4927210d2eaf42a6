#pragma once
// The help window "帮助 - 岚舟记工表" (modal). A click on its last line copies the maker's contact
// number (a setting of the installation) to the clipboard and says so.
#include "InfoWindow.h"

namespace sheet {

class Form8 : public InfoWindow {
    Q_OBJECT
  public:
    Form8();

    // The Click of Label9.
    void Label9_Click();

    static inline const QString kCopied = QStringLiteral("作者QQ号已复制到剪贴板,可直接粘贴！");
};

} // namespace sheet
