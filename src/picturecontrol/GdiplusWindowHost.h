#pragma once
// The window side of the coordinators' GDI+ start: the marker is a hidden child object named
// "GDI+Safe Patch" of the top-level widget; when that widget is destroyed, GDI+ is shut down with
// the marker's token 50 ms later, once, after the destruction has returned.
#include "image/system/cCrossComm.h"

namespace picturecontrol {

class GdiplusWindowHostQt : public image::GdiplusWindowHost {
  public:
    // Makes this the coordinators' window system unless another one is installed.
    static void install();

    void* topLevelWindow(void* container) override;
    bool hasMarker(void* topLevel) override;
    std::int32_t startGdiplus() override;
    bool createMarker(void* topLevel, std::int32_t token) override;

    // The marker's object name.
    static const char* markerName();
    // Shut-downs done since the start, for tests.
    static int shutdowns();
};

} // namespace picturecontrol
