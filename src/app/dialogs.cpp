#include "dialogs.h"

#include "design_font.h"
#include "folder_picker.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QQueue>
#include <QScopeGuard>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

struct Seam
{
    bool testMode = false;
    QQueue<QMessageBox::StandardButton> answers;
    QQueue<std::optional<QString>> files;
    QQueue<std::optional<QString>> folders;
    QList<Dialogs::Shown> shown;
    std::function<void(QDialog &)> inspector;
    int open = 0; // dialogs open (shown, or handed to the inspector) at this moment
};

Seam &seam()
{
    static Seam s;
    return s;
}

// The window's title: the application's display name may be emptied for a while (the folder
// picker's caption), and a box shown then must not fall back to the program's file name.
QString caption(const QWidget *parent = nullptr)
{
    if (parent && !parent->window()->windowTitle().isEmpty())
        return parent->window()->windowTitle();
    return QApplication::applicationDisplayName();
}

// Counts a dialog as open for as long as it runs.
class OpenDialog
{
public:
    OpenDialog() { ++seam().open; }
    ~OpenDialog() { --seam().open; }
    OpenDialog(const OpenDialog &) = delete;
    OpenDialog &operator=(const OpenDialog &) = delete;
};

// Whether a dialog whose answer is already known is still made, for the test's inspector.
bool inspected()
{
    return seam().testMode && seam().inspector;
}

// The parent window's font, set on the dialog itself: a dialog is a window of its own, and a
// window takes the application's font, or the one the system gives its class (on Windows the
// message box font), not its parent's. Set on the dialog, its families and size reach every
// control in it over their class fonts.
QFont windowFont(const QWidget *parent)
{
    return parent ? parent->window()->font() : QApplication::font();
}

// A box of `text` in `font`, selectable and unwrapped, scrolling both ways, sized to the text up
// to three quarters of the screen, with the caption and OK.
void showTextBox(QWidget *parent, const QString &text, const QFont &font)
{
    Seam &s = seam();
    if (s.testMode)
        s.shown.append({Dialogs::Kind::Plain, caption(parent), text, true});
    bool answered = s.testMode;
    if (!s.answers.isEmpty()) {
        s.answers.dequeue();
        answered = true;
    }
    if (answered && !inspected())
        return;
    const QScreen *screen =
        parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QRect needed =
        QFontMetrics(font).boundingRect(QRect(0, 0, 100000, 100000), Qt::TextExpandTabs, text);
    QDialog box(parent);
    box.setFont(windowFont(parent));
    box.setWindowTitle(caption(parent));
    auto *view = new QPlainTextEdit(&box);
    view->setObjectName(u"textView"_s);
    view->setFont(font);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setPlainText(text);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    auto *layout = new QVBoxLayout(&box);
    layout->addWidget(view);
    layout->addWidget(buttons);
    box.resize(std::min(needed.width() + 60, area.width() * 3 / 4),
               std::min(needed.height() + 80, area.height() * 3 / 4));
    const OpenDialog open;
    if (answered)
        s.inspector(box);
    else
        box.exec();
}

// A file or folder dialog's answer known without showing it: the one a test primed, or test
// mode's cancel. `answered` false: the dialog is to be shown.
struct PrimedPath
{
    bool answered = false;
    std::optional<QString> chosen;
};

PrimedPath takePrimed(QQueue<std::optional<QString>> &primed)
{
    if (!primed.isEmpty())
        return {true, primed.dequeue()};
    return {seam().testMode, std::nullopt};
}

} // namespace

QMessageBox::StandardButton Dialogs::message(QWidget *parent, Kind kind, const QString &text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    Seam &s = seam();
    // The shipped program keeps no record: it would only grow, with every text shown.
    if (s.testMode)
        s.shown.append({kind, caption(parent), text, false, defaultButton});
    std::optional<QMessageBox::StandardButton> answer;
    if (!s.answers.isEmpty())
        answer = s.answers.dequeue();
    else if (s.testMode)
        answer = buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
    if (answer && !inspected())
        return *answer;

    const QMessageBox::Icon icon = kind == Kind::Information ? QMessageBox::Information
                                   : kind == Kind::Question  ? QMessageBox::Question
                                   : kind == Kind::Critical  ? QMessageBox::Critical
                                                             : QMessageBox::NoIcon;
    QMessageBox box(icon, caption(parent), text, buttons, parent);
    box.setFont(windowFont(parent));
    box.setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    const OpenDialog open;
    if (answer) {
        s.inspector(box);
        return *answer;
    }
    return QMessageBox::StandardButton(box.exec());
}

void Dialogs::longText(QWidget *parent, const QString &text)
{
    const QScreen *screen =
        parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QFontMetrics metrics(windowFont(parent));
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::TextExpandTabs, text);
    const bool fits =
        needed.width() < area.width() * 3 / 4 && needed.height() < area.height() * 3 / 4;
    if (fits)
        message(parent, Kind::Plain, text);
    else
        showTextBox(parent, text, windowFont(parent));
}

void Dialogs::code(QWidget *parent, const QString &text)
{
    showTextBox(parent, text, codeFont());
}

std::optional<QString> Dialogs::openFile(QWidget *parent, const QString &filter)
{
    Seam &s = seam();
    const auto [answered, chosen] = takePrimed(s.files);
    if (answered && !inspected())
        return chosen;
    QFileDialog dialog(parent, caption(parent), QString(), filter);
    dialog.setFont(windowFont(parent));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const OpenDialog open;
    if (answered) {
        s.inspector(dialog);
        return chosen;
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> Dialogs::browseFolder(QWidget *parent, const QString &title,
                                             const QString &startFolder)
{
    Seam &s = seam();
    const auto [answered, chosen] = takePrimed(s.folders);
    if (answered && !inspected())
        return chosen;
    // As the design's folder browser: file-system folders only, nothing chosen in advance, and
    // no button that makes new folders, except in the system's own picker, which always has one.
    QFileDialog dialog(parent, title, startFolder);
    dialog.setFont(windowFont(parent));
    dialog.setFileMode(QFileDialog::Directory);
    QFileDialog::Options options = QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly;
    if (!folderPicker::isSystemOwn())
        options |= QFileDialog::DontUseNativeDialog;
    dialog.setOptions(options);
    // ReadOnly only disables Qt's new-folder button; the design's browser has none at all.
    if (auto *newFolder = dialog.findChild<QWidget *>(u"newFolderButton"_s))
        newFolder->hide();
    const OpenDialog open;
    if (answered) {
        s.inspector(dialog);
        return chosen;
    }
    // The caption is the given text alone: the platform appends the application's display name
    // to any title that does not already end with it, unless that name is empty.
    const QString displayName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QString());
    const auto restore =
        qScopeGuard([&] { QGuiApplication::setApplicationDisplayName(displayName); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

bool Dialogs::isOpen()
{
    return seam().open > 0;
}

void Dialogs::setTestMode(bool on)
{
    seam().testMode = on;
}

void Dialogs::setNextAnswer(QMessageBox::StandardButton answer)
{
    seam().answers.enqueue(answer);
}

void Dialogs::setNextFileName(std::optional<QString> path)
{
    seam().files.enqueue(std::move(path));
}

void Dialogs::setNextFolder(std::optional<QString> path)
{
    seam().folders.enqueue(std::move(path));
}

void Dialogs::setInspector(std::function<void(QDialog &)> inspector)
{
    seam().inspector = std::move(inspector);
}

const QList<Dialogs::Shown> &Dialogs::shown()
{
    return seam().shown;
}

void Dialogs::clearShown()
{
    seam().shown.clear();
}

} // namespace lumo
