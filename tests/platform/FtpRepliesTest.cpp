// The control connection's replies read as RFC 959 writes them and matched to their commands.
#include "platform/net/FtpReplies.h"

#include <gtest/gtest.h>

using platform::FtpReplies;

namespace {

// Plays scripted control connections into FtpReplies and checks which reply it pairs with which
// command. Each script is a list of Line entries, fed in order by replay(): what we sent goes to
// sent(), what the server answered to received(). The test then asks replyTo() for a single
// command of the exchange. Nothing here opens a socket, so the order of the entries alone decides
// the pairing.
struct Line {
    bool out; // sent by us
    const char* text;
};

// Returns the finished state by value, so each row of a case table owns its own exchange and no
// reply leaks from one row into the next.
FtpReplies replay(std::initializer_list<Line> lines) {
    FtpReplies r;
    for (const Line& l : lines) {
        if (l.out)
            r.sent(l.text);
        else
            r.received(l.text);
    }
    return r;
}

TEST(FtpReplies, EachReplyAnswersItsOwnCommand) {
    const struct {
        const char* what;
        FtpReplies replies;
        const char* command;
        const char* reply;
    } cases[] = {
        {"the greeting answers nothing",
         replay({{false, "220 Welcome\r\n"}, {true, "USER u\r\n"}, {false, "331 Password\r\n"}}), "USER u",
         "331 Password"},
        {"a refusal with no text is a whole reply",
         replay({{true, "RNFR a\r\n"},
                 {false, "350 Ready\r\n"},
                 {true, "RNTO b\r\n"},
                 {false, "550 \r\n"},
                 {true, "DELE c\r\n"},
                 {false, "250 Deleted\r\n"}}),
         "RNTO b", "550 "},
        {"an indented line of digits inside a refusal is no reply",
         replay({{true, "RNTO b\r\n"},
                 {false, "550-Refused:\r\n"},
                 {false, " 200 MB quota exceeded\r\n"},
                 {false, "550 Refused.\r\n"},
                 {true, "DELE c\r\n"},
                 {false, "250 Deleted\r\n"}}),
         "RNTO b", "550 Refused."},
        {"a line of another code inside a multi-line reply is no reply",
         replay({{true, "SIZE f\r\n"},
                 {false, "213-Size\r\n"},
                 {false, "200 not the end\r\n"},
                 {false, "213 42\r\n"}}),
         "SIZE f", "213 42"},
        {"the password is kept as PASS alone", replay({{true, "PASS secret\r\n"}, {false, "230 In\r\n"}}),
         "PASS", "230 In"},
        {"a command is matched without its star", replay({{true, "DELE c\r\n"}, {false, "250 Deleted\r\n"}}),
         "*DELE c", "250 Deleted"},
        {"a command whose reply never came has none",
         replay({{true, "RNFR a\r\n"}, {false, "350 Ready\r\n"}, {true, "RNTO b\r\n"}}), "RNTO b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected text has no line end although the scripts send "\r\n", and a command still
        // unanswered gives an empty reply, not that of the command before it.
        EXPECT_EQ(c.replies.replyTo(c.command), QByteArray(c.reply));
    }
}

// A code counts only when three digits open the line and a space or hyphen follows: "550 " gives
// 550, while the bare "550" gives 0, as does a line that starts with a space.
TEST(FtpReplies, CodesOfLines) {
    EXPECT_EQ(FtpReplies::codeOfLine("550 "), 550);
    EXPECT_EQ(FtpReplies::codeOfLine("213-Size"), 213);
    EXPECT_EQ(FtpReplies::codeOfLine(" 200 MB"), 0);
    EXPECT_EQ(FtpReplies::codeOfLine("550"), 0);
    EXPECT_EQ(FtpReplies::codeOfLine("55x text"), 0);
}

} // namespace
