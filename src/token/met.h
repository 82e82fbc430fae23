#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace lumo {

// `met`, the clipboard watcher of one token request. It waits for the text "oauth:" + token that
// the redirect page copies, hands the token over, puts back the clipboard text it found when it
// started, and finishes. It tests at once, then every 100 ms after a miss. Qt's clipboard may be
// used on the GUI thread only, so the watcher is a timer there rather than a thread of its own. Text that is not "oauth:" followed by
// letters and digits is no token and is left where it is. A watcher that has seen no token
// within its lifetime gives up, so it cannot take something the user copies much later.
class met : public QObject
{
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 100;
    static constexpr int DefaultLifetimeMs = 10 * 60 * 1000;

    explicit met(QObject *parent = nullptr, int lifetimeMs = DefaultLifetimeMs);
    void start();
    // Stops waiting without a word: a newer request has taken over.
    void cancel();

Q_SIGNALS:
    // Emitted before the clipboard is restored; a direct connection sets the token field.
    void tokenCaptured(const QString &token);
    void finished();
    // No token came within the lifetime; the clipboard was left alone.
    void expired();
    // A test of the clipboard has ended, whatever it found (tests count them).
    void checked();

private:
    void poll();

    QString m_saved;
    QTimer m_timer;
    QElapsedTimer m_age;
    int m_lifetimeMs;
};

} // namespace lumo
