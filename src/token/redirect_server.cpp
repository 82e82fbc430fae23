#include "redirect_server.h"

#include "error.h"
#include "loopback_connection.h"
#include "loopback_server.h"
#include "redirect_page.h"
#include "token_validator.h"

#include <QDateTime>
#include <QLocale>
#include <QTimer>
#include <optional>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

QByteArray httpDate()
{
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc(), u"ddd, dd MMM yyyy hh:mm:ss 'GMT'"_s)
        .toLatin1();
}

QByteArray answer(QByteArrayView statusLine, QByteArrayView extraHeaders,
                  QByteArrayView contentType, const QByteArray &body, bool sendBody,
                  qint64 contentLength)
{
    QByteArray out;
    out.reserve(256 + body.size());
    out += "HTTP/1.1 ";
    out.append(statusLine);
    out += "\r\nConnection: close\r\n";
    out.append(extraHeaders);
    if (!contentType.isEmpty()) {
        out += "Content-Type: ";
        out.append(contentType);
        out += "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    out += "Date: " + httpDate() + "\r\n\r\n";
    if (sendBody)
        out += body;
    return out;
}

// The answer to every GET and HEAD but a proof: the page, whatever the path or query.
QByteArray pageAnswer(bool head)
{
    const QByteArray &page = redirectPageUtf8();
    return answer("200 OK", {}, "text/html; charset=UTF-8", page, !head, head ? 0 : page.size());
}

// What the page's script is told when the server took what it sent.
QByteArray takenAnswer()
{
    static const QByteArray body = "taken";
    return answer("200 OK", "Cache-Control: no-store\r\n", "text/plain; charset=UTF-8", body, true,
                  body.size());
}

QByteArray errorAnswer(QByteArrayView statusLine, QByteArrayView extraHeaders = {})
{
    return answer(statusLine, extraHeaders, {}, {}, false, 0);
}

// The values of every header line named `name` (lower case), trimmed.
QList<QByteArray> headerValues(QByteArrayView head, QByteArrayView name)
{
    QList<QByteArray> values;
    const QList<QByteArray> lines = head.toByteArray().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.first(colon).trimmed().toLower() == name)
            values.append(line.sliced(colon + 1).trimmed());
    }
    return values;
}

// The single Host header, when it names us. A request naming another host reached us through a
// name that resolves to the loopback (DNS rebinding): that site must not hand us a token, nor
// learn whether a state is the running one.
QByteArray ownHost(QByteArrayView head, const QList<QByteArray> &hosts)
{
    const QList<QByteArray> host = headerValues(head, "host");
    if (host.size() != 1 || !hosts.contains(host.first().toLower()))
        return {};
    return host.first().toLower();
}

// The values of `name` in a form-encoded text; more than one makes it no answer.
std::optional<QByteArray> formValue(QByteArrayView form, QByteArrayView name)
{
    std::optional<QByteArray> found;
    for (const QByteArray &pair : form.toByteArray().split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if ((eq >= 0 ? pair.first(eq) : pair) != name)
            continue;
        if (found)
            return std::nullopt;
        found = QByteArray::fromPercentEncoding(
            (eq >= 0 ? pair.sliced(eq + 1) : QByteArray()).replace('+', ' '));
    }
    return found;
}

// Content-Length of a request, -1 when absent, -2 when unusable.
qint64 contentLength(QByteArrayView head)
{
    const QList<QByteArray> lines = head.toByteArray().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.first(colon).trimmed().toLower();
        if (name == "transfer-encoding")
            return -2;
        if (name == "content-length") {
            bool ok = false;
            const qint64 n = line.sliced(colon + 1).trimmed().toLongLong(&ok);
            return ok && n >= 0 ? n : -2;
        }
    }
    return -1;
}

} // namespace

RedirectServer::RedirectServer(quint16 port, QObject *parent)
    : RedirectServer(port, Limits{}, parent)
{
}

RedirectServer::RedirectServer(quint16 port, Limits limits, QObject *parent)
    : QObject(parent), m_port(port), m_limits(limits)
{
}

RedirectServer::~RedirectServer()
{
    setActive(false);
}

void RedirectServer::setRequestState(const QString &state)
{
    m_open.state = state.toUtf8();
    m_open.hosts.clear();
    if (state.isEmpty())
        return;
    const QByteArray port = ':' + QByteArray::number(m_port);
    for (const char *name : {"localhost", "127.0.0.1", "[::1]"})
        m_open.hosts.append(name + port);
}

QStringList RedirectServer::addresses() const
{
    QStringList list;
    for (const LoopbackServer *s : m_servers)
        list.append(s->address());
    return list;
}

void RedirectServer::setActive(bool active)
{
    if (active == isActive())
        return;
    if (!active) {
        qDeleteAll(std::exchange(m_servers, {}));
        const QList<LoopbackConnection *> open = std::exchange(m_connections, {});
        for (LoopbackConnection *socket : open) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
        return;
    }

    // Loopback only: the browser reaches us at localhost, nothing on the network can.
    for (const LoopbackAddress address : {LoopbackAddress::IPv4, LoopbackAddress::IPv6}) {
        auto *server = new LoopbackServer(this);
        // A burst of connections waits in the kernel's queue instead of being dropped and
        // retried a second later.
        server->setMaxPendingConnections(m_limits.listenBacklog);
        if (!server->listen(address, m_port, m_limits.listenBacklog)) {
            const bool inUse = server->addressInUse();
            const int code = server->errorCode();
            const QString text = server->errorString();
            delete server;
            if (inUse) {
                setActive(false);
                throw Error(u"Socket Error # 10048\r\nAddress already in use."_s);
            }
            // A system without IPv6, or with IPv6 turned off, still serves on IPv4.
            if (address == LoopbackAddress::IPv6)
                continue;
            setActive(false);
            throw Error(u"Socket Error # %1\r\n%2"_s.arg(code).arg(text));
        }
        connect(server, &LoopbackServer::newConnection, this, [this, server] { accept(server); });
        m_servers.append(server);
    }
}

void RedirectServer::accept(LoopbackServer *server)
{
    while (LoopbackConnection *socket = server->nextPendingConnection()) {
        // Ours, not the listening socket's, so that deactivating closes each one here.
        socket->setParent(this);
        if (m_connections.size() >= m_limits.maxConnections) {
            // Full: the oldest connection still sending its request gives way. A browser sends
            // its request at once and is answered at once, so it is never the oldest for long.
            const auto oldest =
                std::find_if(m_connections.cbegin(), m_connections.cend(),
                             [](const LoopbackConnection *s) { return !s->isClosing(); });
            if (oldest == m_connections.cend()) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            drop(*oldest);
        }
        m_connections.append(socket);
        socket->setReadLimit(m_limits.maxHeaderBytes + m_limits.maxBodyBytes + 4096);
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(m_limits.idleTimeout);
        // Nothing sent in time (or the peer stopped reading our answer).
        connect(idle, &QTimer::timeout, this, [this, socket] { drop(socket); });
        idle->start();
        // A byte now and then keeps the idle timer going, not this one.
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        deadline->setInterval(m_limits.requestDeadline);
        connect(deadline, &QTimer::timeout, this, [this, socket] {
            if (!socket->isClosing())
                drop(socket);
        });
        deadline->start();
        connect(socket, &LoopbackConnection::readyRead, this, [this, socket, idle] {
            idle->start();
            serve(socket);
        });
        connect(socket, &LoopbackConnection::disconnected, this, [this, socket] {
            m_connections.removeOne(socket);
            socket->deleteLater();
        });
    }
}

void RedirectServer::serve(LoopbackConnection *socket)
{
    if (socket->isClosing())
        return; // answered already; the rest is dropped
    const QByteArrayView received = socket->received();
    const Verdict verdict =
        readRequest(received.first(qMin(received.size(), m_limits.maxHeaderBytes + 4 +
                                                             qsizetype(m_limits.maxBodyBytes))),
                    m_limits, m_open);
    if (verdict.kind == Verdict::NeedMore)
        return;
    socket->take(verdict.consumed);
    finish(socket, verdict.answer);
    if (!verdict.deliveredToken.isEmpty()) {
        // One answer per request: a second delivery, or a proof after it, is refused.
        setRequestState({});
        Q_EMIT tokenDelivered(verdict.deliveredToken);
    } else if (verdict.stateProven) {
        Q_EMIT stateProven();
    }
}

RedirectServer::Verdict RedirectServer::readRequest(QByteArrayView received, const Limits &limits,
                                                    const OpenRequest &open)
{
    const QByteArrayView buffered =
        received.first(std::min<qsizetype>(received.size(), limits.maxHeaderBytes + 4));
    qsizetype end = buffered.indexOf("\r\n\r\n");
    qsizetype endLength = 4;
    if (end < 0) {
        end = buffered.indexOf("\n\n");
        endLength = 2;
    }
    if (end < 0) {
        if (buffered.size() > limits.maxHeaderBytes) {
            Verdict verdict;
            verdict.kind = Verdict::Answer;
            verdict.answer = errorAnswer("431 Request Header Fields Too Large");
            return verdict;
        }
        return {};
    }
    const QByteArrayView head = buffered.first(end + endLength);
    const auto answerWith = [&](QByteArray answer, qsizetype consumed = -1) {
        Verdict verdict;
        verdict.kind = Verdict::Answer;
        verdict.answer = std::move(answer);
        verdict.consumed = consumed < 0 ? head.size() : consumed;
        return verdict;
    };
    const qsizetype space = head.indexOf(' ');
    const QByteArrayView method = space > 0 ? head.first(space) : QByteArrayView();
    const qsizetype lineEnd = head.indexOf('\n');
    if (method.isEmpty() || lineEnd < 0 || !head.first(lineEnd).contains(" HTTP/"))
        return answerWith(errorAnswer("400 Bad Request"));
    const QByteArray target = head.first(lineEnd).toByteArray().split(' ').value(1);
    const QByteArray refused = errorAnswer("403 Forbidden", "Cache-Control: no-store\r\n");
    const QByteArray host = open.state.isEmpty() ? QByteArray() : ownHost(head, open.hosts);

    if (method == "GET" && target.startsWith("/state?")) {
        // Only the page itself knows the state: it came to it in Twitch's redirect. A script
        // of another site's page says so in Sec-Fetch-Site.
        const QList<QByteArray> site = headerValues(head, "sec-fetch-site");
        const bool sameOrigin =
            site.isEmpty() || (site.size() == 1 && site.first() == "same-origin");
        if (host.isEmpty() || !sameOrigin ||
            formValue(target.sliced(7), "state") != std::optional(open.state))
            return answerWith(refused);
        Verdict verdict = answerWith(takenAnswer());
        verdict.stateProven = true;
        return verdict;
    }
    if (method == "GET" || method == "HEAD")
        return answerWith(pageAnswer(method == "HEAD"));
    if (method != "POST")
        return answerWith(errorAnswer("405 Method Not Allowed", "Allow: GET, HEAD, POST\r\n"));

    const qint64 length = contentLength(head);
    if (length < 0)
        return answerWith(errorAnswer("411 Length Required"));
    if (length > limits.maxBodyBytes)
        return answerWith(errorAnswer("413 Content Too Large"));
    if (received.size() - head.size() < length)
        return {};
    const qsizetype consumed = head.size() + qsizetype(length);
    const QByteArrayView body = received.sliced(head.size(), qsizetype(length));
    // The page's own script at our own name: a browser sends the Origin of every POST, and no
    // other site's page can send ours.
    const QList<QByteArray> origin = headerValues(head, "origin");
    if (target != "/token" || host.isEmpty() || origin.size() != 1 ||
        origin.first().toLower() != "http://" + host ||
        formValue(body, "state") != std::optional(open.state))
        return answerWith(refused, consumed);
    const std::optional<QByteArray> token = formValue(body, "token");
    const QString text = token ? QString::fromUtf8(*token) : QString();
    if (!isTokenText(text))
        return answerWith(refused, consumed);
    Verdict verdict = answerWith(takenAnswer(), consumed);
    verdict.deliveredToken = text;
    return verdict;
}

void RedirectServer::drop(LoopbackConnection *socket)
{
    m_connections.removeOne(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void RedirectServer::finish(LoopbackConnection *socket, const QByteArray &answer)
{
    socket->write(answer);
    socket->closeAfterWriting();
}

} // namespace lumo
