#pragma once
// What the HTTP and FTP sides of the transfer layer share: libcurl's one global start (call it on
// the window thread before any handle is made; the start is not thread-safe) and the log category.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace platform {
bool curlReady();
} // namespace platform
