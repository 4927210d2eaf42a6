#pragma once
// What a picture control offers the coordinator it shares with its neighbours.
namespace image {

class cCrossComm;

class ICrossComm {
  public:
    // The coordinator this control uses; null before it has attached.
    virtual cCrossComm* CrossTalkClass() const = 0;
    // The control is no longer the one under the mouse: it stops its mouse-leave poll and raises
    // its MouseExit.
    virtual void ReleaseMouseCapture() = 0;

  protected:
    ~ICrossComm() = default;
};

} // namespace image
