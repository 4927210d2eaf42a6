#pragma once
// The two FTP servers of the online services as the installation settings describe them, the
// account server's files, and the rule for texts that become parts of file names and remote paths.
//
// Account server: `AccountServerAddress` (a bare dotted IPv4 address, also pinged by the online
// test), `AccountServerPort` (default 21), `AccountServerUser` (default "tolvik"),
// `AccountServerPassword`, base folder "/Tolvik/". Feedback server: `FeedbackServerAddress`,
// `FeedbackServerPort` (default 21), `FeedbackServerUser`, `FeedbackServerPassword`, base folder "/"
// + the feedback user + "/". Names go as CP936 bytes unless `FtpNameEncoding` is "UTF-8". The
// settings are read at each call; an unset address makes every transfer fail as "not set".
#include "platform/net/Transfer.h"

#include <QString>

namespace online {

// The account server's FTP port from its setting; 21 when it is unset or not a port number.
quint16 AccountServerPort();

platform::FtpServer AccountServer();
platform::FtpServer FeedbackServer();

// True when the text may form part of a remote path, a local file name and a transfer command:
// no space, no ".." , no control character (C0, DEL, C1), none of \ / : * ? " < > |, and nothing
// CP936 cannot hold. The empty text counts as plain; callers check emptiness themselves.
bool IsPlainName(const QString& text);

// "Data/Corvane/ID/" + account + ".txt": the account's file, holding its encoded password.
QString AccountFile(const QString& account);
// "Data/Corvane/ShuJu/" + account + "-岚舟记工表.qbx": the account's backup of the record file.
QString BackupFile(const QString& account);

// This computer's id on the account server (16 lowercase hex digits): it names the temporary files
// of its uploads there and goes into the backup's seals. Kept in the private folder ("Computer.id",
// mode 0600), made there at the first use; where it cannot be kept, a new one for this run.
QByteArray ComputerId();

} // namespace online
