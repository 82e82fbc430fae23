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

    // Throws lumo::Error when no key can be had. A key file proven unfit (the wrong size, not a
    // regular file, a link, another user's) never blocks protecting: it is moved aside to the
    // first free of "<key>.damaged", "<key>.damaged-2", ..., a new key is made, and `notice`
    // tells the user which. A key that merely could not be read this time (no file descriptors
    // left, an I/O error, access refused) is left where it is, and this throws.
    QString protect(const QString &clear, QString *notice = nullptr) const;
    // Empty when the value was protected by another user or key, or is damaged; `why` then says
    // which, in Japanese.
    std::optional<QString> unprotect(QStringView stored, QString *why = nullptr) const;

private:
    QString m_keyPath;
};

} // namespace lumo
