#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace lumo {

// Proves that a file in a folder others may write (an update's record, a mark in a folder the
// install made) was written by this program for this user: an HMAC-SHA256 with a random key of
// the user's own. The key file is kept protected the way the stored token is (SecretStore: the
// user's data protection on Windows, the token key on other systems) and readable by the user
// alone, so that nobody else can forge a proof and no proof made by another user or another key
// counts.
class ProofKey
{
public:
    // No key: sign() throws, proves() is always false.
    ProofKey() = default;
    // `keyPath`: where the key is kept (made on first use); `secretKeyPath`: the token key
    // SecretStore protects it with.
    ProofKey(QString keyPath, QString secretKeyPath);

    // The proof of `text` for `purpose` (which keeps a proof made for one kind of file from
    // serving another), as 64 hexadecimal digits. Makes the key when there is none, or when the
    // one there is unfit (moved aside first). Throws lumo::Error (Japanese) when no key can be
    // had.
    QByteArray sign(QStringView purpose, QByteArrayView text) const;
    // Whether `proof` is the proof of `text` for `purpose` under this user's key, or its first 32
    // digits or more (a proof cut to fit a file name). False without a key, or when the key
    // cannot be read; never makes one.
    bool proves(QStringView purpose, QByteArrayView text, QByteArrayView proof) const;

    // `text` followed by a line with its proof: the form of every proven file.
    QByteArray signedText(QStringView purpose, QByteArrayView text) const;
    // The text of a file in that form whose proof holds; empty when it does not.
    std::optional<QByteArray> provenText(QStringView purpose, QByteArrayView file) const;

    const QString &keyPath() const { return m_keyPath; }

private:
    QString m_keyPath;
    QString m_secretKeyPath;
};

} // namespace lumo
