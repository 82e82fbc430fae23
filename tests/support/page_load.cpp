#include "page_load.h"

#include "raw_socket.h"

#include <QCoreApplication>
#include <QString>
#include <QUrl>
#include <chrono>
#include <future>

namespace lumo::test {

QByteArray sendRequest(quint16 port, const QByteArray &request)
{
    auto reply = std::async(std::launch::async, [=] {
        RawSocket socket(QHostAddress(QHostAddress::LocalHost), port);
        if (!socket.isOpen() || !socket.send(request))
            return QByteArray();
        return socket.readAll(15000);
    });
    // A zero wait only asks whether the reply is there. Blocking here would stop the events such a
    // server needs, and the read would run into its 15 second limit.
    while (reply.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return reply.get();
}

QByteArray loadPage(quint16 port, const QByteArray &host, const QByteArray &extraHeaders)
{
    return sendRequest(port, "GET / HTTP/1.1\r\nHost: " + host + "\r\n" + extraHeaders + "\r\n");
}

QByteArray proveState(quint16 port, const QByteArray &host, const QString &state)
{
    return sendRequest(
        port, "GET /state?state=" + QUrl::toPercentEncoding(state) + " HTTP/1.1\r\nHost: " + host +
                  "\r\nSec-Fetch-Site: same-origin\r\nSec-Fetch-Dest: empty\r\n\r\n");
}

QByteArray deliverToken(quint16 port, const QByteArray &host, const QString &state,
                        const QString &token, const QByteArray &origin)
{
    // Percent-encoding keeps a '&' or '=' inside the token from splitting the form. Content-Length
    // counts the encoded text: token "a b" with state "c" gives "token=a%20b&state=c", 19 bytes.
    const QByteArray body =
        "token=" + QUrl::toPercentEncoding(token) + "&state=" + QUrl::toPercentEncoding(state);
    return sendRequest(port, "POST /token HTTP/1.1\r\nHost: " + host +
                                 "\r\nOrigin: " + (origin.isEmpty() ? "http://" + host : origin) +
                                 "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                 "Content-Length: " +
                                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

} // namespace lumo::test
