#include "platform/forms/Dialogs.h"

#include "platform/forms/Application.h"
#include "platform/forms/Form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>

using namespace Qt::StringLiterals;

namespace platform {
namespace {
struct Script {
    bool active = false;
    std::deque<MsgResult> answers;
    QList<ShownBox> shown;
    std::deque<QString> inputs;
    std::deque<QString> files;
    QList<ShownDialog> dialogs;
};
Script& state() {
    static Script s;
    return s;
}
MsgResult defaultAnswer(MsgButtons b) {
    switch (b) {
    case MsgButtons::Ok:
        return MsgResult::Ok;
    case MsgButtons::YesNo:
        return MsgResult::No;
    case MsgButtons::OkCancel:
        return MsgResult::Cancel;
    }
    return MsgResult::Ok;
}
QString appTitle(const QString& title) {
    return title.isEmpty() ? forms::applicationTitle() : title;
}
// The buttons' texts as the box shows them, in the order of the box's buttons, without the "&" of an
// access key.
QStringList buttonTexts(const QList<QAbstractButton*>& buttons) {
    QStringList out;
    for (const QAbstractButton* b : buttons)
        out.append(QString(b->text()).remove(u'&'));
    return out;
}
QString nextOf(std::deque<QString>& queue) {
    if (queue.empty())
        return {};
    QString v = std::move(queue.front());
    queue.pop_front();
    return v;
}
// The file dialog's list, with the sizes and dates in Chinese: Qt's file model writes them in the
// system's locale, whatever the program's.
class ChineseFileDetails : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files || role != Qt::DisplayRole)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        switch (index.column()) {
        case 1: // size, empty for a folder
            return files->isDir(source) ? QString() : fileSizeText(files->size(source));
        case 3: // date modified
            return chinese.toString(files->lastModified(source), QLocale::ShortFormat);
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};
// The file dialog's columns, fitted to what they show. Qt sizes them for Latin texts: each folder listed
// widens the columns after the name to their Chinese contents. And Qt's name column is so wide that the
// date lies beyond the list's right edge at the dialog's opening size: whenever the list's width changes
// or a folder is listed, the name column gives up what the others need to be seen whole without
// scrolling, keeping at least a third of the list.
class FileListColumns : public QObject {
  public:
    FileListColumns(QTreeView* list, QFileSystemModel* files) : QObject(list), list_(list) {
        connect(files, &QFileSystemModel::directoryLoaded, this, [this] {
            widenToContents();
            keepInSight();
        });
        list->viewport()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize) // once the header has followed the new width
            QTimer::singleShot(0, this, [this] { keepInSight(); });
        return false;
    }

  private:
    int columns() const { return list_->model()->columnCount(list_->rootIndex()); }
    void widenToContents() {
        for (int column = 1; column < columns(); ++column) {
            const int before = list_->columnWidth(column);
            list_->resizeColumnToContents(column);
            if (list_->columnWidth(column) < before)
                list_->setColumnWidth(column, before);
        }
    }
    void keepInSight() {
        int others = 0;
        for (int column = 1; column < columns(); ++column)
            if (!list_->isColumnHidden(column))
                others += list_->columnWidth(column);
        const int view = list_->viewport()->width();
        const int name = std::max(view - others, view / 3);
        if (name < list_->columnWidth(0))
            list_->setColumnWidth(0, name);
    }

    QTreeView* list_;
};

void fitColumns(QFileDialog& d, const QAbstractProxyModel& details) {
    auto* files = qobject_cast<QFileSystemModel*>(details.sourceModel());
    auto* list = d.findChild<QTreeView*>(u"treeView"_s);
    if (files && list)
        new FileListColumns(list, files);
}

// A visible window of the program that stays above the others (the splash), or null.
QWidget* topmostForm() {
    for (Form* f : forms::loaded())
        if (f->isVisible() && f->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            return f;
    return nullptr;
}

// The width a title bar needs for the title: its text in the title font (bold, as title bars set it)
// beside the window manager's buttons (icon, minimise, maximise, close), with a margin on each side.
int titleBarWidth(const QWidget* box, const QString& title) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    if (font.pointSizeF() < box->font().pointSizeF())
        font.setPointSizeF(box->font().pointSizeF());
    font.setBold(true);
    const QFontMetrics fm(font);
    const int bar = std::max(box->style()->pixelMetric(QStyle::PM_TitleBarHeight), fm.height() + 8);
    return fm.horizontalAdvance(title) + 6 * bar; // four buttons, a button's width of margin each side
}

// A box of the program: above every window of the program and with the keyboard focus when it
// shows, never left minimised, and at least as wide as its title needs in a title bar. While a topmost window
// is up (the splash), the box belongs to it and stays on top as well, so a window manager keeps it above.
template <class Dialog> class ProgramBox : public Dialog {
  public:
    explicit ProgramBox(QWidget* owner) : Dialog(owner) {
        if (owner && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            this->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        forms::keepFromMinimised(this);
    }

  protected:
    void showEvent(QShowEvent* e) override {
        fitTitle(this, titleBarWidth(this, this->windowTitle()));
        Dialog::showEvent(e); // sizes the box (a message box fixes its size here), then centres it
        this->raise();
        this->activateWindow();
    }

  private:
    // A message box sets its fixed size from its layout each time it shows: a row of the width
    // needed widens it.
    static void fitTitle(QMessageBox* box, int width) {
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
            grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                          grid->rowCount(), 0, 1, grid->columnCount());
    }
    static void fitTitle(QWidget* box, int width) {
        box->setMinimumWidth(std::max(box->minimumWidth(), width));
    }
};

// The box's owner: the topmost window while one is up, else the given one. The owner may go while
// the box is open (the box then goes with it), so the box lives on the heap and the holder deletes
// what is left of it.
template <class Dialog> struct BoxHolder {
    explicit BoxHolder(QWidget* otherwise = nullptr) {
        QWidget* top = topmostForm();
        box = new ProgramBox<Dialog>(top ? top : otherwise);
    }
    BoxHolder(const BoxHolder&) = delete;
    BoxHolder& operator=(const BoxHolder&) = delete;
    ~BoxHolder() { delete box.data(); }
    QPointer<Dialog> box;
    Dialog* operator->() const { return box.data(); }
};

QString fileDialog(ShownDialog::Kind kind, const FileDialogRequest& r) {
    auto& s = state();
    if (s.active) {
        s.dialogs.append({kind, {}, r.title, {}, r, {}});
        return nextOf(s.files);
    }
    QFileDialog d(QApplication::activeWindow(), r.title, r.folder);
    forms::keepFromMinimised(&d);
    // Qt's own dialog speaks the program's language; a desktop's native one would follow the session's.
    d.setOption(QFileDialog::DontUseNativeDialog);
    auto* details = new ChineseFileDetails(&d);
    d.setProxyModel(details);
    fitColumns(d, *details);
    d.setAcceptMode(kind == ShownDialog::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(kind == ShownDialog::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!r.filter.isEmpty())
        d.setNameFilters(qtNameFilters(r.filter));
    if (!r.defaultSuffix.isEmpty())
        d.setDefaultSuffix(r.defaultSuffix);
    d.setOption(QFileDialog::DontConfirmOverwrite, !r.confirmOverwrite);
    if (!r.fileName.isEmpty())
        d.selectFile(r.fileName);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return {};
    return d.selectedFiles().constFirst();
}
} // namespace

QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) {
    auto& s = state();
    BoxHolder<QInputDialog> d(s.active ? nullptr : QApplication::activeWindow());
    d->setWindowTitle(appTitle(title));
    d->setLabelText(prompt);
    for (auto* l : d->findChildren<QLabel*>())
        l->setTextFormat(Qt::PlainText);
    d->setTextValue(defaultText);
    d->setInputMode(QInputDialog::TextInput);
    if (s.active) {
        d->sizeHint(); // lays the dialog out, which makes its buttons
        QList<QAbstractButton*> buttons;
        if (auto* box = d->findChild<QDialogButtonBox*>())
            buttons = box->buttons();
        s.dialogs.append({ShownDialog::Input, prompt, title, defaultText, {}, buttonTexts(buttons)});
        return nextOf(s.inputs);
    }
    if (d->exec() != QDialog::Accepted || !d.box)
        return {};
    return d->textValue();
}

QString openFileDialog(const FileDialogRequest& request) {
    return fileDialog(ShownDialog::Open, request);
}
QString saveFileDialog(const FileDialogRequest& request) {
    return fileDialog(ShownDialog::Save, request);
}

QString fileSizeText(qint64 bytes) {
    if (bytes < 1024)
        return QString::number(bytes) + u" 字节"_s;
    static const QString units[] = {u"KB"_s, u"MB"_s, u"GB"_s, u"TB"_s};
    double value = double(bytes) / 1024;
    int unit = 0;
    // Decided on the value as its two decimals round it: 1023.995 KB reads 1.00 MB.
    for (; std::round(value * 100) >= 1024 * 100 && unit + 1 < int(std::size(units)); ++unit)
        value /= 1024;
    return QString::number(value, 'f', 2) + u' ' + units[unit];
}

QStringList qtNameFilters(const QString& windowsFilter) {
    QStringList parts = windowsFilter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString desc = parts[i].trimmed();
        const QString patterns = parts[i + 1].trimmed();
        if (patterns.isEmpty())
            continue;
        QString spaced = patterns;
        spaced.replace(u';', u' ');
        // A description that already names its patterns keeps them in Qt's spelling.
        const QString named = u'(' + patterns + u')';
        if (desc.contains(named))
            out.append(QString(desc).replace(named, u'(' + spaced + u')'));
        else
            out.append(desc + u" ("_s + spaced + u')');
    }
    return out;
}

MsgResult msgBox(const QString& text, MsgButtons buttons, const QString& title, MsgIcon icon) {
    auto& s = state();
    BoxHolder<QMessageBox> box;
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setWindowTitle(appTitle(title));
    switch (icon) {
    case MsgIcon::None:
        box->setIcon(QMessageBox::NoIcon);
        break;
    case MsgIcon::Critical:
        box->setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::Question:
        box->setIcon(QMessageBox::Question);
        break;
    case MsgIcon::Exclamation:
        box->setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Information:
        box->setIcon(QMessageBox::Information);
        break;
    }
    switch (buttons) {
    case MsgButtons::Ok:
        box->setStandardButtons(QMessageBox::Ok);
        break;
    case MsgButtons::YesNo:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MsgButtons::OkCancel:
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    }
    if (s.active) {
        s.shown.append({text, title, buttons, icon, buttonTexts(box->buttons())});
        if (s.answers.empty())
            return defaultAnswer(buttons);
        MsgResult r = s.answers.front();
        s.answers.pop_front();
        return r;
    }
    switch (box->exec()) {
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    case QMessageBox::Cancel:
        return MsgResult::Cancel;
    default:
        return buttons == MsgButtons::Ok ? MsgResult::Ok : defaultAnswer(buttons);
    }
}

namespace script {
void begin() {
    state() = Script{};
    state().active = true;
}
void end() {
    state() = Script{};
}
bool active() {
    return state().active;
}
void answer(MsgResult r) {
    state().answers.push_back(r);
}
const QList<ShownBox>& shown() {
    return state().shown;
}
void clearShown() {
    state().shown.clear();
    state().dialogs.clear();
}
void answerInput(const QString& text) {
    state().inputs.push_back(text);
}
void answerFile(const QString& path) {
    state().files.push_back(path);
}
const QList<ShownDialog>& dialogs() {
    return state().dialogs;
}
} // namespace script

} // namespace platform
