#pragma once
// The credits window "本软件调用源码作者名单 - 岚舟记工表" (modal, opened from the about window):
// the authors of the source code the program uses. Names and addresses are settings of the
// installation.
#include "InfoWindow.h"

namespace sheet {

class Form10 : public InfoWindow {
    Q_OBJECT
  public:
    Form10();
};

} // namespace sheet
