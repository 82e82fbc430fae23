#include "token_validator.h"

#include "build_info.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumo {

bool isTokenText(QStringView token)
{
    return std::all_of(token.begin(), token.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    });
}

TokenValidator::TokenValidator(QUrl validateUrl, HttpOptions options, QString clientId)
    : m_url(std::move(validateUrl)), m_client(std::move(options)), m_clientId(std::move(clientId))
{
}

QString TokenValidator::defaultClientId()
{
    return QStringView(build::TwitchClientId).toString();
}

HttpOptions TokenValidator::defaultOptions()
{
    HttpOptions options;
    options.connectTimeout = 10s;
    options.totalTimeout = 20s;
    options.maxBodyBytes = 64 * 1024;
    return options;
}

TokenValidator::Answer TokenValidator::check(const QString &token) const
{
    // Anything else is no Twitch token; a line break in it would forge further header lines.
    if (!isTokenText(token))
        throw Error(u"OAUTHキーに使えない文字が含まれています。"_s);
    const HttpResponse response =
        m_client.get(m_url, {{"Authorization", "OAuth " + token.toUtf8()}});
    const auto answer = parseAnswer(response.body);
    if (!answer)
        throw Error(u"Twitchの応答にアカウント名がありませんでした。"_s);
    if (answer->clientId != m_clientId)
        throw Error(u"このOAUTHキーは別のアプリケーションに発行されたもので、パロリーLumo導入機の"
                    u"取得したキーではありません。OAUTHキーは変えていません。"
                    u"「取得」を押して、もう一度やり直して下さい。"_s);
    return *answer;
}

std::optional<QString> TokenValidator::loginFromAnswer(const QByteArray &answer)
{
    const auto parsed = parseAnswer(answer);
    return parsed ? std::optional<QString>(parsed->login) : std::nullopt;
}

std::optional<TokenValidator::Answer> TokenValidator::parseAnswer(const QByteArray &answer)
{
    const QJsonObject object = QJsonDocument::fromJson(answer).object();
    const QJsonValue login = object.value(u"login"_s);
    if (!login.isString())
        return std::nullopt;
    Answer parsed;
    parsed.login = login.toString();
    if (const QJsonValue client = object.value(u"client_id"_s); client.isString())
        parsed.clientId = client.toString();
    if (const QJsonValue expires = object.value(u"expires_in"_s); expires.isDouble())
        parsed.expiresInSeconds = qint64(expires.toDouble());
    for (const QJsonValue scope : object.value(u"scopes"_s).toArray())
        parsed.scopes.append(scope.toString());
    return parsed;
}

} // namespace lumo
