#pragma once

#include <QHostAddress>

struct sockaddr_storage;

namespace lumo {

// `address` and `port` as the system's socket calls take them; returns the length to pass.
int socketAddress(const QHostAddress &address, quint16 port, sockaddr_storage &out);

// The operating system's error code for binding a listening TCP socket to `address` and `port`
// now (errno, or the Winsock code on Windows); 0 when the bind would succeed. Qt reports its own
// categories only, and the user is shown the system's number.
int bindErrorCode(const QHostAddress &address, quint16 port);

} // namespace lumo
