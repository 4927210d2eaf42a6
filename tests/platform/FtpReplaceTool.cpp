// One replacing upload, or one download of its name, and nothing else, for the tests that kill a
// program in the middle of it:
//   ftp_replace_tool put|get <port> <user> <password> <remote path> <record path> <local file> <time-out ms>
//   [<computer id>]
// put sends the local file's bytes, get writes the download to it; the computer id (16 lowercase
// hex digits) is the one the computer's jobs carry. Exits 0 when it ended Ok, 1 when it failed, 3
// on wrong arguments.
#include "platform/net/Transfer.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <chrono>

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    static const QRegularExpression idForm(u"^[0-9a-f]{16}$"_s);
    if ((args.size() != 9 && args.size() != 10) || (args[1] != u"put"_s && args[1] != u"get"_s) ||
        (args.size() == 10 && !idForm.match(args[9]).hasMatch()))
        return 3;
    platform::FtpServer server;
    server.host = u"127.0.0.1"_s;
    server.port = quint16(args[2].toUInt());
    server.user = args[3];
    server.password = args[4];
    server.baseFolder = u"/Tolvik/"_s;
    platform::Transfer inet;
    inet.setRequestTimeout(std::chrono::milliseconds(args[8].toInt()));
    if (args.size() == 10)
        inet.setComputerId(args[9].toLatin1());
    if (args[1] == u"get"_s) {
        if (!inet.GetReplaced(server, args[5], args[7], -1))
            return 3;
    } else {
        QFile source(args[7]);
        if (!source.open(QIODevice::ReadOnly) || !inet.PutDataReplacing(server, source.readAll(), args[5]))
            return 3;
    }
    return platform::WaitForTransfer(inet).result == platform::TransferResult::Ok ? 0 : 1;
}
