/*
 * Loads a library with dlopen and calls its functions by name through libffi. DllLoad must succeed
 * before CallFunc, which looks a name up, remembers the last address and reuses it while the name
 * stays the same.
 */
#include "image/system/cCDECL.h"

#include <cerrno>
#include <dlfcn.h>
#include <ffi.h>

namespace image {

static_assert(sizeof(intptr_t) == sizeof(long), "arguments travel as long");

bool cCDECL::DllLoad(const std::string& name) {
    library_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_)
        return false;
    // The same name may lie at another address in the new library, so the cached one must not be
    // reused.
    resolveAnew_ = true;
    return true;
}

bool cCDECL::DllUnload() {
    if (!library_)
        return false;
    bool freed = dlclose(library_) == 0;
    library_ = nullptr;
    lastAddress_ = nullptr;
    lastName_.clear();
    return freed;
}

std::int32_t cCDECL::CallFunc(const std::string& function, std::initializer_list<intptr_t> args) {
    if (!library_)
        throw cCDECLError(ErrDllNotLoaded, "DLL not loaded");
    if (resolveAnew_ || function != lastName_ || !lastAddress_) {
        ++lookups_;
        void* address = dlsym(library_, function.c_str());
        if (!address)
            throw cCDECLError(ErrFunctionNotFound, "Failed to locate function: " + function);
        lastAddress_ = address;
        lastName_ = function;
        resolveAnew_ = false;
    }
    // The arrays below hold MaxParameters entries, so this check must come before they are filled.
    if (args.size() > MaxParameters)
        throw cCDECLError(ErrTooManyParameters, "Too many parameters");

    ffi_type* types[MaxParameters];
    long values[MaxParameters];
    void* slots[MaxParameters];
    unsigned n = 0;
    for (intptr_t a : args) {
        types[n] = &ffi_type_slong;
        values[n] = static_cast<long>(a);
        // libffi takes pointers to the values, so the array must stay alive until ffi_call
        // returns.
        slots[n] = &values[n];
        ++n;
    }
    ffi_cif cif;
    // The result is a 32-bit int: libffi widens it to a whole register with its sign.
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, n, &ffi_type_sint32, types) != FFI_OK)
        throw cCDECLError(ErrTooManyParameters, "Too many parameters");
    ffi_arg result = 0;
    errno = 0;
    ffi_call(&cif, FFI_FN(lastAddress_), &result, slots);
    // Saved straight after the call, before other library code can overwrite errno.
    lastError_ = errno;
    return static_cast<std::int32_t>(static_cast<ffi_sarg>(result));
}

} // namespace image
