#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>

class QThread;

namespace lumo {

// One bounded read of the clipboard's text. On X11 it runs on a thread of its own with its own
// connection to the X server: the owner of the selection is another program, which may answer
// late or never, and Qt's clipboard would wait for it on the GUI thread, up to five seconds per
// conversion. Elsewhere Qt's clipboard is read on the GUI thread. A text longer than the caller
// allows is never read: on X11 its size is asked of the X server first.
class ClipboardText : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Text,     // `text` holds the clipboard's text
        NoText,   // empty clipboard, or no text in it
        TooLong,  // longer than allowed; not read
        NoAnswer, // the owner did not answer in time (or the display could not be reached)
    };
    struct Result
    {
        Outcome outcome = Outcome::NoText;
        QString text;
    };

    explicit ClipboardText(QObject *parent = nullptr);
    ~ClipboardText() override; // ends a running read, within a few milliseconds

    // Starts a read of at most `maxBytes` bytes of UTF-8; `done` follows, never before this
    // returns. False (and no `done`) while a read runs.
    bool read(qsizetype maxBytes, std::chrono::milliseconds deadline);
    bool busy() const { return m_busy; }
    // Ends a running read without its `done`.
    void cancel();

    // Whether QClipboard::dataChanged tells of texts other programs copy. Where it does not,
    // the clipboard must be looked at now and then.
    static bool platformNotifiesChanges();

Q_SIGNALS:
    void done(const lumo::ClipboardText::Result &result);

private:
    struct Run
    {
        std::atomic<bool> stop{false};
        Result result;
    };

    bool m_busy = false;
    QThread *m_thread = nullptr;
    std::shared_ptr<Run> m_run;
};

} // namespace lumo
