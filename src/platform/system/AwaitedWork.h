#pragma once
// Work that may wait long on the outside world (the print system), run beside the window thread: the
// windows meanwhile repaint, run their timers, answer the window system and take the user's input
// as at any time, so the caller keeps a modal window up (the print page) that ignores it: input
// held until the work has ended would be taken then by whatever comes next (an Escape pressed
// during the wait would close the box that says how it went). The work must end within a bound of
// its own; an explicit end of the program meanwhile is carried out once it has.
#include <functional>

namespace platform {

void awaitWork(const std::function<void()>& work);

} // namespace platform
