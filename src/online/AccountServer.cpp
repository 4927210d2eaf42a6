/*
 * Turns the installation settings into FTP server descriptions and supplies the file names used on
 * the account server. Both descriptions are rebuilt at each call and share the helpers for port
 * and name encoding. The account paths are joined without a check, so IsPlainName has to come
 * before them. Only the computer id is kept between calls, on disk or, failing that, in memory.
 */
#include "online/AccountServer.h"

#include "platform/ini/AtomicFile.h"
#include "platform/ini/Codepage.h"
#include "platform/net/SealedCopy.h"
#include "platform/system/BoundedFile.h"
#include "platform/system/InstallSettings.h"
#include "platform/system/Paths.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcAccountServer, "jgb.online.server")

namespace online {
namespace {

using platform::InstallSettings;
namespace setting = platform::setting;

// An unset port falls back quietly, an unusable one with a warning: "70000" parses but exceeds
// 65535, and "-1" does not parse at all.
quint16 portSetting(QStringView key) {
    const QString text = InstallSettings::value(key).trimmed();
    if (text.isEmpty())
        return 21;
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        qCWarning(lcAccountServer).noquote() << key << "is not a port number; 21 is used";
        return 21;
    }
    return quint16(port);
}

bool utf8Names() {
    return InstallSettings::value(setting::FtpNameEncoding)
               .trimmed()
               .compare(u"UTF-8"_s, Qt::CaseInsensitive) == 0;
}

} // namespace

quint16 AccountServerPort() {
    return portSetting(setting::AccountServerPort);
}

platform::FtpServer AccountServer() {
    platform::FtpServer s;
    s.host = InstallSettings::value(setting::AccountServerAddress).trimmed();
    s.port = AccountServerPort();
    s.user = InstallSettings::value(setting::AccountServerUser);
    if (s.user.isEmpty())
        s.user = u"tolvik"_s;
    // Not trimmed, unlike the address: spaces at either end count as part of the password.
    s.password = InstallSettings::value(setting::AccountServerPassword);
    s.baseFolder = u"/Tolvik/"_s;
    s.utf8Names = utf8Names();
    return s;
}

platform::FtpServer FeedbackServer() {
    platform::FtpServer s;
    s.host = InstallSettings::value(setting::FeedbackServerAddress).trimmed();
    s.port = portSetting(setting::FeedbackServerPort);
    s.user = InstallSettings::value(setting::FeedbackServerUser);
    s.password = InstallSettings::value(setting::FeedbackServerPassword);
    s.baseFolder = u"/"_s + s.user + u"/"_s;
    s.utf8Names = utf8Names();
    return s;
}

bool IsPlainName(const QString& text) {
    // The pair of dots is looked for in the whole text because a single dot is allowed: "a.b"
    // passes, "a..b" does not.
    if (text.contains(u"..") || !platform::canEncodeGbk(text))
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F))
            return false;
        if (QStringView(u" \\/:*?\"<>|").contains(c))
            return false;
    }
    return true;
}

QString AccountFile(const QString& account) {
    return u"Data/Corvane/ID/"_s + account + u".txt"_s;
}

QByteArray ComputerId() {
    static QByteArray forThisRun;
    const QString path = platform::systemDrive() + u"/Computer.id"_s;
    if (const auto kept = platform::BoundedFile::read(path, 64)) {
        // The id is stored with a line feed after it, hence the trimming; content that is no id
        // leads to a new one below.
        const QByteArray id = kept->trimmed();
        if (platform::SealedCopy::isComputerId(id))
            return id;
    }
    // Made once per run, so later calls return the same id even while the write below keeps
    // failing; each of them tries the write again.
    if (forThisRun.isEmpty())
        forThisRun = platform::SealedCopy::newComputerId();
    if (!platform::AtomicFile::replace(path, forThisRun + '\n', 0600))
        qCWarning(lcAccountServer) << "this computer's id could not be kept:" << platform::AtomicFile::lastFailure();
    return forThisRun;
}

QString BackupFile(const QString& account) {
    return u"Data/Corvane/ShuJu/"_s + account + u"-岚舟记工表.qbx"_s;
}

} // namespace online
