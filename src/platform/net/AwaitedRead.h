#pragma once
// An HTTP read that holds the user's input but not the window: the read runs beside the window
// thread, which meanwhile repaints and runs its timers; mouse and key input waits until the read has
// ended and is handled then, as it would be had the thread been blocked. A window's close box is
// handled at once: when that ends the program, the read is broken off within about a second.
#include "platform/net/Transfer.h"

#include <optional>

namespace platform {

// transfer.OpenURL(url), awaited as described above. Returns when the read has ended; none when the
// program's end broke it off (the caller then returns without a word).
std::optional<UrlReply> openUrlAwaited(const Transfer& transfer, const QString& url);

} // namespace platform
