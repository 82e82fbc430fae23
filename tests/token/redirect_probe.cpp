// Serves the redirect page on the port given as the last argument until stdin closes or the
// process is killed; prints "READY" once listening. Used by the browser and stress tests.
// With --check before the port, it asks itself for the page on 127.0.0.1 once, prints
// "ANSWER <status line>" and ends: for a network namespace no other process can reach.
// With --state <state> before the port, it runs a token request with that state, and prints
// "DELIVERED <token>" and "PROVEN" as the page hands them over.
#include "error.h"
#include "redirect_server.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const quint16 port = quint16(QString::fromLocal8Bit(argv[argc - 1]).toUInt());
    const bool check = argc >= 3 && QByteArray(argv[argc - 2]) == "--check";
    lumo::RedirectServer server(port);
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--state")
            server.setRequestState(QString::fromLocal8Bit(argv[i + 1]));
    }
    QObject::connect(&server, &lumo::RedirectServer::tokenDelivered, [](const QString &token) {
        std::printf("DELIVERED %s\n", qPrintable(token));
        std::fflush(stdout);
    });
    QObject::connect(&server, &lumo::RedirectServer::stateProven, [] {
        std::puts("PROVEN");
        std::fflush(stdout);
    });
    try {
        server.setActive(true);
    } catch (const lumo::Error &e) {
        std::printf("ERROR %s\n", qPrintable(e.message()));
        return 1;
    }
    std::puts("READY");
    std::fflush(stdout);
    if (!check)
        return QCoreApplication::exec();

    QTcpSocket client;
    QObject::connect(&client, &QTcpSocket::connected, &client,
                     [&] { client.write("GET /check HTTP/1.1\r\nHost: localhost\r\n\r\n"); });
    QObject::connect(&client, &QTcpSocket::disconnected, &app, [&] {
        std::printf("ANSWER %s\n", client.readAll().split('\r').first().constData());
        QCoreApplication::quit();
    });
    QObject::connect(&client, &QTcpSocket::errorOccurred, &app, [&] {
        if (client.state() != QAbstractSocket::ConnectedState) {
            std::printf("ANSWER none: %s\n", qPrintable(client.errorString()));
            QCoreApplication::quit();
        }
    });
    client.connectToHost(QHostAddress::LocalHost, port);
    QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(2); });
    return QCoreApplication::exec();
}
