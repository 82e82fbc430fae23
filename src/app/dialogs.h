#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace lumo {

// Every modal dialog of the program goes through here, so that tests can answer them: a primed
// answer is taken instead of opening the dialog, and in test mode each message shown is recorded.
// Every dialog is in its parent window's font (the design font), not in the font the system gives
// message boxes or file dialogs.
class Dialogs
{
public:
    enum class Kind { Plain, Information, Question, Critical };

    struct Shown
    {
        Kind kind;
        QString caption;
        QString text;
        bool scrollable = false; // in a scrollable box: program text, or too big for the screen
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
    // Program text (config.py), with the caption and OK: in a fixed-width font, each line on one
    // line however long (the box scrolls sideways), selectable to be copied as it stands.
    static void code(QWidget *parent, const QString &text);
    // The chosen file; empty when cancelled. `filter` is in Qt's "name (*.ext);;..." form.
    static std::optional<QString> openFile(QWidget *parent, const QString &filter);
    // The system's folder picker where folderPicker::isSystemOwn() says so, else Qt's own.
    static std::optional<QString> browseFolder(QWidget *parent, const QString &title,
                                               const QString &startFolder);

    // Whether one of these dialogs is open (in test mode: handed to the inspector): a question
    // nobody asked for waits until it is closed rather than standing over it.
    static bool isOpen();

    // Test seam. With test mode on, a dialog without a primed answer never blocks: a message
    // takes its default button (No when offered, else OK) and a file or folder dialog cancels.
    static void setTestMode(bool on);
    static void setNextAnswer(QMessageBox::StandardButton answer);
    static void setNextFileName(std::optional<QString> path);
    static void setNextFolder(std::optional<QString> path);
    // In test mode, a dialog whose answer is primed or taken by default is still made, as it
    // would be shown, and handed to `inspector` before the answer is given; none when empty.
    static void setInspector(std::function<void(QDialog &)> inspector);
    static const QList<Shown> &shown();
    static void clearShown();
};

} // namespace lumo
