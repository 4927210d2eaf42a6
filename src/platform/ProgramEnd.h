#pragma once
// Ending the program at once (menu "退出", "取消" at the start-up prompt, the fatal error boxes).
#include <functional>

namespace platform {

// Ends the program now: nothing after the call runs. By default the process exits with status 0
// (every change is already on disk). Tests install a hook to observe the end; the hook must not
// return (it throws, or exits the process itself).
[[noreturn]] void endProgram();

using EndHook = std::function<void()>;
void setEndHook(EndHook hook);

} // namespace platform
