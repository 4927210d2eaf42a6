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

// What a scripted box showed.
struct ShownBox {
    QString text;
    QString title;
    MsgButtons buttons;
    MsgIcon icon;
};

namespace script {
// While active, boxes answer from the queue (or Ok / No / Cancel when it is empty) and are logged.
void begin();
void end();
bool active();
void answer(MsgResult r);
const QList<ShownBox>& shown();
void clearShown();
} // namespace script

} // namespace platform
