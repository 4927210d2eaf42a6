/*
 * Turns an error code into a box and, for a fatal code, into the end of the program. The box text
 * and the decision to end both take the fatal flag from describe(), so the two agree. A failed
 * write is logged first and then takes the same path as D1.
 */
#include "CodedError.h"

#include "platform/forms/Dialogs.h"
#include "platform/system/ProgramEnd.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcCodedError, "jgb.records.error")

namespace records {
namespace {
struct Coded {
    QString code;
    bool fatal;
};
Coded describe(ErrorCode code) {
    switch (code) {
    case ErrorCode::D1:
        return {u"D1"_s, true};
    case ErrorCode::G1:
        return {u"G1"_s, true};
    case ErrorCode::T1:
        return {u"T1"_s, false};
    case ErrorCode::T2:
        return {u"T2"_s, false};
    }
    // Reached only by a value outside the enumerators: it counts as fatal, and the text shows no
    // code.
    return {QString(), true};
}
} // namespace

QString codedErrorText(ErrorCode code) {
    const Coded c = describe(code);
    return u"程序发生错误！错误代码"_s + c.code + u"！"_s + u"\r\n"_s +
           (c.fatal ? u"【该错误为致命错误，程序将自动关闭】"_s
                    : u"【该错误为非致命错误，程序将自动处理】"_s);
}

void showCodedError(ErrorCode code) {
    if (code == ErrorCode::G1)
        platform::msgBox(codedErrorText(code), platform::MsgButtons::Ok, u"岚舟记工表"_s,
                         platform::MsgIcon::Critical);
    else
        platform::msgBox(codedErrorText(code), platform::MsgButtons::Ok, u"提示"_s, platform::MsgIcon::None);
    // endProgram() does not return, so a caller goes on only after T1 or T2.
    if (describe(code).fatal)
        platform::endProgram();
}

void showWriteError(const QString& file, const QString& reason) {
    if (file.isEmpty())
        qCCritical(lcCodedError).noquote() << "error D1: a write failed:" << reason;
    else
        qCCritical(lcCodedError).noquote() << "error D1: writing" << file << "failed:" << reason;
    showCodedError(ErrorCode::D1);
}

} // namespace records
