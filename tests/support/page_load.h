#pragma once

#include <QByteArray>

namespace lumo::test {

// What a browser does at the redirect address: a GET of "/" on 127.0.0.1:`port` with the Host
// header `host` and `extraHeaders` (each line ending in CR LF), sent on a thread of its own while
// this thread's events are processed, so that a server running on it answers. The whole answer,
// once the server has closed (empty when no connection could be made).
QByteArray loadPage(quint16 port, const QByteArray &host, const QByteArray &extraHeaders = {});

// Any request's bytes, sent to 127.0.0.1:`port` as loadPage sends its GET; the whole answer.
QByteArray sendRequest(quint16 port, const QByteArray &request);

// What the redirect page's script sends at `host` (as "localhost:13515"): its proof that it holds
// `state`, and its POST of the token and state, from `origin` (empty: the page's own,
// "http://" + host).
QByteArray proveState(quint16 port, const QByteArray &host, const QString &state);
QByteArray deliverToken(quint16 port, const QByteArray &host, const QString &state,
                        const QString &token, const QByteArray &origin = {});

} // namespace lumo::test
