// The picture control's timed fade of its opacity.
#include "picturecontrol/PngImage.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace picturecontrol {

// A new call replaces any running fade. The sign of fadeStep_ carries the direction and zero means
// that no fade runs. The first step is taken at once, before any delay.
void PngImage::FadeInOut(std::int32_t FinalOpacity, std::int32_t FadeStepPercent,
                         std::int32_t FadeDelayInterval) {
    if (fadeStep_ != 0)
        stopFade();
    FinalOpacity = std::clamp(FinalOpacity, 0, 100);
    // These early returns emit no FadeTerminated, even when a running fade was just stopped.
    if (FadeStepPercent == 0 || FinalOpacity == opacity_)
        return;
    // Opacity lies within 0..100, so a step larger than 100 reaches any target in one go.
    std::int32_t step = FadeStepPercent == std::numeric_limits<std::int32_t>::min()
                            ? 101
                            : std::min(std::abs(FadeStepPercent), 101);
    if (FinalOpacity < opacity_)
        step = -step;
    fadeStep_ = step;
    fadeTarget_ = FinalOpacity;
    fadeInterval_ = FadeDelayInterval >= 10 ? FadeDelayInterval : 10;
    FadeTimerProc();
}

void PngImage::FadeTimerProc() {
    fadeTimer_.stop();
    if (fadeStep_ == 0)
        return;
    const std::int32_t next = opacity_ + fadeStep_;
    // From 0 to 100 in steps of 30 the opacity goes 30, 60, 90; the next value, 120, passes the
    // target, so the fade ends on exactly 100.
    if ((fadeStep_ > 0 && next >= fadeTarget_) || (fadeStep_ < 0 && next <= fadeTarget_))
        fadeStep_ = 0;
    if (fadeStep_ != 0) {
        setOpacity(next);
        fadeTimer_.start(fadeInterval_);
        return;
    }
    setOpacity(fadeTarget_);
    Q_EMIT FadeTerminated(opacity_);
}

} // namespace picturecontrol
