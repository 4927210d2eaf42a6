#pragma once
// What the two picture choosers share: a light grey title-less window moved by its body and labels,
// a locked path box with the placeholder "请选择图片！", "选择图片" with its open dialog, "恢复默认",
// the set button and "取消". Each chooser stores its choice as a full path under one key of
// [数据] in the record file, and is unloaded after every use, so each opening starts again from
// the placeholder.
//
// A chosen path that the record file cannot hold (more than 254 CP936 bytes, or text CP936 cannot
// hold) is refused when it is chosen: "图片路径过长或含有无法保存的字符，请更换位置！", and the
// window keeps the choice it had.
#include "platform/forms/Form.h"

namespace platform {
class CommandButton;
class Label;
class TextBox;
} // namespace platform

namespace sheet {

class PictureChooser : public platform::Form {
    Q_OBJECT
  public:
    struct Design {
        QString name;          // the form's name
        int widthTwips;        // client width (both are 2895 twips high)
        QString key;           // the [数据] key of the choice
        QString filter;        // the open dialog's filter
        QString dialogTitle;   // the open dialog's title ("" for the system's)
        QString setCaption;    // the set button's caption
        int setLeft, setWidth; // its place
        QString sizeHint;      // Label5
        int previewLabelTop;   // Label1
        QString restoredText;  // the message of "恢复默认"
    };
    explicit PictureChooser(const Design& design);

    // "选择图片" (and a click on the path box): the open dialog; its path (after a cancel the
    // previous choice, or "" when there was none) goes into the path box and the preview.
    void Command1_Click();
    // The set button: refuses the placeholder or an empty box with "请选择要做为背景的图片";
    // otherwise applies the choice (accept()), stores the path, says "设置成功！" and unloads.
    void Command2_Click();
    // "取消": unloads; nothing is written.
    void Command3_Click();
    // "恢复默认": stores "", says so, unloads.
    void Command4_Click();

    platform::TextBox* Text1 = nullptr;

    static const QString& placeholder();

  protected:
    void Load() override;
    // Shows the chosen path ("" clears) in the preview.
    virtual void preview(const QString& path) = 0;
    // Takes the choice into use before it is stored; false (having said why) keeps the window.
    virtual bool accept(const QString&) { return true; }

    platform::Label* label(const QString& name, const QString& caption, int left, int top);
    // Says that the chosen file cannot be read as a picture: "图片无法读取，请重新选择！".
    static void sayUnreadable();

  private:
    Design design_;
    QString lastChoice_;
};

} // namespace sheet
