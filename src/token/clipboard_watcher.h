#pragma once

#include "clipboard_text.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>

namespace lumo {

// The clipboard watcher of one token request, for the page's fallback. It waits for the text
// "oauth:" + token that the redirect page copies, hands the token over and puts back the
// clipboard text it found when it started. It keeps watching until the request is done with it
// (cancel): a copied token may be refused, and the request's own answer may still come. A text
// handed over once is not handed over again. Text that is not "oauth:" followed by letters and
// digits is no token and is left where it is. A watcher that has seen no accepted token within
// its lifetime gives up, so it cannot take something the user copies much later.
//
// It takes nothing until the page has proven the request's state to the server (stateProven):
// before that, anything on the machine may have put a token there. Afterwards it looks at the
// clipboard when the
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
    // Stops waiting without a word: the request has its answer, or a newer one has taken over.
    void cancel();
    // The page holds the request's state: a change of the clipboard from now on may be it.
    void stateProven();

    bool armed() const { return m_armed; }
    // Clipboard reads finished so far (the first keeps the user's text; a read overtaken by a
    // newer change is not finished but dropped), and whether one runs.
    int checks() const { return m_checks; }
    bool checking() const { return m_reader.busy(); }

Q_SIGNALS:
    // Emitted before the clipboard is restored.
    void tokenCaptured(const QString &token);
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
    QStringList m_captured; // handed over already
    QTimer m_poll;
    QTimer m_lifetime;
    std::chrono::milliseconds m_answerDeadline;
    bool m_saving = false;
    bool m_armed = false;
    int m_checks = 0;
    QMetaObject::Connection m_clipboardChanged;
};

} // namespace lumo
