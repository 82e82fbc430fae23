/*
 * Builds the token flow's addresses by joining strings, with nothing escaped at run time; the
 * state from newRequestState goes unchanged onto the end of either browser address.
 */
#include "twitch_urls.h"

#include "build_info.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <array>

using namespace Qt::StringLiterals;

namespace lumo {

QString newRequestState()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), qsizetype(sizeof(words)));
    // The 32 bytes give 44 base64 characters, the last a padding =, which is dropped to leave 43.
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The redirect always names RedirectPort, so a server listening on another port would not receive
// it.
QString authorizeUrl(const QString &state)
{
    return u"https://"_s + QStringView(build::TwitchIdHost) + u"/oauth2/authorize?client_id="_s +
           QStringView(build::TwitchClientId) + u"&redirect_uri=http://localhost:"_s +
           QString::number(RedirectPort) +
           u"&response_type=token&scope=chat:read+chat:edit&token_type=bearer&state="_s + state;
}

// The colon in chat:read becomes %3A, then %253A; the + between the scopes already stands for an
// encoded space, so it is encoded just once more, to %2B.
QString signInUrl(const QString &state)
{
    // The authorisation query, encoded twice: once inside its values, once as a whole. The
    // state's characters need no encoding at either level.
    return u"https://"_s + QStringView(build::TwitchWebHost) + u"/login?client_id="_s +
           QStringView(build::TwitchClientId) + u"&redirect_params=client_id%3D"_s +
           QStringView(build::TwitchClientId) +
           u"%26redirect_uri%3Dhttp%253A%252F%252Flocalhost%253A"_s +
           QString::number(RedirectPort) +
           u"%26response_type%3Dtoken%26scope%3Dchat%253Aread%2Bchat%253Aedit%26token_type%3Dbearer"_s +
           u"%26state%3D"_s + state;
}

QString validateAddress()
{
    return u"https://"_s + QStringView(build::TwitchIdHost) + u"/oauth2/validate"_s;
}

} // namespace lumo
