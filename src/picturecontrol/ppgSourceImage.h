#pragma once
// ppgSourceImage: the picture control's property page "图片来源". It previews a picture taken from a
// file (浏览, or a file dropped on the page), the clipboard (从剪切板) or nothing (清除图片), lets the
// developer choose one entry of an icon or cursor file by its size and depth, and on Apply hands
// the picture's file bytes to the target control. Nothing reaches the target before Apply.
//
// No form designer hosts it here, so the page is a dialog of its own with 确定 / 取消 / 应用; the
// target is set with SelectionChanged. The open dialog goes through the scriptable dialog service.
#include "picturecontrol/SourceImage.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;

namespace platform {
class CommandButton;
class Label;
class Shape;
} // namespace platform

namespace picturecontrol {

class PngImage;

class ppgSourceImage : public QDialog {
    Q_OBJECT
  public:
    explicit ppgSourceImage(QWidget* parent = nullptr);

    // The selection change: the first selected control becomes the target (null: none) and its
    // kept picture the preview; the page counts as unchanged.
    void SelectionChanged(PngImage* target);
    // Apply: the preview's kept bytes (with the chosen icon entry) to the target, or, without
    // any, the target's picture cleared.
    void ApplyChanges();

    void cmdBrowse_Click();
    void cmdClipBoard_Click();
    void Command1_Click();
    // The icon list's choice (also when the page selects an entry itself).
    void cboIcon_Click();
    // Loads a file into the preview (浏览, drops, copied files); the page counts as changed.
    void loadFile(const QString& path);

    bool changed() const { return changed_; }
    PngImage* target() const { return target_; }

    // The open dialog's filter as the page builds it.
    static QString dialogFilter(bool gdiplus);
    // The icon list's text of one entry: 032x032 {32 bit, True Color Alpha}.
    static QString iconEntryText(std::int32_t width, std::int32_t height, std::int32_t depth,
                                 std::int32_t colours);

    PngImage* ucAlphaImage1 = nullptr;
    platform::Shape* Shape1 = nullptr;
    platform::CommandButton* cmdBrowse = nullptr;
    platform::CommandButton* cmdClipBoard = nullptr;
    platform::CommandButton* Command1 = nullptr;
    QComboBox* cboIcon = nullptr;
    platform::Label* lblFormat = nullptr;
    QDialogButtonBox* buttons = nullptr;

  Q_SIGNALS:
    void changedState(bool changed);

  protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    void setChanged(bool on);
    void clearPreview();
    void showPreview();
    bool describePicture();
    // What a picture is loaded as into the preview: an icon entry of the preview's size.
    IconRequest previewRequest() const;

    PngImage* target_ = nullptr;
    bool changed_ = false;
};

} // namespace picturecontrol
