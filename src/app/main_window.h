#pragma once

#include "app_environment.h"
#include "config_reader.h"
#include "installer.h"
#include "installer_settings.h"
#include "proof_key.h"
#include "secret_store.h"
#include "settings_file.h"
#include "token_request.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;

namespace Ui {
class MainWindow;
}

namespace lumo {

// The program's only window. Handlers keep the names of the controls and events they serve.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    explicit MainWindow(AppEnvironment environment, QWidget *parent = nullptr);
    ~MainWindow() override;

    InstallerSettings currentSettings() const;
    void applySettings(const InstallerSettings &settings);
    void applyLayout(bool wide);
    void applyNameColour(int row);

    // The settings as the controls hold them, saved at the end of the session: no box, for the
    // session does not wait for one. False when the save failed.
    bool saveAtSessionEnd();

    QString statusText() const;
    void setStatusText(const QString &text);
    // Adds `note` after what the start said on the status bar (the settings file read, an update
    // carried on), as long as nothing since has replaced it; otherwise `note` alone.
    void addToStartNotes(const QString &note);
    const AppEnvironment &environment() const { return m_env; }
    RedirectServer *redirectServer() const { return m_tokenRequest->redirectServer(); }
    ClipboardWatcher *clipboardWatcher() const { return m_tokenRequest->clipboardWatcher(); }
    ReleaseInstall *releaseInstall() const { return m_installer->releaseInstall(); }

    // Radio group semantics: below -1 becomes -1 (nothing selected), above 2 becomes 2.
    int radioIndex() const;
    void setRadioIndex(int index);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void finishInstallFolderEdit();
    void finishChannelEdit();
    void finishGasKeyEdit();
    void finishBotAccountEdit();
    void browseInstallFolder();
    void browseBrowser();
    void showBotVersion();
    void copyToken();
    void showNameColour(int row);
    void applyDarkTheme();
    void applyMoreSettings();
    void applyTokenMask();
    void applyCevioChoice();
    void placeOnScreen();
    void lookForFrame();
    void addIgnoredLanguage();
    void removeIgnoredLanguages();
    void addSpeechLanguage();
    void removeSpeechLanguages();
    void applyTranslatorChoice();
    void createConfig();
    void showPreview();
    void requestToken();
    void signInAndRequestToken();
    void install();
    void showInstallProgress(qint64 received, qint64 total);
    void askToUpdate(const QStringList &existing);
    void showInstallOutcome(const Installer::Outcome &outcome);

private:
    void loadSettings(const InstallerSettings &defaults);
    bool saveCurrentSettings(); // false when the save failed (shown)
    void showSavedNameColour();
    // Runs a handler; an error escaping it is shown in the error box and the window stays usable.
    bool guarded(const std::function<void()> &handler);
    void showError(const QString &message);
    void setUpStatusBar();
    // The tool tips in the window's own text colour, on a background it can be read on.
    void setUpToolTipColours();
    void setUpPickers(); // colours, languages and the translator choice
    void fillLanguagePickers();
    void connectHandlers();
    // The token flow, and what the window shows of it.
    void setUpTokenRequest();
    // False, after saying so, when this build cannot obtain a token at all.
    bool refuseWithoutTwitchApplication();
    void startTokenRequest(const TokenRequest::Address &address);
    void showAcceptedToken(const QString &token, const TokenValidator::Answer &answer);
    // The saved token's state on the status bar, checked once the window is up.
    void checkSavedToken();

    bool saveSettings(const InstallerSettings &settings); // false when the save failed (shown)
    // When `folder` holds a config.py whose settings differ from the window's, asks whether to
    // take them; はい fills the fields read. Not asked twice in a row for the same folder.
    // `atStart`: the first start's offer, whose note follows the start's own on the status bar.
    void offerConfigReading(const QString &folder, bool atStart = false);
    // offerConfigReading() once the focus change or start is over and no other dialog is open
    // (参照's picker, a box of the start); dropped when the folder field says another folder by
    // then.
    void queueConfigOffer(const QString &folder, bool atStart = false);
    void queueConfigOfferAfterDialogs(const QString &folder, bool atStart);
    // Fills the fields read; returns what to say of it (Japanese).
    QString applyConfigReading(const ConfigReading &reading);
    void setUpInstall(); // the install command's flow and what the window shows of it
    // The settings for コンフィグ作成 and インストール, the folder field first given the separator
    // at its end (a hand-edited file may lack it): one folder text for the whole command.
    InstallerSettings settingsWithFolderEnded();
    // The channel field holding a Twitch channel address gets the address's login; true when it
    // did. The field counts as not edited since.
    bool takeLoginFromChannelField();
    // What to tell of the channel field's value (Japanese): that it was taken from an address,
    // or that it is no Twitch login and was kept as typed; empty when there is nothing to tell.
    QString channelNote() const;
    // The GAS_KEY field holding a web app's address gets the address's key; true when it did.
    bool takeKeyFromGasField();
    // That the GAS_KEY field's key was taken from an address (Japanese); empty otherwise.
    QString gasKeyNote() const;
    // That the 翻訳するID field holds no Twitch login (Japanese); empty otherwise.
    QString botAccountNote() const;
    // The notes of the fields turned or doubted as a command starts, in the order of the form.
    QString fieldNotes() const;
    // The folder refusal a command showed on the status bar, cleared once the folder is one
    // the commands take.
    void clearStaleFolderRefusal();
    // That a write turned a config.py that read aloud with CeVIO to gTTS (Japanese).
    static QString cevioTurnedOffNote();
    static QString configNote(bool written, const QString &copy, bool cevioTurnedOff);

    AppEnvironment m_env;
    SecretStore m_secrets;
    ProofKey m_proofKey; // proves the install's records and marks, and config.py's copies
    paths::SettingsFiles m_settingsFiles; // read at the start; saves may move to the user's file
    KeptValues m_kept; // stored values the window could not take, kept in the file
    std::unique_ptr<Ui::MainWindow> ui;
    QLabel *m_statusLabel = nullptr;
    QString m_statusText;                // whole, where the label may show it cut
    bool m_statusHoldsStartNotes = true; // the status text is still what the start said
    QString m_folderRefusalShown;        // a folder refusal on the status bar, until it goes
    int m_nameColour = 0;
    bool m_centreOnShow = false; // a first run: centred once the frame is known
    bool m_checkPlace = false;   // a saved place: kept on a screen once the frame is known
    bool m_placeChecked = false;
    int m_frameChecks = 0;      // how often to look again for a frame still to come
    QMargins m_placedWithFrame; // the frame the window was last placed with
    TokenRequest *m_tokenRequest = nullptr;
    QString m_accountBeforeValidation; // the account field as the latest validation started
    bool m_savedTokenChecked = false;
    Installer *m_installer = nullptr;
    QString m_configOfferedFor;   // the folder whose config.py was last offered
    QString m_channelFromAddress; // the login last taken from an address, until the field changes
    QString m_gasKeyFromAddress;  // the key last taken from an address, until the field changes
    QString m_installChannelNote; // channelNote() as the running install started
    InstallerSettings m_installSettings; // the running install's, saved once config.py is written
    QProgressBar *m_progress = nullptr;
};

} // namespace lumo
