/*
 * Lets a picture be tried out in a preview control before it is handed to a target control. Every
 * source clears the preview first, then loads; a picture with icon entries fills the list and is
 * reloaded as the chosen entry, while others get a line of text. The preview holds the source
 * bytes, and these, not the decoded pixels, are what applying passes on. The changed flag drives
 * the Apply button and decides whether OK applies. SelectionChanged must have set a target before
 * applying has any effect.
 */
#include "picturecontrol/ppgSourceImage.h"

#include "image/core/c32bppDIB.h"
#include "image/qt/DropData.h"
#include "picturecontrol/PngImage.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Label.h"
#include "platform/forms/Shape.h"
#include "platform/forms/Twips.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace picturecontrol {

namespace {

// What an icon list item carries: its entry's size and depth, and its sort key.
enum ItemRole { SortKeyRole = Qt::UserRole, WidthRole, HeightRole, DepthRole };

} // namespace

// Builds the text in two parts: the format opens the brace and the kind closes it. Width and
// height are padded to at least three digits, so 16, 16, 4, 16 gives "016x016 {4 bit, 16 colors}".
// A colour code outside the three named ones is printed as a count.
QString ppgSourceImage::iconEntryText(std::int32_t width, std::int32_t height, std::int32_t depth,
                                      std::int32_t colours) {
    QString kind;
    switch (colours) {
    case -16777216:
        kind = u"True Color}"_s;
        break;
    case -1:
        kind = u"True Color Alpha}"_s;
        break;
    case 16776960:
        kind = u"High Color}"_s;
        break;
    default:
        kind = QString::number(colours) + u" colors}"_s;
    }
    return u"%1x%2 {%3 bit, "_s.arg(int(width), 3, 10, QChar(u'0'))
               .arg(int(height), 3, 10, QChar(u'0'))
               .arg(int(depth)) +
           kind;
}

// The filter alternates descriptions and patterns, separated by bars, with patterns of one group
// joined by semicolons. TIFF therefore has to be added in two places when GDI+ is there: to the
// combined image group and as a group of its own.
QString ppgSourceImage::dialogFilter(bool gdiplus) {
    QString f = u"Image Files|*gif;*.bmp;*.jpg;*.jpeg;*.ico;*.cur;*.wmf;*.emf;*.png"_s;
    if (gdiplus)
        f += u";*.tiff"_s;
    f +=
        u"|Bitmaps|*.bmp|GIFs|*.gif|Icons and Cursors|*.ico;*.cur|JPGs|*.jpg;*.jpeg|Meta Files|*.wmf;*.emf|PNGs|*.png|"_s;
    if (gdiplus)
        f += u"Tiff|*.tiff|"_s;
    f += u"All Files|*.*|"_s;
    return f;
}

ppgSourceImage::ppgSourceImage(QWidget* parent) : QDialog(parent) {
    setObjectName(u"ppgSourceImage"_s);
    setWindowTitle(u"图片来源"_s);
    setAcceptDrops(true);

    auto* page = new QWidget(this);
    page->setObjectName(u"page"_s);
    page->setFixedSize(platform::px(4800), platform::px(3600));
    auto* box = new QVBoxLayout(this);
    box->addWidget(page);
    buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    box->addWidget(buttons);
    buttons->button(QDialogButtonBox::Apply)->setEnabled(false);
    // OK applies only pending changes, so confirming an untouched page leaves the target's picture
    // as it was.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (changed_)
            ApplyChanges();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            &ppgSourceImage::ApplyChanges);

    Shape1 = new platform::Shape(page, u"Shape1"_s);
    platform::setTwipsGeometry(Shape1, 150, 210, 2880, 2880);
    ucAlphaImage1 = new PngImage(page, u"ucAlphaImage1"_s);
    platform::setTwipsGeometry(ucAlphaImage1, 165, 240, 2805, 2805);
    ucAlphaImage1->setOLEDropMode(1);
    // Handles drops on the preview control itself; dropEvent handles those the dialog receives.
    // Both load just the first file.
    connect(ucAlphaImage1, &PngImage::OLEDragDrop, this,
            [this](image::DropDataObject* data, std::int32_t&, short&, short&, float, float) {
                if (data && !data->Files.empty())
                    loadFile(QString::fromStdString(data->Files.front()));
            });

    cmdBrowse = new platform::CommandButton(page, u"cmdBrowse"_s, u"浏览"_s);
    platform::setTwipsGeometry(cmdBrowse, 3090, 240, 1605, 2100);
    connect(cmdBrowse, &QPushButton::clicked, this, &ppgSourceImage::cmdBrowse_Click);
    cmdClipBoard = new platform::CommandButton(page, u"cmdClipBoard"_s, u"从剪切板"_s);
    platform::setTwipsGeometry(cmdClipBoard, 3090, 2400, 1605, 480);
    connect(cmdClipBoard, &QPushButton::clicked, this, &ppgSourceImage::cmdClipBoard_Click);
    Command1 = new platform::CommandButton(page, u"Command1"_s, u"清除图片"_s);
    platform::setTwipsGeometry(Command1, 3090, 2940, 1605, 480);
    connect(Command1, &QPushButton::clicked, this, &ppgSourceImage::Command1_Click);

    cboIcon = new QComboBox(page);
    cboIcon->setObjectName(u"cboIcon"_s);
    QFont arial(u"Arial"_s);
    arial.setPointSizeF(8.25);
    cboIcon->setFont(arial);
    platform::setTwipsGeometry(cboIcon, 120, 3120, 2955, 330);
    cboIcon->hide();
    // The activated signal comes from a user's choice and not from setCurrentIndex, so
    // describePicture calls the handler itself after selecting an entry.
    connect(cboIcon, &QComboBox::activated, this, &ppgSourceImage::cboIcon_Click);

    lblFormat = new platform::Label(page, u"lblFormat"_s);
    platform::setTwipsGeometry(lblFormat, 165, 3120, 4605, 345);

    // Page initialisation: every picture loaded into the preview keeps its source bytes.
    ucAlphaImage1->setKeepOriginalFormat(true);
}

// Keeps the flag, the Apply button and listeners in step, so changed_ should not be written
// elsewhere. The signal is sent on each call, even when the value stays the same.
void ppgSourceImage::setChanged(bool on) {
    changed_ = on;
    buttons->button(QDialogButtonBox::Apply)->setEnabled(on);
    Q_EMIT changedState(on);
}

// Uses the preview control's size at the moment of the call; depth 0 leaves the colour depth to
// the reader.
IconRequest ppgSourceImage::previewRequest() const {
    return {ucAlphaImage1->width(), ucAlphaImage1->height(), 0};
}

void ppgSourceImage::clearPreview() {
    ucAlphaImage1->setVisible(false);
    ucAlphaImage1->ClearImage();
}

void ppgSourceImage::showPreview() {
    // Taking off 2 leaves one pixel of the frame free on each side. In a frame 192 pixels wide the
    // picture gets at most 190, and one 100 wide starts (192 - 100) / 2 = 46 pixels in from the
    // frame's left edge.
    const int availW = Shape1->width() - 2, availH = Shape1->height() - 2;
    std::int32_t w = 0, h = 0;
    ucAlphaImage1->GetImageScales(w, h, PngImage::ScaleFitNoEnlarge, availW, availH);
    ucAlphaImage1->setGeometry(Shape1->x() + (Shape1->width() - w) / 2,
                               Shape1->y() + (Shape1->height() - h) / 2, w, h);
    ucAlphaImage1->setVisible(true);
}

// Returns true for a picture with icon entries. By then cboIcon_Click has already reloaded and
// shown it, which is why callers call showPreview only on false.
bool ppgSourceImage::describePicture() {
    const auto entries = source::iconSizes(ucAlphaImage1->SourceDIB());
    if (!entries.empty()) {
        lblFormat->hide();
        cboIcon->clear();
        for (const auto& e : entries) {
            // Area plus depth orders the entries by size first and depth second for usual icon
            // sizes: 16x16 at 32 bit gives 288, 32x32 at 4 bit gives 1028 and 32x32 at 32 bit
            // gives 1056.
            const std::int32_t key = e[0] * e[1] + e[2];
            int at = 0;
            // Passing over equal keys as well keeps entries with the same key in the order they
            // were read.
            while (at < cboIcon->count() && cboIcon->itemData(at, SortKeyRole).toInt() <= key)
                ++at;
            cboIcon->insertItem(at, iconEntryText(e[0], e[1], e[2], e[3]));
            cboIcon->setItemData(at, key, SortKeyRole);
            cboIcon->setItemData(at, e[0], WidthRole);
            cboIcon->setItemData(at, e[1], HeightRole);
            cboIcon->setItemData(at, e[2], DepthRole);
        }
        cboIcon->show();
    } else {
        const image::c32bppDIB& dib = ucAlphaImage1->SourceDIB();
        QString text = u"%1 x %2 - "_s.arg(dib.Width()).arg(dib.Height());
        // Completes a text such as "640 x 480 - PNG file". A type not listed adds nothing after
        // the dash.
        switch (dib.ImageType()) {
        case image::FormatBitmap:
            text += u"Bitmap or JPG file"_s;
            break;
        case image::FormatMetafile:
        case image::FormatEnhMetafile:
            text += u"Windows Meta File"_s;
            break;
        case image::FormatBitmapAlpha:
        case image::FormatBitmapPremultiplied:
            text += u"Alpha Bitmap"_s;
            break;
        case image::FormatGif:
            text += dib.Alpha() ? u"Transparent GIF"_s : u"GIF file"_s;
            break;
        case image::FormatPng:
            text += u"PNG file"_s;
            break;
        default:
            break;
        }
        lblFormat->setCaption(text);
        cboIcon->hide();
        // Emptying the list matters beyond its look: its count is the return value, and its
        // current index tells ApplyChanges whether an entry was chosen.
        cboIcon->clear();
        lblFormat->show();
    }
    if (cboIcon->count() > 0) {
        // The last item has the highest key, so the largest entry is preselected. A single entry
        // leaves nothing to choose, and the list is then disabled.
        cboIcon->setCurrentIndex(cboIcon->count() - 1);
        cboIcon_Click();
        cboIcon->setEnabled(cboIcon->count() > 1);
    }
    return cboIcon->count() > 0;
}

void ppgSourceImage::loadFile(const QString& path) {
    clearPreview();
    IconRequest icon = previewRequest();
    if (ucAlphaImage1->LoadImage_FromFile(path, icon) && !describePicture())
        showPreview();
    // Set even when loading failed, because the earlier preview has already been cleared.
    setChanged(true);
}

void ppgSourceImage::cmdBrowse_Click() {
    platform::FileDialogRequest request;
    request.title = u"Select Image"_s;
    request.filter = dialogFilter(ucAlphaImage1->GDIplusEnabled());
    const QString path = platform::openFileDialog(request);
    if (!path.isEmpty())
        loadFile(path);
}

void ppgSourceImage::cmdClipBoard_Click() {
    // An image on the clipboard takes precedence; copied files are looked at only when there is
    // none, and then only the first.
    if (image::qt::clipboardImage()) {
        clearPreview();
        if (ucAlphaImage1->LoadImage_FromClipboard()) {
            showPreview();
            setChanged(true);
        }
        return;
    }
    const auto files = image::qt::clipboardFiles();
    if (files && !files->empty())
        loadFile(QString::fromStdString(files->front()));
}

void ppgSourceImage::Command1_Click() {
    clearPreview();
    // An emptied preview counts as a change too, so that the removal can be applied.
    setChanged(true);
}

void ppgSourceImage::cboIcon_Click() {
    const int at = cboIcon->currentIndex();
    if (at < 0)
        return;
    std::vector<std::uint8_t> bytes;
    // Fetched before clearPreview, since the chosen entry is decoded afresh from these bytes after
    // the preview's picture is gone.
    ucAlphaImage1->GetOriginalBytes(bytes);
    clearPreview();
    IconRequest icon{cboIcon->itemData(at, WidthRole).toInt(), cboIcon->itemData(at, HeightRole).toInt(),
                     cboIcon->itemData(at, DepthRole).toInt()};
    ucAlphaImage1->LoadImage_FromArray(bytes, icon);
    showPreview();
    setChanged(true);
}

void ppgSourceImage::SelectionChanged(PngImage* target) {
    // Without a target the preview stays as it is; only the pending change is dropped.
    if (!target) {
        target_ = nullptr;
        setChanged(false);
        return;
    }
    clearPreview();
    target_ = target;
    std::vector<std::uint8_t> bytes;
    if (target->GetOriginalBytes(bytes)) {
        IconRequest icon = previewRequest();
        if (ucAlphaImage1->LoadImage_FromArray(bytes, icon) && !describePicture())
            showPreview();
    }
    // Must come last: for an icon, describePicture runs cboIcon_Click, which marks the page as
    // changed although the user has done nothing yet.
    setChanged(false);
}

void ppgSourceImage::ApplyChanges() {
    if (!target_)
        return;
    std::vector<std::uint8_t> bytes;
    if (ucAlphaImage1->GetOriginalBytes(bytes)) {
        std::int32_t w = 0, h = 0, depth = 0;
        const int at = cboIcon->currentIndex();
        // isVisibleTo asks whether the list is hidden within the dialog, so the test also works
        // while the dialog itself is not on screen. For pictures without entries the three values
        // stay 0.
        if (cboIcon->isVisibleTo(this) && at >= 0) {
            w = cboIcon->itemData(at, WidthRole).toInt();
            h = cboIcon->itemData(at, HeightRole).toInt();
            depth = cboIcon->itemData(at, DepthRole).toInt();
        }
        target_->LoadFromPropertyPage(bytes, w, h, depth);
    } else {
        target_->ClearImage();
    }
    setChanged(false);
}

void ppgSourceImage::dragEnterEvent(QDragEnterEvent* e) {
    // Qt delivers no drop to a widget that did not accept the drag's entry, so drags without URLs
    // end here.
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void ppgSourceImage::dropEvent(QDropEvent* e) {
    image::DropDataObject data = image::qt::dropDataObject(e->mimeData());
    // A drop that yields no file name is left unaccepted and the preview untouched.
    if (!image::c32bppDIB::GetDroppedFileNames(&data) || data.Files.empty())
        return;
    e->acceptProposedAction();
    loadFile(QString::fromStdString(data.Files.front()));
}

} // namespace picturecontrol
