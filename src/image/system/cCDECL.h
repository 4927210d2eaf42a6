#pragma once
// Calls a function of a library loaded by name, with the C calling convention, by name and with up to
// five pointer-sized integer arguments (libffi builds the call). Used where a function of a run-time
// library is known only by its name.
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace image {

// The caller's run-time error: number, source "cCDECL" and description.
class cCDECLError : public std::runtime_error {
  public:
    cCDECLError(uint32_t number, const std::string& description)
        : std::runtime_error(description), number_(number) {}
    uint32_t number() const { return number_; }
    static const char* source() { return "cCDECL"; }

  private:
    uint32_t number_;
};

class cCDECL {
  public:
    static constexpr uint32_t ErrDllNotLoaded = 0x80040000u;
    static constexpr uint32_t ErrFunctionNotFound = 0x80040001u;
    static constexpr uint32_t ErrTooManyParameters = 0x80040002u;
    static constexpr int MaxParameters = 5;

    cCDECL() = default;
    // The library is not unloaded with the object (only DllUnload frees it).
    ~cCDECL() = default;
    cCDECL(const cCDECL&) = delete;
    cCDECL& operator=(const cCDECL&) = delete;

    // Loads the library by name; true on success, and the next CallFunc resolves its function anew.
    // On failure the handle is dropped (a library loaded before is not freed).
    bool DllLoad(const std::string& name);
    // Frees the loaded library; false when none is loaded.
    bool DllUnload();
    // Calls `function` of the loaded library with the given arguments, each passed as a pointer-sized
    // integer, and returns its 32-bit result, sign-extended: zlib's Z_DATA_ERROR reads -3. Throws
    // cCDECLError: "DLL not loaded", "Failed to locate function: <name>",
    // "Too many parameters" (checked after the look-up, so a known function is cached even then).
    std::int32_t CallFunc(const std::string& function, std::initializer_list<intptr_t> args = {});
    // errno as the last CallFunc left it (set to 0 before the call).
    int LastError() const { return lastError_; }
    // Number of name look-ups made so far (a repeated call of the same function makes none).
    int lookupCount() const { return lookups_; }

  private:
    void* library_ = nullptr;
    bool resolveAnew_ = false;
    std::string lastName_;
    void* lastAddress_ = nullptr;
    int lastError_ = 0;
    int lookups_ = 0;
};

} // namespace image
