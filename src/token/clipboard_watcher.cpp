#include "clipboard_watcher.h"

#include "token_validator.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace lumo {

ClipboardWatcher::ClipboardWatcher(QObject *parent, int lifetimeMs,
                                   std::chrono::milliseconds answerDeadline)
    : QObject(parent), m_answerDeadline(answerDeadline)
{
    m_poll.setInterval(PollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &ClipboardWatcher::changed);
    m_lifetime.setSingleShot(true);
    m_lifetime.setInterval(lifetimeMs);
    connect(&m_lifetime, &QTimer::timeout, this, [this] {
        stop();
        Q_EMIT expired();
    });
    connect(&m_reader, &ClipboardText::done, this, &ClipboardWatcher::readDone);
}

void ClipboardWatcher::start()
{
    m_lifetime.start();
    m_clipboardChanged = connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
                                 &ClipboardWatcher::changed);
    if (!ClipboardText::platformNotifiesChanges())
        m_poll.start();
    m_saving = true;
    m_reader.read(MaxSavedBytes, m_answerDeadline);
}

void ClipboardWatcher::cancel()
{
    stop();
}

void ClipboardWatcher::stop()
{
    disconnect(m_clipboardChanged);
    m_poll.stop();
    m_lifetime.stop();
    m_reader.cancel();
}

void ClipboardWatcher::stateProven()
{
    // Only what is copied after the proof: a token put there earlier is not its answer.
    m_armed = true;
}

void ClipboardWatcher::changed()
{
    if (!m_armed || !m_lifetime.isActive())
        return;
    if (m_reader.busy()) {
        // What the running read waits for is past: its owner may never answer, and the new
        // text is the one to look at. The text the user had is gone with it.
        m_reader.cancel();
        if (std::exchange(m_saving, false))
            m_saved.clear();
    }
    look();
}

void ClipboardWatcher::look()
{
    m_reader.read(MaxTokenLineBytes, m_answerDeadline);
}

void ClipboardWatcher::readDone(const ClipboardText::Result &result)
{
    ++m_checks;
    if (m_saving) {
        m_saving = false;
        m_saved = result.outcome == ClipboardText::Outcome::Text ? result.text : QString();
    } else if (m_armed && m_lifetime.isActive() && result.outcome == ClipboardText::Outcome::Text &&
               result.text.startsWith(u"oauth:"_s) &&
               isTokenText(QStringView(result.text).sliced(6)) &&
               !m_captured.contains(result.text)) {
        // Neither this text nor the user's, put back now, is the request's answer next time.
        m_captured << result.text << m_saved;
        Q_EMIT checked(result.outcome);
        Q_EMIT tokenCaptured(result.text.mid(6));
        QGuiApplication::clipboard()->setText(m_saved);
        return;
    }
    Q_EMIT checked(result.outcome);
}

} // namespace lumo
