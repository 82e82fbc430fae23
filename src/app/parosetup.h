#pragma once

#include "app_environment.h"
#include "installer_settings.h"
#include "met.h"
#include "secret_store.h"
#include "settings_file.h"
#include "t_download.h"

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QThread;

namespace Ui {
class Tparosetup;
}

namespace lumo {

class RedirectServer;

// The program's only window. Handlers keep the names of the controls and events they serve.
class Tparosetup : public QWidget
{
    Q_OBJECT

public:
    explicit Tparosetup(AppEnvironment environment, QWidget *parent = nullptr);
    ~Tparosetup() override;

    InstallerSettings CurrentSettings() const;
    void ApplySettings(const InstallerSettings &settings);
    void ApplyLayout(bool wide);
    void ApplyNameColour(int row);
    void keepOnScreen();

    QString statusText() const;
    void setStatusText(const QString &text);
    const AppEnvironment &environment() const { return m_env; }
    RedirectServer *redirectServer() const { return hts; }
    met *lastWatcher() const { return cpb; }
    tDownload *lastDownload() const { return thr; }

    // Radio group semantics: below -1 becomes -1 (nothing selected), above 2 becomes 2.
    int radioIndex() const;
    void setRadioIndex(int index);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void deditExit();
    void dbtn1Click();
    void Button9Click();
    void Button3Click();
    void Button4Click();
    void ComboBox1Change(int row);
    void CheckBox1Click();
    void CheckBox7Click();
    void CheckBox8Click();
    void CheckBox9Click();
    void Button6Click();
    void Button5Click();
    void Button11Click();
    void Button8Click();
    void RadioGroup1Click();
    void Button2Click();
    void Button7Click();
    void Button1Click();
    void Button10Click();
    void OnTokenCaptured(const QString &token);
    void dbtn2Click();
    void OnInstallFinished();

private:
    void FormCreate();
    void FormShow();
    bool FormClose(); // false when the settings could not be saved
    // Runs a handler; an error escaping it is shown in the error box and the window stays usable.
    template <typename Handler> bool guarded(Handler &&handler);
    void showError(const QString &message);
    void fillLanguagePickers();
    // Opens the address made for a new request's state and waits for its token.
    void startTokenRequest(QString (*address)(const QString &state));
    void runInBackground(QThread *worker);

    bool saveSettings(const InstallerSettings &settings); // false when the save failed (shown)
    bool installFolderUsable(const QString &folder);      // says why not in a box
    QString recoverInterruptedInstall();                  // what was done, for the status bar
    QString configNote() const; // whether the install wrote config.py, for its texts

    AppEnvironment m_env;
    SecretStore m_secrets;
    paths::SettingsFiles m_settingsFiles; // read at the start; saves may move to the user's file
    KeptValues m_kept; // stored values the window could not take, kept in the file
    std::unique_ptr<Ui::Tparosetup> ui;
    QLabel *m_statusLabel = nullptr;
    int SelColor = 0;
    bool m_centreOnShow = false; // a first run: centred once the frame is known
    bool m_checkPlace = false;   // a saved place: kept on a screen once the frame is known
    bool m_placeChecked = false;
    RedirectServer *hts = nullptr;
    QPointer<met> cpb;
    QPointer<tDownload> thr;
    QProgressBar *m_progress = nullptr;
    bool m_configWrittenForInstall = false;
    QList<QThread *> m_workers; // still running when the window goes: stopped and waited for
    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
};

} // namespace lumo
