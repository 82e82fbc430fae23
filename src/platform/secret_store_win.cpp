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
namespace {

using ProtectFunction = BOOL(WINAPI *)(DATA_BLOB *, LPCWSTR, DATA_BLOB *, PVOID,
                                       CRYPTPROTECT_PROMPTSTRUCT *, DWORD, DATA_BLOB *);
using UnprotectFunction = BOOL(WINAPI *)(DATA_BLOB *, LPWSTR *, DATA_BLOB *, PVOID,
                                         CRYPTPROTECT_PROMPTSTRUCT *, DWORD, DATA_BLOB *);

struct DataProtection
{
    ProtectFunction protect = nullptr;
    UnprotectFunction unprotect = nullptr;
};

template <typename Function> Function function(HMODULE module, const char *name)
{
    // By way of void(*)(), the one function type every other converts to without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// Opened at the first token protected or read, from the system's own folder only: a start
// without a saved token loads neither it nor what it loads in turn.
const DataProtection &dataProtection()
{
    static const DataProtection functions = [] {
        DataProtection found;
        if (const HMODULE module =
                ::LoadLibraryExW(L"crypt32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            found.protect = function<ProtectFunction>(module, "CryptProtectData");
            found.unprotect = function<UnprotectFunction>(module, "CryptUnprotectData");
        }
        return found;
    }();
    return functions;
}

} // namespace

SecretStore::SecretStore(QString keyPath) : m_keyPath(std::move(keyPath)) {}

QString SecretStore::protect(const QString &clear, QString *) const
{
    QByteArray plain = clear.toUtf8();
    DATA_BLOB in{DWORD(plain.size()), reinterpret_cast<BYTE *>(plain.data())};
    DATA_BLOB out{};
    const ProtectFunction protectData = dataProtection().protect;
    if (!protectData ||
        !protectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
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
    const UnprotectFunction unprotectData = dataProtection().unprotect;
    if (!unprotectData ||
        !unprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return fail();
    const QString clear =
        QString::fromUtf8(reinterpret_cast<const char *>(out.pbData), qsizetype(out.cbData));
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return clear;
}

} // namespace lumo
