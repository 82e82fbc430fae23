#pragma once

#include <QByteArray>

namespace lumo::test {

// What a browser does at the redirect address: a GET of "/" on 127.0.0.1:`port` with the Host
// header `host` and `extraHeaders` (each line ending in CR LF), sent on a thread of its own while
// this thread's events are processed, so that a server running on it answers. The whole answer,
// once the server has closed (empty when no connection could be made).
QByteArray loadPage(quint16 port, const QByteArray &host, const QByteArray &extraHeaders = {});

} // namespace lumo::test
