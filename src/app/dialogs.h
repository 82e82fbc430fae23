#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace lumo {

// Every modal dialog of the program goes through here, so that tests can answer them: a primed
// answer is taken instead of opening the dialog, and in test mode each message shown is recorded.
class Dialogs
{
public:
    enum class Kind { Plain, Information, Question, Critical };

    struct Shown
    {
        Kind kind;
        QString caption;
        QString text;
        bool scrollable = false; // shown in a scrollable box, as it did not fit the screen
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };

    // `defaultButton` is what Enter presses; NoButton leaves the choice to the style. A question
    // whose "yes" discards or moves the user's files or settings defaults to "no".
    static QMessageBox::StandardButton
    message(QWidget *parent, Kind kind, const QString &text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // A plain message with one OK button; a text taller or wider than fits the screen is shown
    // scrollable and selectable in a box that fits, with the same caption and OK.
    static void longText(QWidget *parent, const QString &text);
    // The chosen file; empty when cancelled. `filter` is in Qt's "name (*.ext);;..." form.
    static std::optional<QString> openFile(QWidget *parent, const QString &filter);
    static std::optional<QString> browseFolder(QWidget *parent, const QString &title,
                                               const QString &startFolder);

    // Test seam. With test mode on, a dialog without a primed answer never blocks: a message
    // takes its default button (No when offered, else OK) and a file or folder dialog cancels.
    static void setTestMode(bool on);
    static void setNextAnswer(QMessageBox::StandardButton answer);
    static void setNextFileName(std::optional<QString> path);
    static void setNextFolder(std::optional<QString> path);
    static const QList<Shown> &shown();
    static void clearShown();
};

} // namespace lumo
