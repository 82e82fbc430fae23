// Windows: a named pipe whose access list admits the user alone, watched by the event loop.
#include "single_instance_channel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QScopeGuard>
#include <QTimer>
#include <QWinEventNotifier>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

using namespace Qt::StringLiterals;

namespace lumo::instance {
namespace {

// The security identifier of the user a process runs as; empty when it cannot be read.
QByteArray userOf(HANDLE process)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(qsizetype(size), '\0');
    QByteArray sid;
    if (size && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const PSID user = reinterpret_cast<const TOKEN_USER *>(buffer.constData())->User.Sid;
        sid = QByteArray(static_cast<const char *>(user), qsizetype(::GetLengthSid(user)));
    }
    ::CloseHandle(token);
    return sid;
}

// A peer is only trusted when it runs as the same user. The pipe is made with an access list
// for the user alone, which keeps other users' clients out; a pipe of that name made first by
// another user is found out by its server's process.
bool peerIsSameUser(HANDLE pipe)
{
    ULONG pid = 0;
    if (!::GetNamedPipeServerProcessId(pipe, &pid))
        return false;
    if (pid == ::GetCurrentProcessId() && !::GetNamedPipeClientProcessId(pipe, &pid))
        return false; // the server's side: the peer is the client
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return false;
    const QByteArray peer = userOf(process);
    ::CloseHandle(process);
    return !peer.isEmpty() && peer == userOf(::GetCurrentProcess());
}

std::wstring pipeName(const QString &key)
{
    return QString(u"\\\\.\\pipe\\"_s + key).toStdWString();
}

// One overlapped read or write on `pipe`, waited for until `deadline`; the bytes moved, or -1.
qint64 transfer(HANDLE pipe, bool write, void *data, DWORD size, const QDeadlineTimer &deadline)
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent)
        return -1;
    const BOOL started = write ? ::WriteFile(pipe, data, size, nullptr, &overlapped)
                               : ::ReadFile(pipe, data, size, nullptr, &overlapped);
    DWORD moved = 0;
    BOOL done = FALSE;
    if (started || ::GetLastError() == ERROR_IO_PENDING) {
        const auto wait = DWORD(qMax<qint64>(deadline.remainingTime(), 0));
        if (::WaitForSingleObject(overlapped.hEvent, wait) != WAIT_OBJECT_0)
            ::CancelIoEx(pipe, &overlapped);
        // Waits for the cancelled transfer too, so that `overlapped` is no longer in use.
        done = ::GetOverlappedResult(pipe, &overlapped, &moved, TRUE);
    }
    ::CloseHandle(overlapped.hEvent);
    return done ? qint64(moved) : -1;
}

// An access list that admits the user this program runs as, and nobody else.
class UserOnlyAccess
{
public:
    bool make()
    {
        m_sid = userOf(::GetCurrentProcess());
        if (m_sid.isEmpty())
            return false;
        const PSID sid = m_sid.data();
        const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid);
        m_acl.assign(aclSize / sizeof(quint64) + 1, 0);
        auto *acl = reinterpret_cast<PACL>(m_acl.data());
        if (!::InitializeAcl(acl, aclSize, ACL_REVISION) ||
            !::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) ||
            !::InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !::SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE))
            return false;
        m_attributes = {sizeof m_attributes, &m_descriptor, FALSE};
        return true;
    }
    SECURITY_ATTRIBUTES *attributes() { return &m_attributes; }

private:
    QByteArray m_sid;
    std::vector<quint64> m_acl; // aligned as an ACL must be
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
};

// One later copy's connection to the running one: a line is read, answered, and the pipe
// closed; a peer that says nothing more within the answer time is let go.
class Connection : public QObject
{
public:
    Connection(HANDLE pipe, std::function<void()> raise, QObject *parent)
        : QObject(parent), m_pipe(pipe), m_raise(std::move(raise)),
          m_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        if (!m_event) {
            deleteLater();
            return;
        }
        m_notifier = new QWinEventNotifier(m_event, this);
        connect(m_notifier, &QWinEventNotifier::activated, this, [this] { read(); });
        QTimer::singleShot(AnswerTimeoutMs, this, [this] { finish(); });
        startRead();
    }
    ~Connection() override
    {
        if (m_reading) {
            ::CancelIoEx(m_pipe, &m_overlapped);
            DWORD got = 0;
            ::GetOverlappedResult(m_pipe, &m_overlapped, &got, TRUE);
        }
        ::CloseHandle(m_pipe);
        if (m_event)
            ::CloseHandle(m_event);
    }

private:
    void startRead()
    {
        m_overlapped = {};
        m_overlapped.hEvent = m_event;
        const auto room = DWORD(MaxLineBytes - m_received.size());
        // Done at once or later, the event says so and read() takes the result.
        if (!::ReadFile(m_pipe, m_buffer, room, nullptr, &m_overlapped) &&
            ::GetLastError() != ERROR_IO_PENDING)
            return finish();
        m_reading = true;
    }
    void read()
    {
        if (!m_reading)
            return;
        DWORD got = 0;
        if (!::GetOverlappedResult(m_pipe, &m_overlapped, &got, FALSE)) {
            if (::GetLastError() == ERROR_IO_INCOMPLETE)
                return;
            m_reading = false;
            return finish(); // gone
        }
        m_reading = false;
        m_received.append(m_buffer, qsizetype(got));
        const QByteArrayView line = firstLine(m_received);
        if (line.isEmpty())
            return startRead();
        if (line == RaiseRequest) {
            // Seven bytes into an open pipe: sent at once, and sent before the window (or a
            // program that ends on the request) goes on.
            QByteArray answer = RaisedAnswer.toByteArray();
            transfer(m_pipe, true, answer.data(), DWORD(answer.size()),
                     QDeadlineTimer(AnswerTimeoutMs));
            m_raise();
        }
        finish();
    }
    void finish()
    {
        if (m_notifier)
            m_notifier->setEnabled(false);
        deleteLater();
    }

    HANDLE m_pipe;
    std::function<void()> m_raise;
    HANDLE m_event;
    QWinEventNotifier *m_notifier = nullptr;
    OVERLAPPED m_overlapped{};
    bool m_reading = false;
    char m_buffer[MaxLineBytes];
    QByteArray m_received;
};

class Listener : public QObject
{
public:
    Listener(std::wstring name, std::function<void()> raise)
        : m_name(std::move(name)), m_raise(std::move(raise)),
          m_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~Listener() override
    {
        closePipe();
        if (m_event)
            ::CloseHandle(m_event);
    }

    bool start()
    {
        if (!m_event || !m_access.make())
            return false;
        // The first instance of the name, or none: a pipe of that name that is already there
        // (a copy of ours cannot have left one; pipes go with their process) is someone else's.
        if (!waitForClient(FILE_FLAG_FIRST_PIPE_INSTANCE))
            return false;
        m_notifier = new QWinEventNotifier(m_event, this);
        connect(m_notifier, &QWinEventNotifier::activated, this, [this] { accept(); });
        return true;
    }

private:
    bool waitForClient(DWORD firstInstance = 0)
    {
        m_pipe = ::CreateNamedPipeW(
            m_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | firstInstance,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
            PIPE_UNLIMITED_INSTANCES, 64, 64, 0, m_access.attributes());
        if (m_pipe == INVALID_HANDLE_VALUE)
            return false;
        m_overlapped = {};
        m_overlapped.hEvent = m_event;
        if (::ConnectNamedPipe(m_pipe, &m_overlapped)) {
            ::SetEvent(m_event);
        } else {
            const DWORD error = ::GetLastError();
            if (error == ERROR_PIPE_CONNECTED) {
                ::SetEvent(m_event); // a client came between the two calls
            } else if (error != ERROR_IO_PENDING) {
                ::CloseHandle(m_pipe);
                m_pipe = INVALID_HANDLE_VALUE;
                return false;
            }
        }
        m_waiting = true;
        return true;
    }
    void accept()
    {
        if (!m_waiting)
            return;
        DWORD unused = 0;
        const bool connected = ::GetOverlappedResult(m_pipe, &m_overlapped, &unused, FALSE) ||
                               ::GetLastError() == ERROR_PIPE_CONNECTED;
        if (!connected && ::GetLastError() == ERROR_IO_INCOMPLETE)
            return;
        m_waiting = false;
        const HANDLE client = std::exchange(m_pipe, INVALID_HANDLE_VALUE);
        if (connected && peerIsSameUser(client))
            new Connection(client, m_raise, this);
        else
            ::CloseHandle(client);
        ::ResetEvent(m_event);
        if (!waitForClient())
            m_notifier->setEnabled(false); // no more instances: later copies open windows
    }
    void closePipe()
    {
        if (m_pipe == INVALID_HANDLE_VALUE)
            return;
        if (m_waiting) {
            ::CancelIoEx(m_pipe, &m_overlapped);
            DWORD unused = 0;
            ::GetOverlappedResult(m_pipe, &m_overlapped, &unused, TRUE);
        }
        ::CloseHandle(m_pipe);
        m_pipe = INVALID_HANDLE_VALUE;
    }

    std::wstring m_name;
    std::function<void()> m_raise;
    UserOnlyAccess m_access;
    HANDLE m_event;
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
    OVERLAPPED m_overlapped{};
    bool m_waiting = false;
    QWinEventNotifier *m_notifier = nullptr;
};

} // namespace

QString userId()
{
    return {}; // the home folder in the key tells Windows users apart
}

QString privateFolder()
{
    // Pipes have no folder; the lock goes to the user's own temporary folder.
    return QDir::tempPath();
}

bool sendRaise(const QString &folder, const QString &key)
{
    Q_UNUSED(folder); // pipe names have no folders
    const std::wstring name = pipeName(key);
    const QDeadlineTimer connectDeadline(ConnectTimeoutMs);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (;;) {
        // Identification only: a server that is not ours cannot act as this user.
        pipe = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                             nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            break;
        // Every instance taken: the running copy makes the next one as it takes a connection.
        if (::GetLastError() != ERROR_PIPE_BUSY || connectDeadline.hasExpired() ||
            !::WaitNamedPipeW(name.c_str(),
                              DWORD(qMax<qint64>(connectDeadline.remainingTime(), 1))))
            return false;
    }
    const auto closePipe = qScopeGuard([pipe] { ::CloseHandle(pipe); });
    if (!peerIsSameUser(pipe))
        return false; // someone else's pipe: not a copy of ours
    const QDeadlineTimer deadline(AnswerTimeoutMs);
    QByteArray request = RaiseRequest.toByteArray();
    if (transfer(pipe, true, request.data(), DWORD(request.size()), deadline) != request.size())
        return false;
    QByteArray answer;
    while (firstLine(answer).isEmpty()) {
        char buffer[MaxLineBytes];
        const qint64 got =
            transfer(pipe, false, buffer, DWORD(MaxLineBytes - answer.size()), deadline);
        if (got <= 0)
            return false; // closed, or no answer in time
        answer.append(buffer, got);
    }
    return firstLine(answer) == RaisedAnswer;
}

QObject *listen(const QString &folder, const QString &key, std::function<void()> raise,
                QObject *parent)
{
    Q_UNUSED(folder);
    auto *listener = new Listener(pipeName(key), std::move(raise));
    if (!listener->start()) {
        delete listener;
        return nullptr;
    }
    listener->setParent(parent);
    return listener;
}

} // namespace lumo::instance
