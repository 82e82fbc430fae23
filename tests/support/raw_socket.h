#pragma once

#include <QByteArray>
#include <QHostAddress>

namespace lumo::test {

// A TCP client for tests that control what they send byte by byte, on any thread: a POSIX
// socket, or a Winsock one on Windows. Only connecting waits without a limit.
class RawSocket
{
public:
    // Connects at once; isOpen() tells whether it could.
    RawSocket(const QHostAddress &address, quint16 port);
    ~RawSocket();
    RawSocket(RawSocket &&other) noexcept;
    RawSocket &operator=(RawSocket &&other) noexcept;
    RawSocket(const RawSocket &) = delete;
    RawSocket &operator=(const RawSocket &) = delete;

    bool isOpen() const;
    static constexpr int SendTimeoutMs = 30000;
    // All of `bytes`; false once the connection is gone (never a signal), or when the peer
    // took nothing for SendTimeoutMs.
    bool send(QByteArrayView bytes);

    enum class Read { Data, Closed, TimedOut };
    // Waits up to `timeoutMs` for the next bytes and appends them to `to`; Closed when the peer
    // ended the connection (or it failed).
    Read receive(QByteArray &to, int timeoutMs);
    // Everything until the peer closes, or until nothing came for `timeoutMs`.
    QByteArray readAll(int timeoutMs);
    // Ends the sending side only: the peer reads the end of the stream, and can still answer.
    void shutdownSending();
    void close();
    // Closes with a reset instead of the end of the stream (as a peer that crashed may).
    void reset();

private:
    qintptr m_handle = -1;
};

// A TCP port nothing listens on at 127.0.0.1 just now.
quint16 freePort();

} // namespace lumo::test
