#pragma once
// The server's replies on the control connection, read as RFC 959 §4.2 writes them, and matched to
// the commands that asked for them. Not for use outside the transfer layer.
//
// A reply is one line "ddd text", or the lines from "ddd-text" to the first line that begins with
// the same code and a space. The lines in between are never replies, whatever they begin with (a
// server pads one that begins with digits, " 200 MB quota exceeded", but need not). "ddd " with no
// text is a whole reply. Each reply answers the oldest command still waiting; one that comes while
// none waits (the greeting) answers nothing.
#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace platform {

class FtpReplies {
  public:
    struct Exchange {
        QByteArray command; // as sent ("PASS" alone for the password)
        QByteArray reply;   // the reply's last line without its line end; empty while none came
    };

    // Forgets every exchange (a new step); a reply under way is still read to its end.
    void clear() { exchanges_.clear(); }
    void sent(QByteArrayView line);
    void received(QByteArrayView line);

    // The reply to the last exchange of the command (its "*" prefix, which only tells libcurl to
    // go on after a refusal, left out), or "" when none came.
    QByteArray replyTo(QByteArrayView command) const;
    // The same for the last command that begins so ("NLST", whatever its argument).
    QByteArray replyToCommandStarting(QByteArrayView prefix) const;
    // The code of that reply, 0 when none came.
    int codeOf(QByteArrayView command) const;

    // The line's code when it is "ddd" and a space or "-", else 0.
    static int codeOfLine(QByteArrayView line);
    // The size a reply "213 <bytes>" to SIZE tells, -1 for any other line.
    static qint64 sizeOfLine(QByteArrayView line);

  private:
    std::vector<Exchange> exchanges_;
    QByteArray openCode_; // "ddd" while a multi-line reply runs
};

} // namespace platform
