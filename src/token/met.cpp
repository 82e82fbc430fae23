/*
 * Polls the clipboard through a single-shot timer that only a miss re-arms, so a capture or an
 * expiry ends the loop by leaving it stopped.
 */
#include "met.h"

#include "token_validator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace lumo {

met::met(QObject *parent, int lifetimeMs) : QObject(parent), m_lifetimeMs(lifetimeMs)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(PollIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &met::poll);
}

void met::start()
{
    m_saved = QGuiApplication::clipboard()->text();
    // Must run before the first poll, which reads the age on a miss.
    m_age.start();
    poll();
}

void met::cancel()
{
    m_timer.stop();
}

void met::poll()
{
    // Fires on every return path, after the other signals and the restore.
    const auto done = qScopeGuard([this] { Q_EMIT checked(); });
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString text = clipboard->text();
    if (!text.startsWith(u"oauth:"_s) || !isTokenText(QStringView(text).sliced(6))) {
        // Tested only on a miss: a token found after the lifetime has passed is still taken.
        if (m_age.hasExpired(m_lifetimeMs)) {
            Q_EMIT expired();
            return;
        }
        m_timer.start();
        return;
    }
    Q_EMIT tokenCaptured(text.mid(6));
    clipboard->setText(m_saved);
    Q_EMIT finished();
}

} // namespace lumo
