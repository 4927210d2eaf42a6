#pragma once
// State of the online services that the main window reads.
#include <QString>

namespace online {

// 1 when the start-up online test succeeded, else 0. Set once by the main window's loading.
extern quint8 NetworkAvailable;
// 1 while an account is logged in, else 0.
extern quint8 IsLoggedIn;
// The logged-in account's name, empty while logged out.
extern QString LoggedInAccount;

} // namespace online
