/*
 * Runs the hook if one is set, then flushes the C streams, because _Exit skips that, destructors
 * and exit handlers.
 */
#include "ProgramEnd.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
EndHook& hook() {
    static EndHook h;
    return h;
}
} // namespace

void endProgram() {
    if (hook())
        hook()();
    std::fflush(nullptr);
    std::_Exit(0);
}

void setEndHook(EndHook h) { hook() = std::move(h); }

} // namespace platform
