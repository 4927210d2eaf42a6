#pragma once
// PngImage: the image component's alpha-aware picture control.
//
// A transparent control that shows one picture with per-pixel transparency, drawn over whatever
// its parent paints (it paints no background of its own). On top of the picture it offers scaling
// (ScaleMethod), rotation, mirroring, grey scale, lightness, opacity, a colour mask, colour
// inversion, a drop shadow, shaped hit testing, a timed fade and mouse-enter and mouse-exit events.
//
// Property setters ignore a value outside their range (or, where the property says so, the value
// it already has) and report each change through PropertyChanged with the property's name
// ("GrayScale" for grayScale, "Intensity" for IntensityOffset). Colours are red in the low byte;
// a colour with the top bit set names a system colour by its low byte.
//
// All controls of one parent share one coordinator (image::cCrossComm): it hands the mouse from one
// to the next and lends them its GDI+ token. Both timers (the 100 ms mouse-leave poll and the fade)
// belong to the control and stop when it hides or ends: no callback reaches a control that has ended.
#include "image/core/c32bppDIB.h"
#include "image/system/ICrossComm.h"
#include "image/system/ImageServices.h"
#include "picturecontrol/SourceImage.h"

#include <QCursor>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QMimeData;

namespace picturecontrol {

class PropertyBag;

class PngImage : public QWidget, public image::ICrossComm {
    Q_OBJECT
  public:
    enum Flag : std::uint32_t {
        StretchQualityFlag = 1,
        AutoSizeFlag = 4,
        AutoRedrawFlag = 8,
        KeepOriginalFormatFlag = 16,
        CacheActiveFlag = 32, // run time only, never saved
        InversedImageFlag = 64,
        ShadowEnabledFlag = 128,
        RotateEnabledFlag = 256,
    };
    enum ScaleMethods {
        ScaleFit = 0,
        ScaleStretch = 1,
        ScaleFitNoEnlarge = 2,
        ScaleActualSize = 3,
        ScaleStoredSize = 4
    };

    // A new control: attached to the coordinator of its parent's controls, with the properties of a
    // new instance (InitProperties). userMode false makes it behave as in a form designer (the
    // checkerboard placeholder, the whole control as hit area, no mouse tracking).
    explicit PngImage(QWidget* parent, const QString& name = {}, bool userMode = true);
    ~PngImage() override;

    bool userMode() const { return userMode_; }

    // --- methods
    void ClearImage();
    void Refresh();
    bool LoadImage_FromArray(const std::vector<std::uint8_t>& inStream);
    bool LoadImage_FromArray(const std::vector<std::uint8_t>& inStream, IconRequest& icon);
    bool LoadImage_FromFile(const QString& FileName);
    bool LoadImage_FromFile(const QString& FileName, IconRequest& icon);
    bool LoadImage_FromStdPicture(const QImage& stdPic);
    bool LoadImage_FromClipboard();
    // A bitmap handle (pixel memory of 24 or 32 bits); with KeepOriginalFormat its BMP bytes are kept.
    bool LoadImage_FromHandle(const std::shared_ptr<image::PixelSurface>& Handle);
    // A resource of the program (ResourceModule "") or of a module, by section (a type name, or 0
    // bitmap, 1 icon, 2 cursor) and id.
    bool LoadImage_FromResource(const QString& ResourceModule,
                                const image::c32bppDIB::ResourceSection& ResSection, const QString& ResID);
    bool LoadImage_FromResource(const QString& ResourceModule,
                                const image::c32bppDIB::ResourceSection& ResSection, const QString& ResID,
                                IconRequest& icon);
    bool LoadImage_FromOrignalBytes();
    bool LoadImage_FromOrignalBytes(IconRequest& icon);
    // The picture's pixels (carrying mirror, mask and inversion), or with asFileFormat its file
    // bytes: the kept source bytes, else PNG (GDI+ or zlib present) or BMP bytes. False without a
    // picture or on the checkerboard; the outputs are then left alone.
    bool GetImageBytes(std::vector<std::uint8_t>& imgBytes, std::int64_t& scanWidth, bool asArray2D = false,
                       bool asBGRformat = true, bool asBottomUp = false, bool asPreMultiplied = false,
                       bool asFileFormat = false);
    // Replaces the pixels by bytes of the current size (rows of Width × 4 bytes); bytes that do not
    // cover the whole picture are refused. Then the refresh sequence.
    bool SetImageBytes(const std::vector<std::uint8_t>& imgBytes, bool isBGRformat = true,
                       bool isBottomUp = false);
    void GetImageScales(std::int32_t& Width, std::int32_t& Height, std::int32_t ScaleMethod = -1,
                        std::int32_t desiredWidth = 0, std::int32_t desiredHeight = 0,
                        bool asRotatedImage = false) const;
    std::int32_t ImageType() const;
    // Fades Opacity to FinalOpacity (limited to 0..100) by FadeStepPercent points every
    // FadeDelayInterval ms (at least 10); the first step at once, FadeTerminated at the end. A
    // step of 0 only stops a running fade.
    void FadeInOut(std::int32_t FinalOpacity, std::int32_t FadeStepPercent = 10,
                   std::int32_t FadeDelayInterval = 30);
    void OffsetShadow(std::int32_t X, std::int32_t Y);
    // SetOffsets false reads the image offset into X, Y and the shadow's into ShadowX, ShadowY.
    // SetOffsets true draws the picture moved by (X, Y) from its place (a shaped hit area moves
    // with it) and repaints; a ShadowX or ShadowY other than 0 replaces that shadow offset. Nothing
    // is reported. Both shadow arguments may be left out (as 0).
    void OffsetImage(bool SetOffsets, std::int32_t& X, std::int32_t& Y);
    void OffsetImage(bool SetOffsets, std::int32_t& X, std::int32_t& Y, std::int32_t& ShadowX);
    void OffsetImage(bool SetOffsets, std::int32_t& X, std::int32_t& Y, std::int32_t& ShadowX,
                     std::int32_t& ShadowY);
    bool isMouseOver() const;

    // --- properties
    bool AutoRedraw() const { return flags_ & AutoRedrawFlag; }
    void setAutoRedraw(bool value);
    std::int32_t HitTest() const { return hitTest_; }
    void setHitTest(std::int32_t value);
    std::uint32_t MaskColor() const { return maskColor_; }
    void setMaskColor(std::uint32_t value);
    std::int32_t MaskUsed() const { return maskUsed_; }
    void setMaskUsed(std::int32_t value);
    bool InversedImage() const { return flags_ & InversedImageFlag; }
    void setInversedImage(bool value);
    bool AutoSize() const { return flags_ & AutoSizeFlag; }
    void setAutoSize(bool value);
    std::uint32_t BackColor() const { return backColor_; }
    void setBackColor(std::uint32_t value);
    std::int32_t ScaleMethod() const { return scaleMethod_; }
    void setScaleMethod(std::int32_t value);
    bool StretchQuality() const { return flags_ & StretchQualityFlag; }
    void setStretchQuality(bool value);
    std::int32_t Opacity() const { return opacity_; }
    void setOpacity(std::int32_t value);
    std::int32_t Mirror() const { return mirror_; }
    void setMirror(std::int32_t value);
    bool KeepOriginalFormat() const { return flags_ & KeepOriginalFormatFlag; }
    void setKeepOriginalFormat(bool value);
    std::int32_t grayScale() const { return grayFormula_ + 1; }
    void setGrayScale(std::int32_t value);
    bool RotateEnabled() const { return flags_ & RotateEnabledFlag; }
    void setRotateEnabled(bool value);
    std::int32_t Rotation() const { return rotation_; }
    void setRotation(std::int32_t value);
    // The control's own Enabled, as set, read and saved: a disabled parent stops its events
    // (isEnabled() is then false) without changing it, and it holds again once the parent is enabled.
    bool Enabled() const { return !testAttribute(Qt::WA_ForceDisabled); }
    void setControlEnabled(bool value);
    bool ShadowEnabled() const { return flags_ & ShadowEnabledFlag; }
    void setShadowEnabled(bool value);
    std::uint32_t ShadowColor() const { return shadowColor_; }
    void setShadowColor(std::uint32_t value);
    std::int32_t ShadowOffsetX() const { return shadowX_; }
    void setShadowOffsetX(std::int32_t value);
    std::int32_t ShadowOffsetY() const { return shadowY_; }
    void setShadowOffsetY(std::int32_t value);
    std::int32_t ShadowDepth() const { return shadowDepth_; }
    void setShadowDepth(std::int32_t value);
    std::int32_t ShadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(std::int32_t value);
    std::int32_t MousePointer() const { return mousePointer_; }
    void setMousePointer(std::int32_t value);
    QCursor MouseIcon() const { return mouseIcon_; }
    void setMouseIcon(const QCursor& value);
    std::int32_t OLEDropMode() const { return oleDropMode_; }
    void setOLEDropMode(std::int32_t value);
    bool GDIplusInitialized() const;
    bool GDIplusEnabled() const { return source_->isGDIplusEnabled(); }
    float IntensityOffset() const { return intensity_; }
    void setIntensityOffset(float value);

    // --- for the property page
    bool GetOriginalBytes(std::vector<std::uint8_t>& out) const;
    void LoadFromPropertyPage(const std::vector<std::uint8_t>& bytes, std::int32_t width, std::int32_t height,
                              std::int32_t depth);
    image::c32bppDIB& SourceDIB() { return *source_; }

    // --- persistence: a new instance's properties, and writing and reading the property bag
    void InitProperties();
    void WriteProperties(PropertyBag& bag) const;
    void ReadProperties(const PropertyBag& bag);

    // --- ICrossComm
    image::cCrossComm* CrossTalkClass() const override { return comm_.get(); }
    void ReleaseMouseCapture() override;

    // --- what tests and hosts look at
    std::uint32_t flags() const { return flags_; }
    bool maskActive() const { return maskActive_; }
    std::uint32_t maskColorInUse() const { return maskInUse_; }
    QRect layoutRect() const { return {left_, top_, drawWidth_, drawHeight_}; }
    std::int32_t diagonal() const { return diagonal_; }
    bool naturalSize() const { return naturalSize_; }
    const image::c32bppDIB* renderCache() const { return cache_.get(); }
    const image::c32bppDIB* shadowImage() const { return shadow_.get(); }
    // Whether a control point belongs to the picture (the hit region, else the hit rectangle).
    bool inHitArea(std::int32_t x, std::int32_t y) const;
    image::PixelRect hitRectangle() const { return hitRect_; }
    bool hasHitRegion() const { return hitRegion_.has_value(); }
    // The host's hit test of a control point: 3 when it belongs to the picture, else `proposed`;
    // at run time it also moves the mouse capture (MouseEnter, MouseExit).
    std::int32_t hitTestPoint(float X, float Y, std::int32_t proposed = 0);
    // One step of the 100 ms mouse-leave poll and of the fade (the timers call them).
    void MouseLeaveTimerProc();
    void FadeTimerProc();
    bool leavePollRunning() const { return leaveTimer_.isActive(); }
    std::int32_t fadeStep() const { return fadeStep_; }
    // The parent's scale mode: the parent's "ScaleMode" property, or 9 (container units).
    std::int32_t parentScaleMode() const { return parentScaleMode_; }

    // The colour value of a colour (system colours by their low byte).
    static std::uint32_t TranslateColor(std::uint32_t colour);

  Q_SIGNALS:
    void PropertyChanged(const QString& name);
    // Mouse events give X and Y in the parent's ScaleMode (twips on a form). A press on the hit area
    // captures the mouse: every move and release go to the control, wherever the pointer is, until
    // the last button is up (Click only for a release over the hit area). A press elsewhere belongs
    // to the parent beneath, its moves and release included. A double click raises MouseDown,
    // MouseUp, Click, DblClick, MouseUp: its second release no Click.
    void Click(short& Button);
    void DblClick(short& Button);
    void MouseExit();
    void MouseEnter();
    void MouseUp(short& Button, short& Shift, float X, float Y);
    void MouseMove(short& Button, short& Shift, float X, float Y);
    void MouseDown(short& Button, short& Shift, float X, float Y);
    // KeyCode and Shift as the host gives them (platform/forms/KeyCodes.h): Windows virtual-key
    // codes and the Shift bits 1 Shift, 2 Ctrl, 4 Alt. A held key repeats KeyDown (and KeyPress)
    // and raises one KeyUp as it is released; KeyPress only for a key with a character (none for
    // Delete). The control takes the keyboard focus when a press lands on its hit area, and by Tab.
    void KeyDown(short& KeyCode, short& Shift);
    void KeyPress(short& KeyAscii);
    void KeyUp(short& KeyCode, short& Shift);
    // With OLEDropMode 1. Effect comes in as the effects the drag offers (1 copy, 2 move, 4 link) and
    // the handler's value answers it: 0 refuses the drop. A drop is never taken as a move (the
    // source would delete what was dropped): a move answer takes a copy when the drag offers one, and
    // without an OLEDragDrop handler every drag is refused. OLEDragOver's State is 0 as the drag
    // enters, 2 while it moves over the control and 1 as it leaves; after a refusal no OLEDragDrop
    // follows. Data: the drop's file list, its names already taken whole (GetDroppedFileNames) in
    // OLEDragDrop.
    void OLEDragDrop(image::DropDataObject* Data, std::int32_t& Effect, short& Button, short& Shift, float X,
                     float Y);
    void OLEDragOver(image::DropDataObject* Data, std::int32_t& Effect, short& Button, short& Shift, float X,
                     float Y, short& State);
    void FadeTerminated(std::int32_t CurrentOpacity);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    friend class PropertyBagAccess;

    void AttachCrossComm();
    void report(const QString& name) { Q_EMIT PropertyChanged(name); }
    std::int32_t readParentScaleMode() const;

    // The render cache (else the hit area alone) and the shadow made again for the current layout.
    void rerender();
    void refreshSequence();
    void ResizeAndRefresh();
    void ApplyMirror(std::int32_t m);
    void ApplyImageEffects();
    void RemoveMask();
    // The colour of a corner pixel: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
    std::uint32_t cornerColour(std::int32_t corner) const;
    void makeMaskTransparent(std::uint32_t colour);
    void layout();
    bool RenderToCache(bool force, bool updateHitArea);
    bool renderCacheInto(image::c32bppDIB& cache);
    // Paints a picture that is drawn unchanged straight from its memory; false when the paint needs
    // the full drawing.
    bool paintPlain(const QRect& clip);
    // Where a paint of the clip box (control pixels) draws the shadow: its top-left corner (a turned
    // one's centre) and the part of the clip box it covers, empty when no shadow is drawn; with no
    // shadow kept, one made fresh for this paint.
    struct ShadowPlace {
        std::unique_ptr<image::c32bppDIB> fresh;
        std::int64_t left = 0, top = 0;
        QRect part;
    };
    ShadowPlace placeShadow(const QRect& clipBox) const;
    // Where it draws the picture, moved by the image offset: the part of the clip box it covers, and
    // whether it is drawn in parts 1:1 (from the render cache, or at natural size unturned).
    struct PicturePlace {
        bool fromCache = false;
        bool inParts = false;
        QRect part;
    };
    PicturePlace placePicture(const QRect& clipBox) const;
    // Lays the paint's transparent image (`at` in control pixels) over what the parent painted.
    void drawTarget(image::c32bppDIB& target, const QRect& at);
    void UpdateShadow();
    void UpdateHitRegion();
    void dropCache();
    void stopPoll();
    void stopFade();
    float toParentX(float x) const;
    float toParentY(float y) const;
    // A wanted size of 0 or less is the control's, a depth of 0 or less 32; the caller sees them.
    void iconDefaults(IconRequest& icon) const;
    bool loadEnd(bool ok);
    // After a failed load: a control the load emptied drops its cache and shadow and repaints.
    void failedLoad();
    bool pictureObjectLoaded(bool ok);
    short buttonFor(Qt::MouseButtons b) const;
    // Who a press gives the mouse to until its last button is up; true when it is the control.
    bool takesPress(const QMouseEvent& e);
    // The press's release will not come here (the control hidden or disabled, a move with no button
    // down): nobody owns the mouse, and no double click awaits its release.
    void forgetPress();
    // OLEDragOver with a state (0 enter, 2 over); the handler's Effect answers the drag.
    void dragOver(QDragMoveEvent* e, short state);
    void applyDragAction(QDragMoveEvent* e) const;
    // Whether anything handles OLEDragDrop (takes what is dropped).
    bool dropHandled() const;

    bool userMode_ = true;
    std::uint32_t flags_ = 0;
    std::uint16_t buttonState_ = 0;
    std::int32_t rotation_ = 0;
    std::int32_t hitTest_ = 0;
    std::optional<image::Region> hitRegion_;
    image::PixelRect hitRect_;
    std::int32_t grayFormula_ = -1;
    std::int32_t parentScaleMode_ = 9;
    std::int32_t scaleMethod_ = 0;
    std::int32_t mirror_ = 0;
    std::int32_t opacity_ = 0;
    float intensity_ = 0;
    std::uint32_t maskColor_ = 0;
    bool maskActive_ = false;
    std::uint32_t maskInUse_ = 0;
    std::int32_t maskUsed_ = 0;
    std::int32_t left_ = 0, top_ = 0;
    std::int32_t drawWidth_ = 0, drawHeight_ = 0;
    std::int32_t diagonal_ = 0;
    std::int32_t offsetX_ = 0, offsetY_ = 0;
    bool naturalSize_ = false;
    std::unique_ptr<image::c32bppDIB> source_;
    std::unique_ptr<image::c32bppDIB> cache_;
    std::unique_ptr<image::c32bppDIB> shadow_;
    QTimer leaveTimer_;
    QTimer fadeTimer_;
    std::int32_t fadeStep_ = 0;
    std::int32_t fadeInterval_ = 10;
    std::int32_t fadeTarget_ = 0;
    std::uint32_t shadowColor_ = 0;
    std::int32_t shadowX_ = 0, shadowY_ = 0;
    std::int32_t shadowDepth_ = 0;
    std::int32_t shadowOpacity_ = 0;
    std::shared_ptr<image::cCrossComm> comm_;
    std::uint32_t backColor_ = 0xFFFFFF;
    std::int32_t mousePointer_ = 0;
    QCursor mouseIcon_;
    std::int32_t oleDropMode_ = 0;
    // The drag over the control: its data, the action the last answer chose, and the enter's place
    // while the move the window system sends with it is still to come.
    image::DropDataObject dragData_;
    Qt::DropAction dragAction_ = Qt::IgnoreAction;
    QPointF enteredAt_;
    bool enterAnswered_ = false;
    // The release that ends a double click raises no Click.
    bool afterDoubleClick_ = false;
    // Who has the mouse while a button is down: the control (a press on its hit area) or what lies
    // beneath it; None with no button down.
    enum class MouseOwner : std::uint8_t { None, Control, Beneath };
    MouseOwner mouseOwner_ = MouseOwner::None;
};

} // namespace picturecontrol
