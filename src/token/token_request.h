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
#include <optional>

class QThread;

namespace lumo {

class RedirectServer;

// The token flow of the two token commands, without a widget: the redirect page server on, a
// fresh request state, the browser at Twitch's page, the token from the page's POST (or, as its
// fallback, one clipboard watcher), its validation off the GUI thread, the server off once a
// token is accepted. Each validation belongs to the request it was started for: once a newer
// request has started, or one token of the request has been accepted, a late result tells
// nothing. The saved token's check at the start is validated the same way, and a request started
// meanwhile wins over it too. Each outcome is a signal; what the user sees of it is the window's.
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
    // watcher; a validation already running goes on, but its result is dropped.
    void start(const Address &address, const QString &browserPath);
    // Checks the token saved from an earlier session in the background: savedTokenValid,
    // savedTokenInvalid or savedTokenUnchecked follows, unless a request starts first.
    void checkSavedToken(const QString &token);

    RedirectServer *redirectServer() const { return m_server; }
    // Validations whose thread still runs, counted or not.
    int validationsRunning() const { return int(m_workers.size()); }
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
    // The token was refused, or could not be checked, for `reason`. A copied token's refusal
    // leaves the request waiting for its own answer, the server on. The page's own answer comes
    // once: its refusal ends the request (`requestEnded`), the server off, and only a new
    // request can bring a token.
    void refused(const QString &reason, bool requestEnded);
    // What Twitch says of the saved token: still valid, expired or revoked (401), or nothing,
    // for `reason` (no connection, an unexpected answer).
    void savedTokenValid(const lumo::TokenValidator::Answer &answer);
    void savedTokenInvalid();
    void savedTokenUnchecked(const QString &reason);

private:
    struct Result
    {
        std::optional<TokenValidator::Answer> answer;
        QString failure;
        bool unauthorized = false; // Twitch does not know the token (401)
    };
    void replaceWatcher();
    void takeDeliveredToken(const QString &token);
    void validate(const QString &token, bool delivered = false);
    // Validates off the GUI thread; `done` runs on it, unless a newer request started meanwhile.
    void runValidation(const QString &token, std::function<void(const Result &)> done);
    void stopServer();

    Options m_options;
    RedirectServer *m_server = nullptr;
    QPointer<ClipboardWatcher> m_watcher;
    QList<QThread *> m_workers; // still running at destruction: stopped and waited for
    quint64 m_generation = 0;   // the request whose results count
    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
};

} // namespace lumo
