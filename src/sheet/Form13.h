#pragma once
// The error-code window "错误代码详解 - 岚舟记工表" (modeless): the table of the program's coded
// errors and what causes them.
#include "InfoWindow.h"

namespace sheet {

class Form13 : public InfoWindow {
    Q_OBJECT
  public:
    Form13();
};

} // namespace sheet
