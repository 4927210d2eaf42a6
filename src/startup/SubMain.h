#pragma once
// The splash window: frameless, topmost, out of the taskbar, showing the splash picture with its
// per-pixel transparency. Its first activation prepares the record file, sets the current worker
// into the main window (the first reference loads Form1) and starts Timer1, whose 500 ms ticks show
// the main window; the main window's first activation unloads the splash.
//
// Picture faults: the picture layer not starting is error G1 (the program ends); a fault while the
// default picture is shown is T1, then the default picture once more; a fault with a chosen picture
// falls back to the default picture without a message. A second fault leaves the window without a
// picture and the start-up goes on. A file that cannot be read or decoded leaves the window fully
// transparent.
#include "platform/forms/Form.h"

#include <QString>

namespace platform {
class Timer;
}

namespace startup {

class SubMain : public platform::Form {
    Q_OBJECT
  public:
    SubMain();

    // The default splash picture: the program folder + "/Image/login.png".
    static QString defaultPicture();

    platform::Timer* Timer1 = nullptr;

  protected:
    void Load() override;
    void Activate() override;
    void Unload() override;

  private:
    void startPictureLayer();
    void PaintLayeredImage(const QString& path);
    void Timer1_Timer();

    bool layerStarted_ = false;
    bool activated_ = false;
};

} // namespace startup
