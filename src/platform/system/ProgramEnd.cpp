/*
 * Runs the two ways out of the program over one shared state. The explicit end sets the flag, then
 * runs the end actions, the exit waits and the end hook, and last leaves the process; the normal
 * end calls its hook or else quits the event loop. Actions and waits stay in their lists after
 * running, so a later end runs them again.
 */
#include "platform/system/ProgramEnd.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {
struct EndState {
    EndHook endHook;
    QuitHook quitHook;
    std::vector<std::function<void()>> endActions;
    std::vector<std::function<void()>> exitWaits;
    bool ended = false;
};
EndState& state() {
    static EndState s;
    return s;
}
} // namespace

void endProgram() {
    // Set first, so that an action or wait that asks programEnded() already gets true.
    state().ended = true;
    // A copy: an action may add another one.
    const auto actions = state().endActions;
    for (const auto& action : actions)
        action();
    finishBeforeExit();
    if (state().endHook)
        state().endHook();
    // _Exit runs no static destructors or atexit handlers and need not flush stdio, so buffered
    // output is flushed by hand.
    std::fflush(nullptr);
    std::_Exit(0);
}

void atProgramEnd(std::function<void()> action) {
    state().endActions.push_back(std::move(action));
}

void beforeExit(std::function<void()> wait) {
    state().exitWaits.push_back(std::move(wait));
}

void finishBeforeExit() {
    const auto waits = state().exitWaits;
    for (const auto& wait : waits)
        wait();
}

void hideWindowsForExit() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        w->hide();
    // Out to the window system now: the waits after this block the event loop.
    QGuiApplication::sync();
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
