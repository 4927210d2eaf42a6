/*
 * Pairs what goes out on the control connection with what comes back. sent() appends an exchange
 * with an empty reply, received() fills the oldest empty one once a reply is complete, and the
 * lookups search from the newest back. Lines must arrive in wire order, since position alone
 * decides the match.
 */
#include "platform/net/FtpReplies.h"

#include <algorithm>

namespace platform {
namespace {

QByteArray withoutLineEnd(QByteArrayView line) {
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
        line.chop(1);
    return line.first(std::min<qsizetype>(line.size(), 600)).toByteArray();
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

int FtpReplies::codeOfLine(QByteArrayView line) {
    if (line.size() < 4 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2]))
        return 0;
    if (line[3] != ' ' && line[3] != '-')
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

qint64 FtpReplies::sizeOfLine(QByteArrayView line) {
    // A non-zero code proves at least four bytes, so line[3] and sliced(4) stay in range.
    if (codeOfLine(line) != 213 || line[3] != ' ')
        return -1;
    bool ok = false;
    const qint64 bytes = line.sliced(4).trimmed().toLongLong(&ok);
    return ok && bytes >= 0 ? bytes : -1;
}

void FtpReplies::sent(QByteArrayView line) {
    QByteArray command = withoutLineEnd(line);
    // Dropped before storing, so no exchange's command holds the password.
    if (command.startsWith("PASS "))
        command = "PASS";
    exchanges_.push_back({command, {}});
}

void FtpReplies::received(QByteArrayView raw) {
    const QByteArray line = withoutLineEnd(raw);
    if (!openCode_.isEmpty()) {
        // Inside a multi-line reply only its own code and a space ends it.
        if (!(line.size() >= 4 && line.startsWith(openCode_) && line[3] == ' '))
            return;
        openCode_.clear();
    } else if (codeOfLine(line) == 0) {
        return; // no reply line
    } else if (line[3] == '-') {
        openCode_ = line.left(3);
        return;
    }
    // A line that gets here has at least four bytes, so a filled reply is never taken for a
    // waiting one.
    for (Exchange& e : exchanges_)
        if (e.reply.isEmpty()) {
            e.reply = line;
            return;
        }
}

QByteArray FtpReplies::replyTo(QByteArrayView command) const {
    if (command.startsWith('*'))
        command = command.sliced(1);
    // A command sent twice gives its later reply, empty while that one still waits.
    for (auto e = exchanges_.rbegin(); e != exchanges_.rend(); ++e)
        if (e->command == command)
            return e->reply;
    return {};
}

QByteArray FtpReplies::replyToCommandStarting(QByteArrayView prefix) const {
    for (auto e = exchanges_.rbegin(); e != exchanges_.rend(); ++e)
        if (e->command.startsWith(prefix))
            return e->reply;
    return {};
}

int FtpReplies::codeOf(QByteArrayView command) const {
    return codeOfLine(replyTo(command));
}

} // namespace platform
