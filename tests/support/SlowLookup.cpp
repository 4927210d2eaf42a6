/*
 * Takes the place of the C library's getaddrinfo, so that a lookup of kSlowHost blocks on a
 * condition variable shared with the SlowLookups guard. The guard sets a flag and a limit, and its
 * end clears the flag and wakes the waiters, while waitForLookup watches the count that blocked
 * lookups raise. Each lookup then goes on to the real function.
 */
#include "support/SlowLookup.h"

#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>

namespace support {
namespace {

// Never destroyed: a lookup left behind by libcurl may still wait when the program exits.
struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    std::chrono::milliseconds limit{};
    int waiting = 0;
};
State& state() {
    static State* s = new State;
    return *s;
}

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

} // namespace

SlowLookups::SlowLookups(std::chrono::milliseconds limit) {
    const std::lock_guard lock(state().mutex);
    state().held = true;
    state().limit = limit;
}

SlowLookups::~SlowLookups() {
    {
        const std::lock_guard lock(state().mutex);
        state().held = false;
    }
    state().changed.notify_all();
}

bool SlowLookups::waitForLookup(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state().mutex);
    return state().changed.wait_for(lock, timeout, [] { return state().waiting > 0; });
}

} // namespace support

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
    // RTLD_NEXT skips this definition; a search from the start could find it again and recurse.
    static const auto real = reinterpret_cast<support::GetAddrInfo>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node && std::strcmp(node, support::kSlowHost) == 0) {
        support::State& s = support::state();
        std::unique_lock lock(s.mutex);
        if (s.held) {
            ++s.waiting;
            s.changed.notify_all();
            // The wait releases the mutex, so the guard can meanwhile clear held.
            s.changed.wait_for(lock, s.limit, [&] { return !s.held; });
            --s.waiting;
        }
        node = "127.0.0.1";
    }
    return real ? real(node, service, hints, res) : EAI_SYSTEM;
}
