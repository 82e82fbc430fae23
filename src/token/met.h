#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace lumo {

// `met`, the clipboard watcher of one token request. It waits for the text "oauth:" + token that
// the redirect page copies, hands the token over, puts back the clipboard text it found when it
// started, and finishes. Qt's clipboard belongs to the GUI thread, so the watcher polls there,
// every 100 ms, testing first and pausing after a miss.
class met : public QObject
{
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 100;

    explicit met(QObject *parent = nullptr);
    void start();

Q_SIGNALS:
    // Emitted before the clipboard is restored; a direct connection sets the token field.
    void tokenCaptured(const QString &token);
    void finished();

private:
    void poll();

    QString m_saved;
    QTimer m_timer;
};

} // namespace lumo
