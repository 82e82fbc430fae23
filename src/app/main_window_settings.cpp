// The window and the settings record: loading at the start, the controls from and to the record,
// and saving.
#include "main_window.h"

#include "config_reader.h"
#include "dialogs.h"
#include "error.h"
#include "form_controls.h"
#include "paths.h"
#include "settings_file.h"
#include "ui_main_window.h"
#include "window_fitting.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumo {

using namespace controls;

void MainWindow::loadSettings(const InstallerSettings &defaults)
{
    InstallerSettings loaded;
    const bool ok = guarded(
        [&] { loaded = loadSettingsFile(m_settingsFiles.read, defaults, m_secrets, &m_kept); });
    if (!ok) {
        // The window opens with its design values at its design position, and the folder the
        // settings would have named by default.
        ui->installFolderEdit->setText(defaults.Location);
        return;
    }
    m_nameColour = loaded.FontColor;
    applySettings(loaded);
    QStringList notes;
    if (const QString chosen = settingsFilesNotice(m_settingsFiles); !chosen.isEmpty())
        notes.append(chosen);
    if (m_kept.replacedBytes)
        notes.append(u"設定ファイルに読めない文字がありました。読めない文字は「\uFFFD」に置き換えて"
                     u"読み込みました（%1）。"_s.arg(m_settingsFiles.read));
    bool recordSetAside = false;
    if (const QString recovered =
            m_installer->recoverInterruptedInstall(ui->installFolderEdit->text(), &recordSetAside);
        !recovered.isEmpty()) {
        notes.append(recovered);
        // The folder may hold a half-done update the user has to look at: a box, once the window
        // is up.
        if (recordSetAside)
            QTimer::singleShot(0, this, [this, recovered] {
                Dialogs::message(this, Dialogs::Kind::Critical, recovered);
            });
    }
    if (!m_kept.tokenProblem.isEmpty())
        notes.append(u"保存されていたOAUTHキーを読み込めませんでした（%1）。"
                     u"OAUTHキーを入れ直すまで、保存されている値はそのまま残します。"_s.arg(
                         m_kept.tokenProblem));
    // What the start has to say stays on the status bar: later start notes (the config.py
    // offer's, the saved token's check) follow it.
    if (!notes.isEmpty())
        addToStartNotes(notes.join(u' '));
    // A first start beside a bot that already runs: its config.py may hold the settings.
    if (loaded.First)
        queueConfigOffer(ui->installFolderEdit->text(), true);
}

void MainWindow::applySettings(const InstallerSettings &s)
{
    if (s.First) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (screen)
            move(screen->availableGeometry().center() - rect().center());
    } else {
        // A damaged or hand-edited file may hold any int: within these bounds no sum of a place
        // and a size overflows, and keepOnScreen brings the window back onto a screen.
        constexpr int PlaceLimit = 1 << 24;
        move(std::clamp(s.Left, -PlaceLimit, PlaceLimit),
             std::clamp(s.Top, -PlaceLimit, PlaceLimit));
    }
    ui->channelEdit->setText(s.ChannelID);
    m_channelFromAddress.clear();
    m_gasKeyFromAddress.clear();
    ui->botAccountEdit->setText(s.TransID);
    ui->tokenEdit->setText(s.oauthkey);
    setRow(ui->nameColourCombo, s.FontColor);
    setRow(ui->baseLanguageCombo, s.BaseLanguage);
    setRow(ui->targetLanguageCombo, s.TransLanguage);
    ui->darkThemeCheck->setChecked(s.DarkTheme);
    ui->showNameCheck->setChecked(s.ViewName);
    ui->showLanguageCheck->setChecked(s.ViewLang);
    ui->hideTokenCheck->setChecked(s.HideOAuthKey);
    applyNameColour(m_nameColour);
    ui->pages->setTabIndex(s.Tab);
    ui->installFolderEdit->setText(s.Location);
    ui->browserEdit->setText(s.Browser);
    ui->ignoredLanguagesList->clear();
    ui->ignoredLanguagesList->addItems(s.IgnoreLang);
    ui->speechLanguagesList->clear();
    ui->speechLanguagesList->addItems(s.ReadOnlyTheseLang);
    setRadioIndex(s.Translator);
    ui->gasKeyEdit->setEnabled(radioIndex() == 1);
    ui->gasKeyEdit->setText(s.GASKEY);
    setMemo(ui->ignoredUsersEdit, s.IgnoreUsers);
    setMemo(ui->ignoredWordsEdit, s.IgnoreLine);
    setMemo(ui->deletedWordsEdit, s.DeleteWords);
    ui->speakOriginalCheck->setChecked(s.gTTSIn);
    ui->speakTranslationCheck->setChecked(s.gTTSOut);
    ui->debugCheck->setChecked(s.Debug);
    ui->moreSettingsCheck->setChecked(s.LongShort);
    applyLayout(ui->moreSettingsCheck->isChecked());
    m_centreOnShow = s.First;
    m_checkPlace = !s.First;
    if (!s.First)
        keepOnScreen(this);
}

InstallerSettings MainWindow::currentSettings() const
{
    InstallerSettings s;
    s.ChannelID = ui->channelEdit->text();
    s.TransID = ui->botAccountEdit->text();
    s.oauthkey = ui->tokenEdit->text();
    s.FontColor = ui->nameColourCombo->currentIndex();
    s.BaseLanguage = ui->baseLanguageCombo->currentIndex();
    s.TransLanguage = ui->targetLanguageCombo->currentIndex();
    s.DarkTheme = ui->darkThemeCheck->isChecked();
    s.ViewName = ui->showNameCheck->isChecked();
    s.ViewLang = ui->showLanguageCheck->isChecked();
    s.Tab = ui->pages->tabIndex();
    s.Location = ui->installFolderEdit->text();
    s.Browser = ui->browserEdit->text();
    s.HideOAuthKey = ui->hideTokenCheck->isChecked();
    s.IgnoreLang = entries(ui->ignoredLanguagesList);
    s.IgnoreUsers = memoFromControl(ui->ignoredUsersEdit->toPlainText());
    s.IgnoreLine = memoFromControl(ui->ignoredWordsEdit->toPlainText());
    s.DeleteWords = memoFromControl(ui->deletedWordsEdit->toPlainText());
    s.gTTSIn = ui->speakOriginalCheck->isChecked();
    s.gTTSOut = ui->speakTranslationCheck->isChecked();
    s.ReadOnlyTheseLang = entries(ui->speechLanguagesList);
    s.Translator = radioIndex();
    s.GASKEY = ui->gasKeyEdit->text();
    s.Debug = ui->debugCheck->isChecked();
    s.LongShort = ui->moreSettingsCheck->isChecked();
    s.Top = pos().y();
    s.Left = pos().x();
    s.First = false;
    s.UseCeVIO = ui->useCevioCheck->isChecked();
    s.UseSasara = ui->useSasaraCheck->isChecked();
    return s;
}

bool MainWindow::saveSettings(const InstallerSettings &settings)
{
    return guarded([&] {
        const QString notice = saveSettingsFile(m_settingsFiles, settings, m_secrets, &m_kept);
        if (!notice.isEmpty())
            setStatusText(notice);
    });
}

bool MainWindow::saveCurrentSettings()
{
    return saveSettings(currentSettings());
}

bool MainWindow::saveAtSessionEnd()
{
    try {
        saveSettingsFile(m_settingsFiles, currentSettings(), m_secrets, &m_kept);
        return true;
    } catch (const std::exception &) {
        return false; // nobody is left to tell
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing stops a running install (its partial download and lock go, the bot's files stay
    // as they were): only with the user's word.
    if (m_installer->isRunning() &&
        Dialogs::message(this, Dialogs::Kind::Question,
                         u"インストール中です。中止して閉じますか?"_s,
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    // A failed save keeps the window open unless the user chooses to leave without saving; the
    // next close tries again.
    if (saveCurrentSettings() ||
        Dialogs::message(this, Dialogs::Kind::Question,
                         u"設定を保存できませんでした。保存せずに終了しますか?"_s,
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
        event->accept();
    else
        event->ignore();
}

} // namespace lumo