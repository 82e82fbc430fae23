// The fields whose text is looked at when it is left: the install folder (typed or chosen with
// 参照) and the channel, with what the status bar says of them.
#include "main_window.h"

#include "dialogs.h"
#include "folder_picker.h"
#include "paths.h"
#include "twitch_channel.h"
#include "ui_main_window.h"

#include <QDir>
#include <QStandardPaths>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace lumo {

void MainWindow::finishInstallFolderEdit()
{
    // A folder typed with the other separator Windows takes ("C:/bot/") already ends in one.
    const QString text = ui->installFolderEdit->text();
    if (text.isEmpty() || !paths::isSeparator(text.back()))
        ui->installFolderEdit->setText(text + paths::Separator);
    // Asked once the focus has moved on, not inside the focus change.
    QTimer::singleShot(0, this, [this] { offerConfigReading(ui->installFolderEdit->text()); });
}

void MainWindow::finishChannelEdit()
{
    // Said when the user changed the field, or when an address came from elsewhere (a settings
    // file of an earlier version); leaving the field again without a change says nothing.
    const bool edited = ui->channelEdit->isModified();
    const bool taken = takeLoginFromChannelField();
    if (!edited && !taken)
        return;
    if (const QString note = channelNote(); !note.isEmpty())
        setStatusText(note);
}

bool MainWindow::takeLoginFromChannelField()
{
    ui->channelEdit->setModified(false);
    const std::optional<QString> login = loginFromChannelAddress(ui->channelEdit->text());
    if (!login)
        return false;
    ui->channelEdit->setText(*login);
    m_channelFromAddress = *login;
    return true;
}

QString MainWindow::channelNote() const
{
    const QString channel = ui->channelEdit->text();
    if (channel.isEmpty())
        return {};
    if (channel == m_channelFromAddress)
        return u"「配信するID」にはチャンネルのアドレスが入っていたので、"
               u"そのアドレスのID「%1」にしました。"_s.arg(channel);
    if (!isTwitchLogin(channel))
        return u"「配信するID」の値はTwitchのID（4〜25文字の半角英数字と_）ではありません。"
               u"入力されたまま残しましたが、このままではボットがチャンネルに入れません。"_s;
    return {};
}

void MainWindow::browseInstallFolder()
{
    // The system's folder picker starts at the install folder when it exists, as Windows
    // programs do. Otherwise the desktop, as the design's browser, or the home folder where
    // there is no desktop folder (Qt would put the missing folder's name in the field, as if
    // chosen).
    const QString field = ui->installFolderEdit->text();
    QString start;
    if (folderPicker::isSystemOwn() &&
        paths::folderTextProblem(field).kind == paths::FolderTextProblem::None &&
        paths::folderExists(field)) {
        start = field;
    } else {
        start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (!paths::folderExists(start))
            start = QDir::homePath();
    }
    auto folder = Dialogs::browseFolder(
        this, u"パロリーLumoをインストールするフォルダを選択して下さい。"_s, start);
    if (!folder)
        return;
    QString path = QDir::toNativeSeparators(*folder);
    if (!path.endsWith(paths::Separator))
        path += paths::Separator;
    ui->installFolderEdit->setText(path);
    m_configOfferedFor.clear(); // chosen again: asked again
    offerConfigReading(path);
}

void MainWindow::browseBrowser()
{
    if (auto file = Dialogs::openFile(this, u"ブラウザ(*.exe);;すべてのファイル(*.*)"_s))
        ui->browserEdit->setText(QDir::toNativeSeparators(*file));
}

InstallerSettings MainWindow::settingsWithFolderEnded()
{
    ui->installFolderEdit->setText(paths::withTrailingSeparator(ui->installFolderEdit->text()));
    return currentSettings();
}

} // namespace lumo
