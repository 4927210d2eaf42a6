/*
 * Keeps the start-up password as a salted hash in an INI file and checks entries against it. set()
 * encodes and hashes the text and writes the result; matches() takes the value that stored() reads
 * back and lets libsodium verify the entry. Both directions must use the same CP936 encoding, or a
 * correct password would no longer verify.
 */
#include "StartupPassword.h"

#include "platform/ini/Codepage.h"
#include "records/RecordFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <sodium.h>

using namespace Qt::StringLiterals;

namespace startup {
namespace {
Q_LOGGING_CATEGORY(lcPassword, "jgb.startup.password")

bool sodiumReady() {
    // sodium_init() returns 0 the first time, 1 when already initialised and -1 on failure. The
    // static keeps the first result for the life of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}
} // namespace

bool StartupPassword::isOn() {
    return QFileInfo::exists(records::passwordFilePath());
}

QString StartupPassword::stored() {
    return records::GetFromINI(u"MShuJu"_s, u"WShuJu"_s, records::passwordFilePath());
}

QString StartupPassword::hash(const QString& password) {
    std::optional<QByteArray> bytes = platform::encodeGbk(password);
    if (!bytes || !sodiumReady())
        return {};
    char out[crypto_pwhash_STRBYTES];
    const int r = crypto_pwhash_str(out, bytes->constData(), static_cast<unsigned long long>(bytes->size()),
                                    crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    // The plain bytes are wiped before the result is examined, so the failure path clears them
    // too.
    sodium_memzero(bytes->data(), size_t(bytes->size()));
    if (r != 0) {
        qCWarning(lcPassword) << "password hashing failed";
        return {};
    }
    // The text carries its own random salt and cost settings, so hashing one password twice gives
    // different strings; compare through matches(), never by equality.
    return QString::fromLatin1(out);
}

bool StartupPassword::matches(const QString& entry, const QString& storedValue) {
    const QByteArray hashed = storedValue.toLatin1();
    if (!storedValue.startsWith(u"$argon2"_s) || !sodiumReady())
        return entry.isEmpty();
    std::optional<QByteArray> bytes = platform::encodeGbk(entry);
    if (!bytes)
        return false;
    const bool ok = crypto_pwhash_str_verify(hashed.constData(), bytes->constData(),
                                             static_cast<unsigned long long>(bytes->size())) == 0;
    sodium_memzero(bytes->data(), size_t(bytes->size()));
    return ok;
}

StartupPassword::SetResult StartupPassword::set(const QString& password) {
    // Tested separately because hash() returns an empty string for unencodable text and for a
    // hashing failure alike.
    if (!platform::canEncodeGbk(password))
        return SetResult::NotGbk;
    const QString h = hash(password);
    if (h.isEmpty())
        return SetResult::Failed;
    if (records::WriteToINIUnchecked(u"MShuju"_s, u"WShuJu"_s, h, records::passwordFilePath()) != 1) {
        qCWarning(lcPassword) << "the password file cannot be written";
        return SetResult::Failed;
    }
    return SetResult::Ok;
}

StartupPassword::ClearResult StartupPassword::clear() {
    // A file without a value stays in place, so isOn() remains true after NotSet.
    if (stored().isEmpty())
        return ClearResult::NotSet;
    if (!QFile::remove(records::passwordFilePath())) {
        qCWarning(lcPassword) << "the password file cannot be deleted";
        return ClearResult::Failed;
    }
    return ClearResult::Cleared;
}

} // namespace startup
