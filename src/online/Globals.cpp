/*
 * Start-up values of the online state: offline, logged out, no account.
 */
#include "Globals.h"

namespace online {

quint8 NetworkAvailable = 0;
quint8 IsLoggedIn = 0;
QString LoggedInAccount;

} // namespace online
