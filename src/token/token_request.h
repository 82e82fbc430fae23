#pragma once

#include "clipboard_watcher.h"
#include "token_validator.h"
#include "twitch_urls.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QThread;

namespace lumo {

class RedirectServer;

// The token flow of the two token commands, without a widget: the redirect page server on, a
// fresh request state, the browser at Twitch's page, one clipboard watcher for the token, its
// validation off the GUI thread, the server off once a token is accepted. Each outcome is a
// signal; what the user sees of it is the window's.
class TokenRequest : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        quint16 redirectPort = RedirectPort;
        QUrl validateUrl;
        QString caFile; // extra CA bundle for the validation; empty: the system store
        int watcherLifetimeMs = ClipboardWatcher::DefaultLifetimeMs;
        std::chrono::milliseconds clipboardDeadline = ClipboardWatcher::DefaultAnswerDeadline;
    };
    // The Twitch address that carries a request's state (authorizeUrl, signInUrl).
    using Address = std::function<QString(const QString &state)>;

    explicit TokenRequest(const Options &options, QObject *parent = nullptr);
    // A running validation is asked to stop (it checks at least once a second) and waited for.
    ~TokenRequest() override;

    // Starts a request: `browserPath` is the program to open the address with, empty for the
    // desktop's default browser. Exactly one of browserNotFound, serverFailed, browserNotStarted
    // and waitingForBrowser follows before it returns. A newer request replaces an older one's
    // watcher (a validation already running goes on).
    void start(const Address &address, const QString &browserPath);

    RedirectServer *redirectServer() const { return m_server; }
    // The running request's watcher; null when none waits.
    ClipboardWatcher *clipboardWatcher() const { return m_watcher; }

Q_SIGNALS:
    // The browser shows Twitch's page; the token will come through the clipboard.
    void waitingForBrowser();
    // `path` names no file: nothing was started, the server is as it was.
    void browserNotFound(const QString &path);
    // The program at `path` could not be started, for the system's `reason`: the server is off.
    void browserNotStarted(const QString &path, const QString &reason);
    // The server could not listen (its message says why): nothing else was started.
    void serverFailed(const QString &message);
    // No token came within the watcher's lifetime; the server stays on.
    void expired();
    // A captured token goes to validation; accepted or refused follows.
    void validating(const QString &token);
    // Twitch knows the token as this build's: the server is off.
    void accepted(const QString &token, const lumo::TokenValidator::Answer &answer);
    // The token was refused, or could not be checked, for `reason`; the server stays on.
    void refused(const QString &reason);

private:
    void replaceWatcher();
    void validate(const QString &token);
    void stopServer();

    Options m_options;
    RedirectServer *m_server = nullptr;
    QPointer<ClipboardWatcher> m_watcher;
    QList<QThread *> m_workers; // still running at destruction: stopped and waited for
    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
};

} // namespace lumo
