#pragma once
// State of the online services that the main window reads, one of each for the whole program,
// used on the window thread.
#include <QString>

namespace online {

// 1 when the start-up online test succeeded, else 0. Set once by the main window's loading.
inline quint8 NetworkAvailable = 0;

// 1 while an account is logged in, else 0.
inline quint8 IsLoggedIn = 0;

// The logged-in account's name, empty while logged out.
inline QString LoggedInAccount;

// The tick count of the timed transfer that ended last, while the indicator shows it; else 0.
inline qint16 TransferTicks = 0;

} // namespace online
