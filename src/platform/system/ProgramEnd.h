#pragma once
// How the program ends.
//
// - endProgram(): the explicit end (menu "退出", "取消" at the start-up prompt, the fatal error boxes).
//   Nothing after the call runs. By default the process exits with status 0 at once (every change is
//   already on disk, nothing is written on exit).
// - quitProgram(): the normal end once no visible form is left; the forms runtime calls it. By default
//   it leaves the application's event loop, so main() returns.
//
// Tests observe both through hooks. The end hook must not return: it throws (tests/support throws
// platform::ProgramEnded, which its application object catches at the event-loop boundary).
// Nested event loops of our own (modal forms, waits) call endProgram() again when they return while
// programEnded() holds, so no caller's code runs past an explicit end.
#include <exception>
#include <functional>

namespace platform {

[[noreturn]] void endProgram();

// Work the explicit end must not cut off (a running transfer's partial file): each action runs at
// every endProgram(), before the process exits or the test hook throws, in the order added.
void atProgramEnd(std::function<void()> action);

// Work that goes on after its window is gone and that the process must not cut off (a backup that
// puts the old copy back after 退出): `wait` returns once it has ended, within the work's own
// bound. endProgram() runs these waits after its end actions, and main() once the event loop has
// returned (finishBeforeExit). A wait that has anything to wait for hides the program's windows
// first (hideWindowsForExit), so the user sees the program end at once.
void beforeExit(std::function<void()> wait);
void finishBeforeExit();
void hideWindowsForExit();

// True once endProgram() has been called (tests reset it with resetProgramEnd()).
bool programEnded();
void resetProgramEnd();

using EndHook = std::function<void()>;
// Also clears programEnded(): a test that sets its hook starts afresh.
void setEndHook(EndHook hook);

void quitProgram();
using QuitHook = std::function<void()>;
void setQuitHook(QuitHook hook);

// What the test end hook throws.
struct ProgramEnded : std::exception {
    const char* what() const noexcept override { return "program ended"; }
};

} // namespace platform
