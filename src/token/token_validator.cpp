#include "token_validator.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumo {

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
    // A header value cannot carry a line break or another control character; such a token is
    // no token, and sending it would forge further header lines.
    for (QChar c : token) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            throw Error(u"OAUTHキーに使えない文字が含まれています。"_s);
    }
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
