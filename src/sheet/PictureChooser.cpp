/*
 * Builds a small window in which a picture's path is picked, previewed, and then stored or cleared
 * in the record file. Command1_Click puts the picked path into Text1 and hands it to the derived
 * class's preview; Command2_Click reads the path back from Text1, lets accept turn it down, and
 * writes it under design_.key. lastChoice_ carries the last storable path from one dialog to the
 * next. Both writes go to records::IniFilePath, which Load sets.
 */
#include "PictureChooser.h"

#include "platform/forms/CommandButton.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Label.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/Twips.h"
#include "platform/ini/Codepage.h"
#include "platform/system/Fonts.h"
#include "records/Globals.h"
#include "records/RecordFile.h"

#include <QEvent>

using namespace Qt::StringLiterals;

namespace sheet {

namespace {

// Counted in encoded bytes, not characters: a Chinese character takes two bytes in GBK, so 127 of
// them fill the limit.
constexpr qsizetype kMostStoredBytes = 254;

void notice(const QString& text) {
    platform::msgBox(text, platform::MsgButtons::Ok, u"提示"_s);
}

// A path the record file can store and give back whole.
bool storable(const QString& path) {
    const auto bytes = platform::encodeGbk(path);
    return bytes && bytes->size() <= kMostStoredBytes;
}

// The locked path box opens the dialog when clicked.
class ClickFilter : public QObject {
  public:
    ClickFilter(QObject* parent, std::function<void()> onClick)
        : QObject(parent), onClick_(std::move(onClick)) {}

  protected:
    // The release of whichever mouse button counts. The callback runs before the editor sees the
    // event, and returning false then passes the event on, so the box keeps its own mouse
    // handling.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease)
            onClick_();
        return false;
    }

  private:
    std::function<void()> onClick_;
};

} // namespace

const QString& PictureChooser::placeholder() {
    static const QString text = u"请选择图片！"_s;
    return text;
}

// The design is copied into design_ because the click handlers read its key, filter and messages
// long after construction. Neither preview nor accept may be called from here, since the derived
// part of the object does not exist yet.
PictureChooser::PictureChooser(const Design& design) : design_(design) {
    setObjectName(design.name);
    setCaption(QString());
    setBorder(Border::FixedNoTitle);
    setBackColor(QColor(192, 192, 192));
    setClientSizeTwips(design.widthTwips, 2895);
    setFont(platform::windowsFont(u"宋体"_s, 9));
    moveOnPress(body());

    QWidget* b = body();
    label(u"Label2"_s, u"图片所在地址："_s, 240, 240);

    auto* choose = new platform::CommandButton(b, u"Command1"_s, u"选择图片"_s);
    platform::setTwipsGeometry(choose, 240, 480, 975, 255);
    connect(choose, &QPushButton::clicked, this, &PictureChooser::Command1_Click);

    Text1 = new platform::TextBox(b, u"Text1"_s);
    Text1->setText(placeholder());
    Text1->setLocked(true);
    platform::setTwipsGeometry(Text1, 1320, 480, 2895, 270);
    // Installing a filter does not hand over ownership. The window is made the filter's parent, so
    // the filter is deleted with it and does not outlive the captured this.
    Text1->editor()->installEventFilter(new ClickFilter(this, [this] { Command1_Click(); }));

    auto* restore = new platform::CommandButton(b, u"Command4"_s, u"恢复默认"_s);
    platform::setTwipsGeometry(restore, 240, 960, 975, 375);
    connect(restore, &QPushButton::clicked, this, &PictureChooser::Command4_Click);
    auto* set = new platform::CommandButton(b, u"Command2"_s, design.setCaption);
    platform::setTwipsGeometry(set, design.setLeft, 960, design.setWidth, 375);
    connect(set, &QPushButton::clicked, this, &PictureChooser::Command2_Click);
    auto* cancel = new platform::CommandButton(b, u"Command3"_s, u"取消"_s);
    platform::setTwipsGeometry(cancel, 3240, 960, 975, 375);
    connect(cancel, &QPushButton::clicked, this, &PictureChooser::Command3_Click);

    label(u"Label3"_s, u"提示："_s, 240, 1680)->setFont(platform::windowsFont(u"宋体"_s, 12));
    label(u"Label4"_s, u"图片的规格请不要超出以下范围,否则图片会失真。"_s, 240, 2040);
    label(u"Label5"_s, design.sizeHint, 240, 2280);
    label(u"Label1"_s, u"图片预览："_s, 4440, design.previewLabelTop);
}

platform::Label* PictureChooser::label(const QString& name, const QString& caption, int left, int top) {
    auto* l = new platform::Label(body(), name, caption);
    l->setTransparent(true);
    l->setAutoSize(true);
    platform::moveTwips(l, left, top);
    moveOnPress(l);
    return l;
}

void PictureChooser::sayUnreadable() {
    notice(u"图片无法读取，请重新选择！"_s);
}

void PictureChooser::Load() {
    records::IniFilePath = records::recordFilePath();
}

void PictureChooser::Command1_Click() {
    platform::FileDialogRequest request;
    request.title = design_.dialogTitle;
    request.filter = design_.filter;
    QString path = platform::openFileDialog(request);
    // A cancel falls back to the last choice. Before the first choice that is an empty string,
    // which then replaces the placeholder in Text1; this is why Command2_Click tests for both.
    if (path.isEmpty()) {
        path = lastChoice_;
    } else if (!storable(path)) {
        notice(u"图片路径过长或含有无法保存的字符，请更换位置！"_s);
        return;
    }
    lastChoice_ = path;
    Text1->setText(path);
    preview(path);
}

void PictureChooser::Command2_Click() {
    const QString path = Text1->text();
    if (path.isEmpty() || path == placeholder()) {
        notice(u"请选择要做为背景的图片"_s);
        return;
    }
    // This has to stay ahead of the write: a picture that accept turns down then never reaches the
    // record file, and the key keeps its old value.
    if (!accept(path))
        return;
    records::WriteToINI(u"数据"_s, design_.key, path, records::IniFilePath);
    notice(u"设置成功！"_s);
    UnloadMe();
}

void PictureChooser::Command3_Click() {
    UnloadMe();
}

void PictureChooser::Command4_Click() {
    // Text1 is ignored and accept is not asked here: the key is emptied whatever had been picked
    // in the window.
    records::WriteToINI(u"数据"_s, design_.key, QString(), records::IniFilePath);
    notice(design_.restoredText);
    UnloadMe();
}

} // namespace sheet
