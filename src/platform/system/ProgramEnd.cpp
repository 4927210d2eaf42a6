#include "platform/system/ProgramEnd.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {
struct EndState {
    EndHook endHook;
    QuitHook quitHook;
    std::vector<std::function<void()>> endActions;
    bool ended = false;
};
EndState& state() {
    static EndState s;
    return s;
}
} // namespace

void endProgram() {
    state().ended = true;
    // A copy: an action may add another one.
    const auto actions = state().endActions;
    for (const auto& action : actions)
        action();
    if (state().endHook)
        state().endHook();
    std::fflush(nullptr);
    std::_Exit(0);
}

void atProgramEnd(std::function<void()> action) {
    state().endActions.push_back(std::move(action));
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
