#pragma once
// The about window "关于 - 岚舟记工表" (modal): the about picture, the operating system's name,
// and a link spot in the picture that opens the credits window Form10 over it.
#include "InfoWindow.h"

namespace platform {
class Label;
}

namespace sheet {

class Form9 : public InfoWindow {
    Q_OBJECT
  public:
    Form9();

    // The Click of Label1: the credits window, modal.
    void Label1_Click();

    // The version line for a system name ("" when unknown).
    static QString systemLine(const QString& systemName);

    platform::Label* Label1 = nullptr;
    platform::Label* Label2 = nullptr;

  protected:
    void Load() override;
};

} // namespace sheet
