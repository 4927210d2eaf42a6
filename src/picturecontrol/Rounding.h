#pragma once
// The rounding of the picture control's layout and hit test.
#include <cmath>
#include <cstdint>

namespace picturecontrol {

// Nearest whole number, halves to the even neighbour.
inline std::int32_t rnd(double v) {
    const double r = std::nearbyint(v);
    if (!(r > double(INT32_MIN)))
        return INT32_MIN;
    if (r >= double(INT32_MAX))
        return INT32_MAX;
    return static_cast<std::int32_t>(r);
}

} // namespace picturecontrol
