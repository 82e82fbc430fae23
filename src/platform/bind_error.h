#pragma once

#include <QHostAddress>

namespace lumo {

// The operating system's error code for binding a listening TCP socket to `address` and `port`
// now (errno, or the Winsock code on Windows); 0 when the bind would succeed. Qt reports its own
// categories only, and the user is shown the system's number.
int bindErrorCode(const QHostAddress &address, quint16 port);

} // namespace lumo
