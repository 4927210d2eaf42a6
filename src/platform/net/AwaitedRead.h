#pragma once
// An HTTP read that holds the user's input but not the window: the read runs beside the window
// thread, which meanwhile repaints and runs its timers; mouse and key input, and the shortcuts keys
// make, wait until the read has ended and are handed on then, as they would be had the thread been
// blocked: a box the caller opens right after the read blocks the other windows, which then take
// none of it. A window's close request is handled at once: when that ends the program, the read is
// broken off and the call returns within a tenth of a second or so, leaving behind a name lookup
// that is still running.
#include "platform/net/Transfer.h"

#include <optional>

namespace platform {

// transfer.OpenURL(url), awaited as described above. Returns when the read has ended; none when the
// program's end broke it off (the caller then returns without a word).
std::optional<UrlReply> openUrlAwaited(const Transfer& transfer, const QString& url);

} // namespace platform
