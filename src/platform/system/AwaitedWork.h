#pragma once
// Work that may wait long on the outside world (the print system), run beside the window thread: the
// windows meanwhile repaint, run their timers and answer the window system (its close requests
// among it), while the user's mouse and key input waits until the work has ended and is handled
// then. The work must end within a bound of its own; an explicit end of the program meanwhile is
// carried out once it has.
#include <functional>

namespace platform {

void awaitWork(const std::function<void()>& work);

} // namespace platform
