#include "platform/system/ProgramEnd.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
struct EndState {
    EndHook endHook;
    QuitHook quitHook;
    bool ended = false;
};
EndState& state() {
    static EndState s;
    return s;
}
} // namespace

void endProgram() {
    state().ended = true;
    if (state().endHook)
        state().endHook();
    std::fflush(nullptr);
    std::_Exit(0);
}

bool programEnded() {
    return state().ended;
}
void resetProgramEnd() {
    state().ended = false;
}

void setEndHook(EndHook h) {
    state().endHook = std::move(h);
}

void quitProgram() {
    if (state().quitHook) {
        state().quitHook();
        return;
    }
    QCoreApplication::quit();
}

void setQuitHook(QuitHook h) {
    state().quitHook = std::move(h);
}

} // namespace platform
