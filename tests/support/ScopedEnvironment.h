#pragma once
// Keeps environment variables for a scope: whatever the test sets or unsets of them, each is set back
// to what it was (or unset again) when the guard goes, a failed assertion's early return included.
//
//     support::ScopedEnvironment env{"HOME", "XDG_STATE_HOME"};
//     qputenv("HOME", ...);
#include <QByteArray>

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace support {

class ScopedEnvironment {
  public:
    ScopedEnvironment(std::initializer_list<const char*> names) {
        for (const char* name : names)
            saved_.emplace_back(name, qEnvironmentVariableIsSet(name)
                                          ? std::optional<QByteArray>(qgetenv(name))
                                          : std::nullopt);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

} // namespace support
