#pragma once
// An HTTP read that blocks the user's input but not the window: the read runs beside the window
// thread, which meanwhile repaints and runs its timers; mouse and key input waits until the read has
// ended and is handled then, as it would be had the thread been blocked.
#include "platform/net/Transfer.h"

namespace platform {

// transfer.OpenURL(url), awaited as described above. Returns when the read has ended.
UrlReply openUrlAwaited(const Transfer& transfer, const QString& url);

} // namespace platform
