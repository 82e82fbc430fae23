#include "page_load.h"

#include "raw_socket.h"

#include <QCoreApplication>
#include <chrono>
#include <future>

namespace lumo::test {

QByteArray loadPage(quint16 port, const QByteArray &host, const QByteArray &extraHeaders)
{
    auto reply = std::async(std::launch::async, [=] {
        RawSocket socket(QHostAddress(QHostAddress::LocalHost), port);
        if (!socket.isOpen() || !socket.send(QByteArray("GET / HTTP/1.1\r\nHost: " + host + "\r\n" +
                                                        extraHeaders + "\r\n")))
            return QByteArray();
        return socket.readAll(15000);
    });
    while (reply.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return reply.get();
}

} // namespace lumo::test
