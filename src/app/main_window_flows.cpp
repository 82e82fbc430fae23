// What the window shows of the token and install commands: their flows run in TokenRequest and
// Installer, and the window turns their signals into texts, questions and enabled states.
#include "main_window.h"

#include "dialogs.h"
#include "launcher.h"
#include "paths.h"
#include "twitch_urls.h"
#include "ui_main_window.h"

#include <QProgressBar>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace lumo {

void MainWindow::requestToken()
{
    if (refuseWithoutTwitchApplication())
        startTokenRequest(&authorizeUrl);
}

void MainWindow::signInAndRequestToken()
{
    // Asked only when a token can come of it.
    if (!refuseWithoutTwitchApplication())
        return;
    const auto answer = Dialogs::message(
        this, Dialogs::Kind::Information,
        u"ログイン画面を開きます。\r\nログイン完了後は手動でウィンドウを閉じて下さい。\r\n"
        u"現在ログインしているアカウントからはログアウトされます。\r\n本当に続行しますか?"_s,
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    startTokenRequest(&signInUrl);
}

bool MainWindow::refuseWithoutTwitchApplication()
{
    if (m_env.twitchAppRegistered)
        return true;
    // A build without a registered Twitch application: Twitch would only answer that the
    // application is unknown. The user can still paste a key (how to build with one is in the
    // README, for developers).
    showError(u"この版ではOAUTHキーを取得できません。配布元の版を使うか、"
              u"OAUTHキーを貼り付けて下さい。"_s);
    return false;
}

void MainWindow::startTokenRequest(const TokenRequest::Address &address)
{
    m_tokenRequest->start(address, ui->browserEdit->text());
}

void MainWindow::setUpTokenRequest()
{
    TokenRequest::Options options;
    options.redirectPort = m_env.redirectPort;
    options.validateUrl = m_env.validateUrl;
    options.caFile = m_env.caFile;
    options.watcherLifetimeMs = m_env.watcherLifetimeMs;
    options.clipboardDeadline = std::chrono::milliseconds(m_env.clipboardDeadlineMs);
    m_tokenRequest = new TokenRequest(options, this);
    m_tokenRequest->setObjectName(u"tokenRequest"_s);
    TokenRequest *flow = m_tokenRequest;
    connect(flow, &TokenRequest::browserNotFound, this, [this](const QString &path) {
        setStatusText(u"「開くブラウザ」のプログラムが見つかりません: "_s + path);
    });
    connect(flow, &TokenRequest::serverFailed, this, &MainWindow::showError);
    connect(flow, &TokenRequest::browserNotStarted, this,
            [this](const QString &path, const QString &reason) {
                setStatusText(u"「開くブラウザ」のプログラムを起動できませんでした: "_s + path +
                              u"（"_s + reason + u"）"_s);
            });
    connect(flow, &TokenRequest::waitingForBrowser, this, [this] {
        setStatusText(u"ブラウザでTwitchにログインし、アクセスを許可して下さい。"
                      u"OAUTHキーはブラウザから自動で受け取ります。"_s);
    });
    connect(flow, &TokenRequest::expired, this, [this] {
        setStatusText(u"OAuthキーが届かないまま10分経ったため、待つのをやめました。"
                      u"もう一度「取得」を押して下さい。"_s);
    });
    // The message about the account depends on its field as the validation starts.
    connect(flow, &TokenRequest::validating, this,
            [this] { m_accountBeforeValidation = ui->botAccountEdit->text(); });
    // A failure changes no field, the token's included: a token refused, or one that could not
    // be checked, may be another's. The status bar says why.
    connect(flow, &TokenRequest::refused, this, [this](const QString &reason) {
        setStatusText(u"OAuthキーを確認できませんでした: "_s + reason);
    });
    connect(flow, &TokenRequest::accepted, this, &MainWindow::showAcceptedToken);
    // The saved token's state changes no field: the user decides whether to fetch a new one.
    connect(flow, &TokenRequest::savedTokenValid, this,
            [this](const TokenValidator::Answer &answer) {
                QString status = u"保存されているOAUTHキーは有効です。"_s;
                if (answer.expiresInSeconds >= 86400)
                    status += u"有効期限: あと %1 日。"_s.arg(answer.expiresInSeconds / 86400);
                else if (answer.expiresInSeconds >= 0)
                    status += u"有効期限: あと 1 日未満。"_s;
                setStatusText(status);
            });
    connect(flow, &TokenRequest::savedTokenInvalid, this,
            [this] { setStatusText(u"OAUTHキーが無効です。「取得」で取り直して下さい。"_s); });
    connect(flow, &TokenRequest::savedTokenUnchecked, this, [this](const QString &reason) {
        setStatusText(u"保存されているOAUTHキーを確認できませんでした: "_s + reason);
    });
}

void MainWindow::checkSavedToken()
{
    // Without a token nothing goes online, and the network module stays unloaded.
    const QString token = ui->tokenEdit->text();
    if (!token.isEmpty() && m_env.twitchAppRegistered)
        m_tokenRequest->checkSavedToken(token);
}

void MainWindow::showAcceptedToken(const QString &token, const TokenValidator::Answer &answer)
{
    ui->tokenEdit->setText(token);
    ui->botAccountEdit->setText(answer.login);
    QString status = u"OAuthキーの取得に成功しました。"_s;
    if (answer.expiresInSeconds >= 86400)
        status += u"有効期限: あと %1 日。"_s.arg(answer.expiresInSeconds / 86400);
    else if (answer.expiresInSeconds >= 0)
        status += u"有効期限: あと 1 日未満。"_s;
    if (!answer.scopes.contains(u"chat:read"_s) || !answer.scopes.contains(u"chat:edit"_s))
        status += u"注意: このキーにはチャットの読み書きの許可（chat:read と chat:edit）が"
                  u"ないため、ボットはチャットを読み書きできません。"_s;
    setStatusText(status);
    if (answer.login != m_accountBeforeValidation)
        Dialogs::message(
            this, Dialogs::Kind::Information,
            u"翻訳用IDに、取得したOAUTHキーと関連付けられているアカウント名を入力しました。\r\n"
            u"翻訳用アカウントを変えたい場合は「ログインして取得ボタン」を押して下さい。"_s);
}

// Whether the install wrote config.py, where the one it replaced was kept, and whether that one
// read aloud with CeVIO where the new one says gTTS, for its texts.
QString MainWindow::configNote(bool written, const QString &copy, bool cevioTurnedOff)
{
    if (!written)
        return u"config.py は書き込めませんでした。"_s;
    // CeVIO turned off before the copy's place: the status bar may cut the end of a long text.
    QString note = u"config.py は今の設定で書き込みました。"_s;
    if (cevioTurnedOff)
        note += cevioTurnedOffNote();
    if (!copy.isEmpty())
        note += u"それまでの config.py は %1 に残しました。"_s.arg(copy);
    return note;
}

void MainWindow::setUpInstall()
{
    Installer::Settings settings;
    settings.latestReleaseUrl = m_env.latestReleaseUrl;
    settings.http.caFile = m_env.caFile;
    settings.templatePath = m_env.templatePath();
    settings.proofKey = m_proofKey;
    m_installer = new Installer(std::move(settings), this);
    connect(m_installer, &Installer::errorOccurred, this, &MainWindow::showError);
    connect(m_installer, &Installer::started, this,
            [this] { ui->installButton->setEnabled(false); });
    connect(m_installer, &Installer::statusChanged, this, &MainWindow::setStatusText);
    connect(m_installer, &Installer::configDone, this, [this](bool written) {
        if (written) {
            saveSettings(m_installSettings);
            m_channelFromAddress.clear(); // said once, with the write it went into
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
    m_installChannelNote = channelNote();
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
