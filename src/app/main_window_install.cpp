// What the window shows of the install command: the flow runs in Installer, and the window turns
// its signals into texts, questions and enabled states.
#include "main_window.h"

#include "dialogs.h"
#include "launcher.h"
#include "paths.h"
#include "ui_main_window.h"

#include <QProgressBar>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace lumo {

void MainWindow::setUpInstall()
{
    Installer::Settings settings;
    settings.latestReleaseUrl = m_env.latestReleaseUrl;
    settings.http.caFile = m_env.caFile;
    settings.templatePath = m_env.templatePath();
    settings.proofKey = m_proofKey;
    m_installer = new Installer(std::move(settings), this);
    connect(m_installer, &Installer::errorOccurred, this, &MainWindow::showError);
    // コンフィグ作成 too waits for the install: its worker writes config.py from the settings
    // the install started with, under the folder's lock.
    connect(m_installer, &Installer::started, this, [this] {
        ui->installButton->setEnabled(false);
        ui->createConfigButton->setEnabled(false);
    });
    connect(m_installer, &Installer::statusChanged, this, &MainWindow::setStatusText);
    connect(m_installer, &Installer::configDone, this, [this](bool written) {
        if (written) {
            saveSettings(m_installSettings);
            m_channelFromAddress.clear(); // said once, with the write it went into
            m_gasKeyFromAddress.clear();
        }
    });
    connect(m_installer, &Installer::progressChanged, this, &MainWindow::showInstallProgress);
    connect(m_installer, &Installer::updateQuestion, this, &MainWindow::askToUpdate);
    connect(m_installer, &Installer::finished, this, &MainWindow::showInstallOutcome);
    connect(ui->installButton, &QPushButton::clicked, this, &MainWindow::install);
}

void MainWindow::install()
{
    // The field may still have the focus: an address never reaches config.py. What there is to
    // tell of it follows the outcome's texts.
    takeLoginFromChannelField();
    takeKeyFromGasField();
    m_installChannelNote = fieldNotes();
    // config.py is written once the worker holds the folder; the settings are saved once it is.
    m_installSettings = settingsWithFolderEnded();
    if (!m_installer->start(m_installSettings) && !m_installChannelNote.isEmpty())
        setStatusText(m_installChannelNote);
}

void MainWindow::showInstallProgress(qint64 received, qint64 total)
{
    m_progress->show();
    if (total > 0) {
        // Kept in KiB so that large archives fit the bar's int range.
        m_progress->setRange(0, int(total / 1024));
        m_progress->setValue(int(received / 1024));
    } else {
        m_progress->setRange(0, 0); // busy
    }
}

void MainWindow::askToUpdate(const QStringList &existing)
{
    const auto answer = Dialogs::message(
        this, Dialogs::Kind::Question,
        u"パロリーLumoは既にこのフォルダにインストールされています（%1 件のファイル）。"
        u"\r\nダウンロードした版に更新しますか?\r\n\r\n"
        u"はい: ボットのファイルを置き換えます。置き換える前のファイルは"
        u"フォルダ内の backup-日付-時刻 に残します。\r\n"
        u"いいえ: ボットのファイルはそのまま残します。\r\n\r\n%2"_s.arg(existing.size())
            .arg(configNote(m_installer->configWritten(), m_installer->configCopy(),
                            m_installer->configCevioTurnedOff())),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    m_installer->answerUpdate(answer == QMessageBox::Yes);
}

void MainWindow::showInstallOutcome(const Installer::Outcome &outcome)
{
    m_progress->hide();
    ui->installButton->setEnabled(true);
    ui->createConfigButton->setEnabled(true);
    // What was done about an update found stopped half-way comes first: it changed the folder.
    const QString recovery = outcome.recovery.isEmpty() ? QString() : outcome.recovery + u' ';
    const QString config =
        configNote(outcome.configWritten, outcome.configCopy, outcome.configCevioTurnedOff);
    // Whether there is more to say of config.py than that it was written.
    const bool configSaysMore =
        !outcome.configWritten || !outcome.configCopy.isEmpty() || outcome.configCevioTurnedOff;
    // The channel field's note comes last, after what was done.
    const QString &channel = m_installChannelNote;
    if (outcome.cancelled) {
        setStatusText(recovery +
                      u"パロリーLumoの更新を取りやめました。ボットのファイルは"
                      u"変わっていません。"_s +
                      config + channel);
        return;
    }
    if (!outcome.installed) {
        // config.py is written before the release is fetched: whether it was, where a copy of
        // the previous one was kept, and CeVIO turned off, are said here too.
        const QString text = u"インストールに失敗しました。"_s + outcome.reason + config;
        setStatusText(recovery + text + channel);
        Dialogs::message(this, Dialogs::Kind::Critical, text);
        return;
    }
    setStatusText(recovery +
                  (outcome.backupFolder.isEmpty()
                       ? u"ダウンロードが完了しました。"_s
                       : u"ダウンロードが完了しました。更新前のファイルは %1 にあります。"_s.arg(
                             outcome.backupFolder)) +
                  (configSaysMore ? config : QString()) + channel);
    const QString folder = ui->installFolderEdit->text();
    if (!paths::fileExists(folder + u"config.py"_s) ||
        !paths::fileExists(folder + u"paroLumo.exe"_s))
        return;
    const auto answer = Dialogs::message(this, Dialogs::Kind::Information,
                                         u"インストールが完了しました。フォルダを開きますか?"_s,
                                         QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        launcher::openFolder(folder);
}

} // namespace lumo
