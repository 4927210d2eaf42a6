#pragma once
// What the HTTP and FTP sides of the transfer layer share: libcurl's one global start (call it on
// the window thread before any handle is made; the start is not thread-safe), the making of a handle
// and the log category.
#include <QLoggingCategory>

#include <curl/curl.h>

#include <chrono>
#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace platform {
bool curlReady();

// A new easy handle (null when none can be made) whose end never waits for a name lookup still
// running: the lookup's thread is left to finish on its own, so a silent name server holds up
// neither a cancel nor the program's end. Every handle of the transfer layer is made here.
CURL* newCurlHandle();

// Runs the easy handle on the multi handle until it ends, or until stop (when given) answers true:
// asked before each step and after each wait of at most `poll` (or a curl_multi_wakeup). A stop
// ends it as CURLE_ABORTED_BY_CALLBACK. The handle is taken off the multi handle again.
CURLcode performOnMulti(CURLM* multi, CURL* c, const std::function<bool()>& stop,
                        std::chrono::milliseconds poll);
} // namespace platform
