#pragma once
// One service for message boxes, input boxes and file dialogs. Tests script it: answers are queued,
// every text shown is logged, and no real dialog opens while a script is active.
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

enum class MsgButtons { Ok, YesNo, OkCancel };
enum class MsgIcon { None, Critical, Question, Exclamation, Information };
enum class MsgResult { Ok, Yes, No, Cancel };

// A modal message box with plain text. An empty title shows the application's title.
MsgResult msgBox(const QString& text, MsgButtons buttons = MsgButtons::Ok, const QString& title = {},
                 MsgIcon icon = MsgIcon::None);

// An input box: the prompt, a title (empty: the application's title) and the preset text. Returns the
// text entered, or "" when it is cancelled (the windows take "" as a cancel).
QString inputBox(const QString& prompt, const QString& title = {}, const QString& defaultText = {});

// An open or save dialog. The filter is given as the windows give it: description and pattern list
// pairs separated by "|", patterns by ";" ("图片文件 [.png]|*.png|", "Text Files (*.txt)|*.txt").
struct FileDialogRequest {
    QString title;                // empty: the dialog's own title
    QString filter;               // empty: every file
    QString fileName;             // preset name
    QString folder;               // initial folder, empty: the dialog's choice
    QString defaultSuffix;        // added to a name typed without one (save), e.g. "bmp"
    bool confirmOverwrite = true; // save: ask before replacing an existing file
};
// The chosen path, or "" when the dialog is cancelled. The save dialog asks before replacing a file unless
// the request says not to.
QString openFileDialog(const FileDialogRequest& request);
QString saveFileDialog(const FileDialogRequest& request);
// The filter in Qt's form ("desc (*.a *.b)" entries), as the real dialog shows it.
QStringList qtNameFilters(const QString& windowsFilter);
// A file's size as the file dialogs list it, as a Chinese desktop writes it: "47 字节" under 1 KB, else
// KB, MB, GB or TB (of 1024 each) with two decimals, in the first unit whose rounded value stays below
// 1024, TB the last ("1.00 MB", never "1024.00 KB").
QString fileSizeText(qint64 bytes);

// What a scripted box showed.
struct ShownBox {
    QString text;
    QString title;
    MsgButtons buttons;
    MsgIcon icon;
    QStringList
        buttonTexts; // as the real box would show them ("确定", "是(Y)", ...), access keys without "&"
};

// What a scripted input box or file dialog showed.
struct ShownDialog {
    enum Kind { Input, Open, Save } kind;
    QString prompt; // input boxes
    QString title;
    QString defaultText;       // input boxes
    FileDialogRequest request; // file dialogs
    QStringList buttonTexts;   // input boxes: as the real box would show them, access keys without "&"
};

namespace script {
// While active, message boxes answer from the queue (or Ok / No / Cancel when it is empty) and are logged.
void begin();
void end();
bool active();
void answer(MsgResult r);
const QList<ShownBox>& shown();
void clearShown();
// Input boxes and file dialogs answer from their own queues; an empty queue cancels ("").
void answerInput(const QString& text);
void answerFile(const QString& path);
const QList<ShownDialog>& dialogs();
} // namespace script

} // namespace platform
