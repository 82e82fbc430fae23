#include "token_request.h"

#include "error.h"
#include "launcher.h"
#include "paths.h"
#include "redirect_server.h"

#include <QThread>
#include <optional>

using namespace Qt::StringLiterals;

namespace lumo {

TokenRequest::TokenRequest(const Options &options, QObject *parent)
    : QObject(parent), m_options(options)
{
    m_server = new RedirectServer(m_options.redirectPort, this);
    m_server->setObjectName(u"redirectServer"_s);
    connect(m_server, &RedirectServer::tokenDelivered, this, &TokenRequest::takeDeliveredToken);
}

TokenRequest::~TokenRequest()
{
    *m_closing = true; // ends a validation request within a second
    // Workers end within their request's time limit; none may outlive the flow it reports to.
    for (QThread *worker : std::as_const(m_workers)) {
        worker->disconnect(this);
        worker->wait();
        delete worker;
    }
}

void TokenRequest::start(const Address &address, const QString &browserPath)
{
    if (!browserPath.isEmpty() && !paths::fileExists(browserPath)) {
        Q_EMIT browserNotFound(browserPath);
        return;
    }
    try {
        m_server->setActive(true);
    } catch (const Error &e) {
        Q_EMIT serverFailed(e.message());
        return;
    } catch (const std::exception &e) {
        Q_EMIT serverFailed(QString::fromLocal8Bit(e.what()));
        return;
    }
    // Each request has a state of its own: a page of an older request, or one another site
    // sent the browser to, no longer matches it. Results of older validations no longer count.
    ++m_generation;
    const QString state = newRequestState();
    m_server->setRequestState(state);
    replaceWatcher();

    if (browserPath.isEmpty()) {
        launcher::openUrl(QUrl(address(state), QUrl::StrictMode));
    } else if (const QString failure = launcher::startProgram(browserPath, address(state));
               !failure.isEmpty()) {
        // Nothing will come: no page will be served for this request.
        m_watcher->cancel();
        m_watcher->deleteLater();
        stopServer();
        Q_EMIT browserNotStarted(browserPath, failure);
        return;
    }
    Q_EMIT waitingForBrowser();
}

void TokenRequest::replaceWatcher()
{
    // One watcher at a time: an older one would later take what the user copies and put back
    // an older clipboard text.
    if (m_watcher) {
        m_watcher->cancel();
        m_watcher->deleteLater();
    }
    auto *watcher =
        new ClipboardWatcher(this, m_options.watcherLifetimeMs, m_options.clipboardDeadline);
    connect(m_server, &RedirectServer::stateProven, watcher, &ClipboardWatcher::stateProven);
    connect(watcher, &ClipboardWatcher::tokenCaptured, this,
            [this](const QString &token) { validate(token); });
    connect(watcher, &ClipboardWatcher::expired, this, &TokenRequest::expired);
    connect(watcher, &ClipboardWatcher::expired, watcher, &QObject::deleteLater);
    m_watcher = watcher;
    watcher->start();
}

void TokenRequest::stopServer()
{
    m_server->setRequestState({});
    m_server->setActive(false);
}

void TokenRequest::takeDeliveredToken(const QString &token)
{
    // The request's own answer: nothing copied from now on is.
    if (m_watcher) {
        m_watcher->cancel();
        m_watcher->deleteLater();
    }
    validate(token, true);
}

void TokenRequest::validate(const QString &token, bool delivered)
{
    Q_EMIT validating(token);
    runValidation(token, [this, token, delivered](const Result &result) {
        if (!result.answer) {
            // The page posts its token once: nothing more can come of this request.
            if (delivered) {
                ++m_generation;
                stopServer();
            }
            Q_EMIT refused(result.failure, delivered);
            return;
        }
        // One answer per request: a token of it still being validated tells nothing more.
        ++m_generation;
        if (m_watcher) {
            m_watcher->cancel();
            m_watcher->deleteLater();
        }
        stopServer();
        Q_EMIT accepted(token, *result.answer);
    });
}

void TokenRequest::checkSavedToken(const QString &token)
{
    runValidation(token, [this](const Result &result) {
        if (result.answer)
            Q_EMIT savedTokenValid(*result.answer);
        else if (result.unauthorized)
            Q_EMIT savedTokenInvalid();
        else
            Q_EMIT savedTokenUnchecked(result.failure);
    });
}

void TokenRequest::runValidation(const QString &token, std::function<void(const Result &)> done)
{
    // The request runs off the GUI thread, so the GUI stays responsive for its 20 s limit.
    auto result = std::make_shared<Result>();
    HttpOptions options = TokenValidator::defaultOptions();
    options.caFile = m_options.caFile;
    options.stopRequested = [closing = m_closing] { return closing->load(); };
    QThread *worker = QThread::create([result, options, url = m_options.validateUrl, token] {
        try {
            result->answer = TokenValidator(url, options).check(token);
        } catch (const HttpError &e) {
            result->failure = e.message();
            result->unauthorized = e.kind() == HttpFailure::Status && e.status() == 401;
        } catch (const std::exception &e) {
            const auto *error = dynamic_cast<const Error *>(&e);
            result->failure = error ? error->message() : QString::fromLocal8Bit(e.what());
        }
    });
    connect(worker, &QThread::finished, this,
            [this, result, generation = m_generation, done = std::move(done)] {
                if (generation == m_generation)
                    done(*result);
            });
    m_workers.append(worker);
    connect(worker, &QThread::finished, this, [this, worker] {
        m_workers.removeOne(worker);
        worker->deleteLater();
    });
    worker->start();
}

} // namespace lumo
