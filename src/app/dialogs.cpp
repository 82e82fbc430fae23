#include "dialogs.h"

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
};

Seam &seam()
{
    static Seam s;
    return s;
}

QString caption()
{
    return QApplication::applicationDisplayName();
}

} // namespace

QMessageBox::StandardButton Dialogs::message(QWidget *parent, Kind kind, const QString &text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    Seam &s = seam();
    // The shipped program keeps no record: it would only grow, with every text shown.
    if (s.testMode)
        s.shown.append({kind, caption(), text, false, defaultButton});
    if (!s.answers.isEmpty())
        return s.answers.dequeue();
    if (s.testMode)
        return buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;

    const QMessageBox::Icon icon = kind == Kind::Information ? QMessageBox::Information
                                   : kind == Kind::Question  ? QMessageBox::Question
                                   : kind == Kind::Critical  ? QMessageBox::Critical
                                                             : QMessageBox::NoIcon;
    QMessageBox box(icon, caption(), text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

void Dialogs::longText(QWidget *parent, const QString &text)
{
    Seam &s = seam();
    const QScreen *screen =
        parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QFontMetrics metrics(parent ? parent->font() : QApplication::font());
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::TextExpandTabs, text);
    const bool fits =
        needed.width() < area.width() * 3 / 4 && needed.height() < area.height() * 3 / 4;
    if (fits) {
        message(parent, Kind::Plain, text);
        return;
    }
    if (s.testMode)
        s.shown.append({Kind::Plain, caption(), text, true});
    if (!s.answers.isEmpty()) {
        s.answers.dequeue();
        return;
    }
    if (s.testMode)
        return;
    QDialog box(parent);
    box.setWindowTitle(caption());
    auto *view = new QPlainTextEdit(&box);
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
    box.exec();
}

std::optional<QString> Dialogs::openFile(QWidget *parent, const QString &filter)
{
    Seam &s = seam();
    if (!s.files.isEmpty())
        return s.files.dequeue();
    if (s.testMode)
        return std::nullopt;
    QFileDialog dialog(parent, caption(), QString(), filter);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> Dialogs::browseFolder(QWidget *parent, const QString &title,
                                             const QString &startFolder)
{
    Seam &s = seam();
    if (!s.folders.isEmpty())
        return s.folders.dequeue();
    if (s.testMode)
        return std::nullopt;
    // As the design's folder browser: rooted at the desktop, nothing chosen in advance, and no
    // button that makes new folders.
    QFileDialog dialog(parent, title, startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly |
                      QFileDialog::DontUseNativeDialog);
    // ReadOnly only disables Qt's new-folder button; the design's browser has none at all.
    if (auto *newFolder = dialog.findChild<QWidget *>(u"newFolderButton"_s))
        newFolder->hide();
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

const QList<Dialogs::Shown> &Dialogs::shown()
{
    return seam().shown;
}

void Dialogs::clearShown()
{
    seam().shown.clear();
}

} // namespace lumo
