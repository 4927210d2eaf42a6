/*
 * Keeps the registered controls sorted by address, so that look-up and insertion share one binary
 * search, and tracks the captured control and a GDI+ token. The window host is a single pointer
 * shared by every coordinator and not owned here, so it must stay valid for as long as it is set.
 */
#include "image/system/cCrossComm.h"

#include <functional>

namespace image {

namespace {
GdiplusWindowHost* gWindowHost = nullptr;
constexpr std::size_t kFirstSlots = 6;
constexpr std::size_t kSpareSlots = 5;
} // namespace

void cCrossComm::setWindowHost(GdiplusWindowHost* host) {
    gWindowHost = host;
}

GdiplusWindowHost* cCrossComm::windowHost() {
    return gWindowHost;
}

void cCrossComm::setCapturedControl(ICrossComm* control) {
    // The released control still reads itself as captured while it handles the release.
    if (captured_ != nullptr && captured_ != control)
        captured_->ReleaseMouseCapture();
    captured_ = control;
}

bool cCrossComm::FindRefIndex(ICrossComm* control, std::size_t& position) const {
    // std::less gives a total order even for unrelated pointers, which a plain < does not
    // guarantee.
    const std::less<ICrossComm*> less;
    std::size_t low = 0;
    std::size_t high = refs_.size();
    while (low < high) {
        const std::size_t probe = low + (high - low) / 2;
        if (refs_[probe] == control) {
            position = probe;
            return true;
        }
        if (less(control, refs_[probe]))
            high = probe;
        else
            low = probe + 1;
    }
    // low is now the first entry above control, or the end: inserting there keeps the order.
    position = low;
    return false;
}

void cCrossComm::AddRef(ICrossComm* control) {
    if (control == nullptr)
        return;
    if (refs_.empty()) {
        slots_ = kFirstSlots;
        refs_.reserve(slots_);
        refs_.push_back(control);
        return;
    }
    std::size_t position = 0;
    if (FindRefIndex(control, position))
        return;
    if (refs_.size() + 1 > slots_) {
        // Adding a seventh control to 6 full slots gives 6 + 1 + 5 = 12.
        slots_ = refs_.size() + 1 + kSpareSlots;
        refs_.reserve(slots_);
    }
    refs_.insert(refs_.begin() + static_cast<std::ptrdiff_t>(position), control);
}

void cCrossComm::RemoveRef(ICrossComm* control) {
    std::size_t position = 0;
    if (!refs_.empty() && FindRefIndex(control, position)) {
        if (refs_.size() == 1) {
            refs_ = {};
            slots_ = 0;
        } else {
            const std::size_t oldCount = refs_.size();
            refs_.erase(refs_.begin() + static_cast<std::ptrdiff_t>(position));
            // oldCount is one above the new count, so this asks for more than 5 spare slots. With
            // 12 slots, going from 7 controls to 6 gives 11 < 12 and cuts slots_ to 6; going from
            // 8 to 7 keeps all 12.
            if (oldCount + 4 < slots_) {
                refs_.shrink_to_fit();
                slots_ = refs_.size();
            }
        }
    }
    // Outside the search, so a control captured without being registered is forgotten too.
    if (control == captured_)
        captured_ = nullptr;
}

void cCrossComm::ManageGDIToken(void* containerHwnd) {
    GdiplusWindowHost* host = gWindowHost;
    if (containerHwnd == nullptr || host == nullptr)
        return;
    void* top = host->topLevelWindow(containerHwnd);
    if (top == nullptr)
        return;
    if (host->hasMarker(top)) {
        gdiToken_ = -1;
        return;
    }
    const std::int32_t token = host->startGdiplus();
    if (token == 0)
        return;
    gdiToken_ = token;
    // Without a marker GDI+ stays started under this token until the process ends.
    host->createMarker(top, token);
}

} // namespace image
