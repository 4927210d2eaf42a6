#pragma once
// The coordinator of the picture controls that sit directly on one parent.
//
// It keeps a sorted registry of its controls, remembers which of them is under the mouse and tells
// the previous one when another takes that role, and starts GDI+ once per top-level window, lending
// the token to the controls' images. Controls are held as pointers without ownership: a control
// removes itself (RemoveRef) before it goes away. Everything runs on the window thread.
#include "image/system/ICrossComm.h"

#include <cstdint>
#include <vector>

namespace image {

// The window system under ManageGDIToken. Window handles are opaque here.
class GdiplusWindowHost {
  public:
    virtual ~GdiplusWindowHost() = default;
    // The top-level window of a container: its parents, then its owners, followed to the end.
    virtual void* topLevelWindow(void* container) = 0;
    // Whether the top-level window carries the marker that says GDI+ runs for it.
    virtual bool hasMarker(void* topLevel) = 0;
    // Starts GDI+; the token, or 0 when it does not start (or is missing).
    virtual std::int32_t startGdiplus() = 0;
    // Puts the marker on the top-level window and arranges that GDI+ is shut down with the token
    // 50 ms after that window is destroyed (once, after the destruction has returned), whatever
    // becomes of the coordinator. False when no marker could be made (GDI+ then keeps running).
    virtual bool createMarker(void* topLevel, std::int32_t token) = 0;
};

class cCrossComm {
  public:
    // The window system used by every coordinator's ManageGDIToken; without one it does nothing.
    static void setWindowHost(GdiplusWindowHost* host);
    static GdiplusWindowHost* windowHost();

    cCrossComm() = default;
    cCrossComm(const cCrossComm&) = delete;
    cCrossComm& operator=(const cCrossComm&) = delete;

    // The control under the mouse (null: none). Setting another control first releases the
    // current one (ReleaseMouseCapture, while CapturedControl still names it); setting the same
    // one again does nothing; setting null releases the current one.
    ICrossComm* CapturedControl() const { return captured_; }
    void setCapturedControl(ICrossComm* control);

    // 0: GDI+ not started here; -1: GDI+ already runs for this top-level window under another
    // coordinator (use it, never start or stop it); otherwise the token of the start made here.
    std::int32_t gdiToken() const { return gdiToken_; }

    // Registers a control once (null does nothing). The registry grows to count + 5 slots when full.
    void AddRef(ICrossComm* control);
    // Unregisters a control; a registry with more than 5 spare slots is cut to the count, and the
    // last removal releases it. Always forgets the control as the captured one, without a release.
    void RemoveRef(ICrossComm* control);

    // Starts GDI+ for the top-level window of the container, once per top-level window.
    void ManageGDIToken(void* containerHwnd);

    // The registered controls in ascending order, and the registry's slots (0 when released).
    const std::vector<ICrossComm*>& registered() const { return refs_; }
    std::size_t slotCount() const { return slots_; }

  private:
    // Binary search: true with the position when found, else false with the insertion position.
    bool FindRefIndex(ICrossComm* control, std::size_t& position) const;

    std::vector<ICrossComm*> refs_;
    std::size_t slots_ = 0;
    std::int32_t gdiToken_ = 0;
    ICrossComm* captured_ = nullptr;
};

} // namespace image
