#include "secret_store.h"

#include "error.h"

#include <QByteArray>
// <windows.h> first: MinGW's <dpapi.h> needs its types.
// clang-format off
#include <windows.h>
#include <dpapi.h>
// clang-format on

using namespace Qt::StringLiterals;

// The per-user data protection of Windows; no key of our own is kept.
namespace lumo {

SecretStore::SecretStore(QString keyPath) : m_keyPath(std::move(keyPath)) {}

QString SecretStore::protect(const QString &clear, QString *) const
{
    QByteArray plain = clear.toUtf8();
    DATA_BLOB in{DWORD(plain.size()), reinterpret_cast<BYTE *>(plain.data())};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw Error(u"OAUTHキーを保護できませんでした。"_s);
    const QByteArray box(reinterpret_cast<const char *>(out.pbData), qsizetype(out.cbData));
    LocalFree(out.pbData);
    return Marker.toString() + QString::fromLatin1(box.toBase64(QByteArray::Base64UrlEncoding |
                                                                QByteArray::OmitTrailingEquals));
}

std::optional<QString> SecretStore::unprotect(QStringView stored, QString *why) const
{
    const auto fail = [why] {
        if (why)
            *why = u"このWindowsユーザーのデータ保護では復号できませんでした。"_s;
        return std::nullopt;
    };
    if (!isProtected(stored))
        return fail();
    auto decoded = QByteArray::fromBase64Encoding(stored.sliced(Marker.size()).toLatin1(),
                                                  QByteArray::Base64UrlEncoding |
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return fail();
    DATA_BLOB in{DWORD(decoded.decoded.size()), reinterpret_cast<BYTE *>(decoded.decoded.data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return fail();
    const QString clear =
        QString::fromUtf8(reinterpret_cast<const char *>(out.pbData), qsizetype(out.cbData));
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return clear;
}

} // namespace lumo
