// The fields whose text is looked at when it is left: the install folder (typed or chosen with
// 参照), the channel, the bot's account and the Apps Script key, with what the status bar says of
// them.
#include "main_window.h"

#include "apps_script_address.h"
#include "dialogs.h"
#include "folder_picker.h"
#include "installer.h"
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
    // Only a folder the user typed is asked about: the focus starts in this field, and leaving
    // it untouched (a click on 参照, on another field) is no new folder.
    const bool typed = ui->installFolderEdit->isModified();
    ui->installFolderEdit->setModified(false);
    if (text.isEmpty() || !paths::isSeparator(text.back()))
        ui->installFolderEdit->setText(text + paths::Separator);
    clearStaleFolderRefusal();
    if (typed)
        queueConfigOffer(ui->installFolderEdit->text());
}

void MainWindow::clearStaleFolderRefusal()
{
    if (m_folderRefusalShown.isEmpty() || statusText() != m_folderRefusalShown)
        return;
    const QString folder = paths::withTrailingSeparator(ui->installFolderEdit->text());
    if (!Installer::folderRefusal(folder).isEmpty())
        return;
    m_folderRefusalShown.clear();
    setStatusText({});
}

void MainWindow::finishGasKeyEdit()
{
    const bool edited = ui->gasKeyEdit->isModified();
    const bool taken = takeKeyFromGasField();
    if ((edited || taken) && !gasKeyNote().isEmpty())
        setStatusText(gasKeyNote());
}

bool MainWindow::takeKeyFromGasField()
{
    ui->gasKeyEdit->setModified(false);
    const std::optional<QString> key = keyFromWebAppAddress(ui->gasKeyEdit->text());
    if (!key)
        return false;
    ui->gasKeyEdit->setText(*key);
    m_gasKeyFromAddress = *key;
    return true;
}

QString MainWindow::gasKeyNote() const
{
    const QString key = ui->gasKeyEdit->text();
    if (key.isEmpty() || key != m_gasKeyFromAddress)
        return {};
    return u"「GAS_KEY」にはウェブアプリのアドレスが入っていたので、"
           u"そのアドレスのキー「%1」にしました。"_s.arg(key);
}

void MainWindow::finishBotAccountEdit()
{
    // Said when the user changed the field; the account a token came with is a login.
    if (!ui->botAccountEdit->isModified())
        return;
    ui->botAccountEdit->setModified(false);
    if (const QString note = botAccountNote(); !note.isEmpty())
        setStatusText(note);
}

QString MainWindow::botAccountNote() const
{
    const QString account = ui->botAccountEdit->text();
    if (account.isEmpty() || isTwitchLogin(account))
        return {};
    return u"「翻訳するID」の値はTwitchのID（4〜25文字の半角英数字と_）ではありません。"
           u"表示名ではなくIDを入れて下さい。入力されたまま残しましたが、このままではボットが"
           u"Twitchにログインできません。"_s;
}

QString MainWindow::fieldNotes() const
{
    QStringList notes;
    for (const QString &note : {channelNote(), gasKeyNote()}) {
        if (!note.isEmpty())
            notes.append(note);
    }
    return notes.join(u"　"_s);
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
    clearStaleFolderRefusal();
    m_configOfferedFor.clear(); // chosen again: asked again
    // The picker is closed now: a folder typed before 参照 was pressed is no longer the field's,
    // and its offer, held back while the picker was open, is dropped.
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
