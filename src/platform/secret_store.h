#pragma once

#include <QString>
#include <optional>

namespace lumo {

// Protects the access token kept in the settings file with a secret of the current user, so that
// the file can be read by others without giving the token away. The protected form is one line
// of printable characters without blanks, starting with Marker.
class SecretStore
{
public:
    // `keyPath` is where a per-user key is kept on systems that need one (created on first use).
    explicit SecretStore(QString keyPath);

    static constexpr QStringView Marker = u"{lumo-protected}";
    static bool isProtected(QStringView stored) { return stored.startsWith(Marker); }

    // Throws lumo::Error when the key cannot be made or read.
    QString protect(const QString &clear) const;
    // Empty when the value was protected by another user or key, or is damaged.
    std::optional<QString> unprotect(QStringView stored) const;

private:
    QString m_keyPath;
};

} // namespace lumo
