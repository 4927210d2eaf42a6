/*
 * Manages the life of a picture: its capability flags, its pixel surface and the drawing context
 * it may own. The constructors set the flags through init; InitializeDIB and the destructor both
 * go through DestroyDIB, which brings the object back to the empty state. LoadDIBinDC selects the
 * surface into the context, with selected_ and oldSurface_ recording what must be put back before
 * the context is let go. The GDI+ probe is shared by all images of the process.
 */
#include "image/core/c32bppDIB.h"

#include "image/core/cGDIPlus.h"
#include "image/core/modParsers.h"

#include <atomic>
#include <cstring>

namespace image {

namespace {
std::atomic<GdiplusProbe> gdiplusProbe{nullptr};
}

std::uint32_t startCapabilityFlags(const SystemVersion& v) {
    if (v.platformId == 1)
        return v.minor == 0 ? std::uint32_t{CapNoGDIplus}
                            : std::uint32_t{CapAlphaBlendPresent | CapNoHalftone};
    if (v.major > 4)
        return CapAlphaBlendOn | CapAlphaBlendPresent;
    return v.servicePack < 6 ? std::uint32_t{CapNoGDIplus} : 0u;
}

SystemVersion runningSystemVersion() {
    return SystemVersion{};
}

void setGdiplusProbe(GdiplusProbe probe) {
    gdiplusProbe.store(probe);
}

bool gdiplusAvailable() {
    // Loaded once, so the test and the call use the same pointer even if setGdiplusProbe runs in
    // between.
    const GdiplusProbe probe = gdiplusProbe.load();
    if (probe != nullptr)
        return probe();
    return cGDIPlus().isGDIplusOk();
}

c32bppDIB::c32bppDIB() {
    init(runningSystemVersion());
}

c32bppDIB::c32bppDIB(const SystemVersion& version) {
    init(version);
}

c32bppDIB::~c32bppDIB() {
    DestroyDIB();
}

void c32bppDIB::init(const SystemVersion& version) {
    flags_ = startCapabilityFlags(version);
    // The start flags must be in place first, because switching GDI+ on checks CapNoGDIplus in
    // them. A start value of 9 becomes 11 when the probe succeeds.
    setGDIplusEnabled(true);
    if (isGDIplusEnabled())
        highQuality_ = true;
}

bool c32bppDIB::InitializeDIB(std::int32_t Width, std::int32_t Height) {
    DestroyDIB();
    // The most negative height has no positive counterpart, and a bitmap without columns is empty.
    if (Width <= 0 || Height == 0 || Height == INT32_MIN)
        return false;
    if (Height < 0)
        Height = -Height;
    std::shared_ptr<PixelSurface> s = PixelSurface::create(Width, Height, 32);
    if (!s)
        return false;
    surface_ = std::move(s);
    if (manageOwnDC_ && !ownDC_)
        ownDC_ = std::make_unique<DrawContext>();
    width_ = Width;
    height_ = Height;
    alpha_ = true;
    imageType_ = FormatMemory;
    return true;
}

void c32bppDIB::DestroyDIB() {
    // The image leaves the context first, so the context gets its former surface back before it is
    // destroyed.
    if (ownDC_) {
        if (selected_)
            ownDC_->select(std::move(oldSurface_));
        ownDC_.reset();
    }
    // Held source bytes are dropped only along with pixels; bytes set on an empty image survive
    // the DestroyDIB at the start of InitializeDIB.
    if (surface_) {
        surface_.reset();
        originalBytes_.clear();
    }
    oldSurface_.reset();
    selected_ = false;
    width_ = 0;
    height_ = 0;
    alpha_ = false;
    imageType_ = FormatNone;
}

void c32bppDIB::EraseDIB() {
    if (!surface_)
        return;
    std::memset(surface_->bits(), 0, static_cast<std::size_t>(surface_->byteCount()));
    imageType_ = FormatMemory;
    alpha_ = true;
}

DrawContext* c32bppDIB::LoadDIBinDC(bool bLoad) {
    if (bLoad) {
        if (!surface_)
            return nullptr;
        if (!ownDC_)
            ownDC_ = std::make_unique<DrawContext>();
        // Calls are not counted: a second true call selects nothing, and the first false call
        // undoes the selection.
        if (!selected_) {
            oldSurface_ = ownDC_->select(surface_);
            selected_ = true;
        }
        return ownDC_.get();
    }
    if (selected_) {
        if (ownDC_)
            ownDC_->select(std::move(oldSurface_));
        oldSurface_.reset();
        if (!manageOwnDC_)
            ownDC_.reset();
        selected_ = false;
    }
    return nullptr;
}

void c32bppDIB::setManageOwnDC(bool bManage) {
    // This also ends a selection in progress and destroys the context, so pointers from
    // LoadDIBinDC or OwnDC stop being valid.
    if (!bManage) {
        if (ownDC_) {
            if (selected_)
                ownDC_->select(std::move(oldSurface_));
            oldSurface_.reset();
            selected_ = false;
            ownDC_.reset();
        }
    } else if (!ownDC_ && surface_) {
        // Without pixels the context is left for InitializeDIB to make.
        ownDC_ = std::make_unique<DrawContext>();
    }
    manageOwnDC_ = bManage;
}

void c32bppDIB::setAlphaBlendFriendly(bool enabled) {
    if (!enabled)
        flags_ &= ~std::uint32_t{CapAlphaBlendOn};
    else if (flags_ & CapAlphaBlendPresent)
        flags_ |= CapAlphaBlendOn;
}

void c32bppDIB::setGDIplusEnabled(bool enabled) {
    if (enabled == isGDIplusEnabled())
        return;
    flags_ &= ~std::uint32_t{CapGDIplusOn};
    if (!enabled || (flags_ & CapNoGDIplus))
        return;
    if (gdiplusAvailable())
        flags_ |= CapGDIplusOn;
}

bool c32bppDIB::isZlibEnabled() const {
    modParsers::ZlibProbe probe;
    return modParsers::FindZlib(probe, true);
}

} // namespace image
