// What the window shows of the token commands (取得, ログインして取得) and of the saved token's
// check at the start: the flow runs in TokenRequest, and the window turns its signals into texts.
#include "main_window.h"

#include "dialogs.h"
#include "twitch_urls.h"
#include "ui_main_window.h"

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
    connect(flow, &TokenRequest::refused, this, [this](const QString &reason, bool ended) {
        QString status = u"OAuthキーを確認できませんでした: "_s + reason;
        if (ended)
            status += u"　このリクエストは終わりました。もう一度「取得」を押して下さい。"_s;
        setStatusText(status);
    });
    connect(flow, &TokenRequest::accepted, this, &MainWindow::showAcceptedToken);
    // The saved token's state changes no field: the user decides whether to fetch a new one.
    // It follows what the start said (the settings file read, an update carried on), which
    // stays.
    connect(flow, &TokenRequest::savedTokenValid, this,
            [this](const TokenValidator::Answer &answer) {
                QString status = u"保存されているOAUTHキーは有効です。"_s;
                if (answer.expiresInSeconds >= 86400)
                    status += u"有効期限: あと %1 日。"_s.arg(answer.expiresInSeconds / 86400);
                else if (answer.expiresInSeconds >= 0)
                    status += u"有効期限: あと 1 日未満。"_s;
                addToStartNotes(status);
            });
    connect(flow, &TokenRequest::savedTokenInvalid, this,
            [this] { addToStartNotes(u"OAUTHキーが無効です。「取得」で取り直して下さい。"_s); });
    connect(flow, &TokenRequest::savedTokenUnchecked, this, [this](const QString &reason) {
        addToStartNotes(u"保存されているOAUTHキーを確認できませんでした: "_s + reason);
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

} // namespace lumo
