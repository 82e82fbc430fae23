#include "proof_key.h"

#include "error.h"
#include "file_system.h"
#include "secret_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

constexpr qsizetype KeyBytes = 32;
constexpr qint64 MaxKeyFileBytes = 4096;
// 128 bits: a proof cut to fit a file name is still out of any guesser's reach.
constexpr qsizetype MinProofDigits = 32;

enum class KeyFile { Read, Missing, Unfit, Unreadable };

KeyFile readKey(const QString &path, const QString &secretKeyPath, QByteArray *key)
{
    if (!fs::entryExists(path))
        return KeyFile::Missing;
    if (fs::isLink(path) || !QFileInfo(path).isFile())
        return KeyFile::Unfit;
    QByteArray stored;
    try {
        stored = fs::readFile(path, MaxKeyFileBytes);
    } catch (const Error &) {
        return QFileInfo(path).size() > MaxKeyFileBytes ? KeyFile::Unfit : KeyFile::Unreadable;
    }
    // Protected like the token: a file another user or another key made is no key of ours.
    const std::optional<QString> clear =
        SecretStore(secretKeyPath).unprotect(QString::fromLatin1(stored.trimmed()));
    if (!clear)
        return KeyFile::Unfit;
    const auto decoded =
        QByteArray::fromBase64Encoding(clear->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != KeyBytes)
        return KeyFile::Unfit;
    *key = decoded.decoded;
    return KeyFile::Read;
}

[[noreturn]] void noKey(const QString &path, const QString &why)
{
    throw Error(u"インストールの記録を証明する鍵を用意できませんでした: %1（%2）"_s.arg(
        QDir::toNativeSeparators(path), why));
}

// Made under a temporary name and put in place without replacing anything: two copies of the
// program starting at once end up with the same key.
QByteArray createKey(const QString &path, const QString &secretKeyPath)
{
    QByteArray key(KeyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(key.data()),
                                         reinterpret_cast<quint32 *>(key.data() + key.size()));
    const QByteArray stored =
        SecretStore(secretKeyPath).protect(QString::fromLatin1(key.toBase64())).toLatin1();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        noKey(path, u"フォルダを作成できません"_s);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString temporary =
        path + u".%1.tmp"_s.arg(QRandomGenerator::system()->generate(), 8, 16, QChar(u'0'));
    fs::writeFileAtomically(temporary, stored, {.ownerOnly = true, .refuseLink = true});
    errno = 0;
    const bool placed = fs::renameNoReplace(temporary, path);
    const int error = errno;
    QFile::remove(temporary);
    if (placed)
        return key;
    QByteArray theirs;
    if (error == EEXIST && readKey(path, secretKeyPath, &theirs) == KeyFile::Read)
        return theirs; // another copy made it first
    noKey(path, fs::systemErrorText(error));
}

// An unfit key proves nothing any more; it is kept under the first free "<key>.damaged…" name
// rather than deleted.
void moveAside(const QString &path)
{
    for (int n = 1; n <= 1000; ++n) {
        const QString aside = path + u".damaged"_s + (n == 1 ? QString() : u"-%1"_s.arg(n));
        if (fs::renameNoReplace(path, aside))
            return;
        if (errno != EEXIST)
            noKey(path, fs::systemErrorText(errno));
    }
    noKey(path, fs::systemErrorText(EEXIST));
}

QByteArray mac(const QByteArray &key, QStringView purpose, QByteArrayView text)
{
    QMessageAuthenticationCode code(QCryptographicHash::Sha256, key);
    code.addData(purpose.toUtf8());
    code.addData("\n");
    code.addData(text.data(), text.size());
    return code.result().toHex();
}

} // namespace

ProofKey::ProofKey(QString keyPath, QString secretKeyPath)
    : m_keyPath(std::move(keyPath)), m_secretKeyPath(std::move(secretKeyPath))
{
}

QByteArray ProofKey::sign(QStringView purpose, QByteArrayView text) const
{
    if (m_keyPath.isEmpty())
        noKey(m_keyPath, u"場所が決まっていません"_s);
    QByteArray key;
    switch (readKey(m_keyPath, m_secretKeyPath, &key)) {
    case KeyFile::Read:
        break;
    case KeyFile::Unfit:
        moveAside(m_keyPath);
        key = createKey(m_keyPath, m_secretKeyPath);
        break;
    case KeyFile::Missing:
        key = createKey(m_keyPath, m_secretKeyPath);
        break;
    case KeyFile::Unreadable:
        // A sound key that could not be read this time: a new one would disown every proof.
        noKey(m_keyPath, u"読めません"_s);
    }
    return mac(key, purpose, text);
}

bool ProofKey::proves(QStringView purpose, QByteArrayView text, QByteArrayView proof) const
{
    QByteArray key;
    if (m_keyPath.isEmpty() || readKey(m_keyPath, m_secretKeyPath, &key) != KeyFile::Read)
        return false;
    const QByteArray expected = mac(key, purpose, text);
    if (proof.size() < MinProofDigits || proof.size() > expected.size())
        return false;
    // Every byte compared, whatever the first difference: the time taken tells nothing.
    char difference = 0;
    for (qsizetype i = 0; i < proof.size(); ++i)
        difference |= char(expected[i] ^ proof[i]);
    return difference == 0;
}

QByteArray ProofKey::signedText(QStringView purpose, QByteArrayView text) const
{
    return text.toByteArray() + '\n' + sign(purpose, text);
}

std::optional<QByteArray> ProofKey::provenText(QStringView purpose, QByteArrayView file) const
{
    const qsizetype lineEnd = file.lastIndexOf('\n');
    if (lineEnd < 0)
        return std::nullopt;
    const QByteArrayView text = file.first(lineEnd);
    if (!proves(purpose, text, file.sliced(lineEnd + 1)))
        return std::nullopt;
    return text.toByteArray();
}

} // namespace lumo
