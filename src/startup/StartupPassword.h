#pragma once
// The start-up password in the password file (records::passwordFilePath()), section "MShuJu", key
// "WShuJu". Its value is an Argon2id hash (libsodium crypto_pwhash_str) of the password's CP936
// bytes, never the password itself. The file's existence switches the protection on.
//
// Nothing here logs or shows a password.
#include <QString>

namespace startup {

class StartupPassword {
  public:
    // The password file exists.
    static bool isOn();

    // The stored value ("" when the file or the key is absent).
    static QString stored();

    // The hash of a password, "" when CP936 cannot hold it or hashing fails.
    static QString hash(const QString& password);

    // Whether the entry is the password the stored value stands for. A stored value that is no hash
    // (empty, or written by hand) matches only the empty entry.
    static bool matches(const QString& entry, const QString& storedValue);

    enum class SetResult { Ok, NotGbk, Failed };
    // Stores the hash of the password, creating the file (mode 0600) when missing.
    static SetResult set(const QString& password);

    enum class ClearResult { Cleared, NotSet, Failed };
    // Deletes the password file when it holds a password; NotSet when the key is empty or absent
    // (the file stays); Failed when the file cannot be deleted.
    static ClearResult clear();
};

} // namespace startup
