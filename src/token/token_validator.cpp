#include "token_validator.h"

#include "build_info.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumo {

bool isTokenText(QStringView token)
{
    return !token.isEmpty() && std::all_of(token.begin(), token.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    });
}

namespace {

// A whole number of seconds within a century; anything else (a fraction, a negative number,
// 1e300, a text) says nothing we could show, and counts as not given. Converting a double
// outside qint64's range would be undefined, so the range is checked on the double.
qint64 expiresInSeconds(const QJsonValue &value)
{
    if (!value.isDouble())
        return -1;
    const double seconds = value.toDouble();
    if (!(seconds >= 0 && seconds <= double(TokenValidator::MaxExpiresInSeconds)) ||
        std::trunc(seconds) != seconds)
        return -1;
    return qint64(seconds);
}

} // namespace

TokenValidator::TokenValidator(QUrl validateUrl, HttpOptions options, QString clientId)
    : m_url(std::move(validateUrl)), m_options(std::move(options)), m_clientId(std::move(clientId))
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
        HttpClient(m_options).get(m_url, {{"Authorization", "OAuth " + token.toUtf8()}});
    const auto answer = parseAnswer(response.body);
    if (!answer)
        throw Error(u"Twitchの応答にアカウント名がありませんでした。"_s);
    if (answer->clientId != m_clientId)
        throw Error(u"このOAUTHキーは別のアプリケーションに発行されたもので、パロリーLumo導入機の"
                    u"取得したキーではありません。OAUTHキーは変えていません。"
                    u"「取得」を押して、もう一度やり直して下さい。"_s);
    return *answer;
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
    parsed.expiresInSeconds = expiresInSeconds(object.value(u"expires_in"_s));
    for (const QJsonValue scope : object.value(u"scopes"_s).toArray()) {
        if (scope.isString())
            parsed.scopes.append(scope.toString());
    }
    return parsed;
}

} // namespace lumo
