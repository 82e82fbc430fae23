#pragma once

#include "http_client.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace lumo {

// Twitch tokens are ASCII letters and digits; anything else is not a token (an empty text is,
// as the page copies a bare "oauth:" when the address carried none).
bool isTokenText(QStringView token);

// Asks Twitch's validation endpoint which account a token belongs to.
class TokenValidator
{
public:
    TokenValidator(QUrl validateUrl, HttpOptions options);

    // Options for the validation request: connect within 10 s, whole request within 20 s.
    static HttpOptions defaultOptions();

    // The login name of the token's account. Throws lumo::Error when the request fails or the
    // answer holds no login, or when the text is no token (isTokenText), which is not sent at all.
    // The token is sent in the header "Authorization: OAuth <token>".
    QString validate(const QString &token) const;
    // The string member "login" of a JSON answer.
    static std::optional<QString> loginFromAnswer(const QByteArray &answer);

private:
    QUrl m_url;
    HttpClient m_client;
};

} // namespace lumo
