#include "token_validator.h"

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

TokenValidator::TokenValidator(QUrl validateUrl, HttpOptions options)
    : m_url(std::move(validateUrl)), m_client(std::move(options))
{
}

HttpOptions TokenValidator::defaultOptions()
{
    HttpOptions options;
    options.connectTimeout = 10s;
    options.totalTimeout = 20s;
    options.maxBodyBytes = 64 * 1024;
    return options;
}

QString TokenValidator::validate(const QString &token) const
{
    // Anything else is no Twitch token; a line break in it would forge further header lines.
    if (!isTokenText(token))
        throw Error(u"OAUTHキーに使えない文字が含まれています。"_s);
    const HttpResponse response =
        m_client.get(m_url, {{"Authorization", "OAuth " + token.toUtf8()}});
    if (auto login = loginFromAnswer(response.body))
        return *login;
    throw Error(u"Twitchの応答にアカウント名がありませんでした。"_s);
}

std::optional<QString> TokenValidator::loginFromAnswer(const QByteArray &answer)
{
    const QJsonDocument doc = QJsonDocument::fromJson(answer);
    const QJsonValue login = doc.object().value(u"login"_s);
    if (!login.isString())
        return std::nullopt;
    return login.toString();
}

} // namespace lumo
