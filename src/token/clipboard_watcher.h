#pragma once

#include "clipboard_text.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

namespace lumo {

// The clipboard watcher of one token request. It waits for the text "oauth:" + token that
// the redirect page copies, hands the token over, puts back the clipboard text it found when it
// started, and finishes. Text that is not "oauth:" followed by letters and digits is no token and
// is left where it is. A watcher that has seen no token within its lifetime gives up, so it
// cannot take something the user copies much later.
//
// It takes nothing until the request's own page has been served (pageServed): before that, no
// answer to this request can be on the clipboard. Afterwards it looks at the clipboard when the
// clipboard tells of a change (every 100 ms on platforms that do not tell), never reading a text
// longer than a token line, and never waiting on the GUI thread for the clipboard's owner.
class ClipboardWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 100;
    static constexpr int DefaultLifetimeMs = 10 * 60 * 1000;
    // "oauth:" and a token (Twitch's have 30 characters), with room to spare.
    static constexpr qsizetype MaxTokenLineBytes = 256;
    // The user's text, put back after the token, is read up to this size; a longer one (or one
    // whose owner does not answer) cannot be put back, and the token is cleared instead.
    static constexpr qsizetype MaxSavedBytes = 1024 * 1024;
    static constexpr std::chrono::milliseconds DefaultAnswerDeadline{2000};

    explicit ClipboardWatcher(QObject *parent = nullptr, int lifetimeMs = DefaultLifetimeMs,
                              std::chrono::milliseconds answerDeadline = DefaultAnswerDeadline);
    void start();
    // Stops waiting without a word: a newer request has taken over.
    void cancel();
    // The request's page went to the browser: a change of the clipboard from now on may be it.
    void pageServed();

    bool armed() const { return m_armed; }
    // Clipboard reads finished so far (the first keeps the user's text; a read overtaken by a
    // newer change is not finished but dropped), and whether one runs.
    int checks() const { return m_checks; }
    bool checking() const { return m_reader.busy(); }

Q_SIGNALS:
    // Emitted before the clipboard is restored.
    void tokenCaptured(const QString &token);
    void finished();
    // No token came within the lifetime; the clipboard was left alone.
    void expired();
    // A clipboard read finished with `outcome`.
    void checked(lumo::ClipboardText::Outcome outcome);

private:
    void changed();
    void look();
    void readDone(const ClipboardText::Result &result);
    void stop();

    ClipboardText m_reader;
    QString m_saved;
    QTimer m_poll;
    QTimer m_lifetime;
    std::chrono::milliseconds m_answerDeadline;
    bool m_saving = false;
    bool m_armed = false;
    int m_checks = 0;
    QMetaObject::Connection m_clipboardChanged;
};

} // namespace lumo
