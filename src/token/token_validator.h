#pragma once

#include "http_client.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace lumo {

// Twitch tokens are ASCII letters and digits; anything else is not a token, and neither is an
// empty text.
bool isTokenText(QStringView token);

// Asks Twitch's validation endpoint which account a token belongs to.
class TokenValidator
{
public:
    // `clientId`: the application tokens must have been issued to (this build's client id).
    TokenValidator(QUrl validateUrl, HttpOptions options, QString clientId = defaultClientId());

    static QString defaultClientId();

    // Options for the validation request: connect within 10 s, whole request within 20 s.
    static HttpOptions defaultOptions();

    // The longest validity an answer may state: a century, in seconds.
    static constexpr qint64 MaxExpiresInSeconds = qint64(100) * 36525 * 864;

    // What Twitch says of a valid token.
    struct Answer
    {
        QString login;
        QString clientId; // the application the token was issued to
        // -1 when not given, or not a whole number of seconds from 0 to MaxExpiresInSeconds.
        qint64 expiresInSeconds = -1;
        // The string members of "scopes"; other members are left out.
        QStringList scopes;
    };

    // The token's account, remaining validity and scopes. Throws lumo::Error when the request
    // fails, the answer holds no login, or the token was issued to another application than ours
    // (anyone can get a valid token of their own account from any application), or when the
    // text is no token (isTokenText), which is not sent at all.
    // The token is sent in the header "Authorization: OAuth <token>".
    Answer check(const QString &token) const;
    // A JSON answer with a string member "login"; nothing for any other text.
    static std::optional<Answer> parseAnswer(const QByteArray &answer);

private:
    QUrl m_url;
    HttpOptions m_options;
    QString m_clientId;
};

} // namespace lumo
