#include "config_copy.h"

#include "error.h"
#include "file_system.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace lumo {

QString configCopyName(const QDateTime &when, int attempt)
{
    const QString stamp = when.toString(u"yyyyMMdd-HHmmss"_s);
    return attempt <= 1 ? u"config-%1.py.bak"_s.arg(stamp)
                        : u"config-%1-%2.py.bak"_s.arg(stamp).arg(attempt);
}

namespace {

constexpr QStringView CopyPurpose = u"lumoSetup config copy";
constexpr QStringView CopyPrefix = u"config-copy-";
constexpr QStringView CopySuffix = u".tmp";
constexpr qsizetype NonceDigits = 16;
constexpr qsizetype ProofDigits = 32;

std::function<void()> &copyHook()
{
    static std::function<void()> hook;
    return hook;
}

QByteArray copyProof(const ProofKey &key, QByteArrayView nonce)
{
    return key.sign(CopyPurpose, nonce).left(ProofDigits);
}

bool isLowerHex(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

// A name no other temporary copy has, with its proof when a key can be had: without one the copy
// is still made, it is only not removed on its own should a kill leave it.
QString temporaryCopyName(const ProofKey &key)
{
    const QString nonce =
        u"%1"_s.arg(QRandomGenerator::system()->generate64(), NonceDigits, 16, QChar(u'0'));
    QString proof;
    try {
        proof = QString::fromLatin1(copyProof(key, nonce.toLatin1()));
    } catch (const Error &) {
    }
    return CopyPrefix.toString() + nonce + (proof.isEmpty() ? QString() : u'-' + proof) +
           CopySuffix.toString();
}

[[noreturn]] void cannotKeepCopy(const QString &path, const QString &reason)
{
    throw Error(u"書き換える前の config.py の控えを作れなかったため、config.py は書き換えずに"
                u"そのまま残しました（%1）。%2"_s.arg(path, reason));
}

// The old bytes under a temporary name of the folder, complete or not at all.
QString writeTemporaryCopy(const QString &folder, const QString &configPath, QByteArrayView bytes,
                           const ProofKey &key)
{
    for (int tries = 0; tries < 100; ++tries) {
        const QString name = folder + temporaryCopyName(key);
        QFile file(name);
        // Created new, never opened over something already there; owner-only from the start,
        // for it holds the token.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            if (QFileInfo::exists(name))
                continue;
            cannotKeepCopy(configPath, u"フォルダにファイルを作れません。"_s);
        }
        // Unbuffered: a full disk shows in write()'s count, not later.
        const bool written = file.write(bytes.data(), bytes.size()) == bytes.size();
        file.close();
        if (!written || file.error() != QFileDevice::NoError) {
            QFile::remove(name);
            cannotKeepCopy(configPath, u"ディスクの空きが足りないか、書き込みが拒否されました。"_s);
        }
        return name;
    }
    cannotKeepCopy(configPath, u"一時ファイルの名前を決められません。"_s);
}

} // namespace

QString writeConfigKeepingCopy(const QString &path, QByteArrayView bytes, const QDateTime &when,
                               QByteArray *replaced, const ProofKey &proof)
{
    // A link is refused before anything is read through it or copied from it.
    fs::refuseLink(path);
    if (replaced)
        replaced->clear();
    QString kept;
    QByteArray old;
    const QFileInfo info(path);
    if (info.exists() && info.isFile()) {
        try {
            old = fs::readFile(path);
        } catch (const Error &) {
            cannotKeepCopy(path, u"今の config.py を読めません。"_s);
        }
        if (old == bytes)
            return {}; // nothing changes, nothing to keep
        const QString folder = path.left(path.size() - info.fileName().size());
        const QString temporary = writeTemporaryCopy(folder, path, old, proof);
        auto removeTemporary = qScopeGuard([&] { QFile::remove(temporary); });
        if (const auto &hook = copyHook())
            hook();
        for (int attempt = 1; kept.isEmpty(); ++attempt) {
            const QString candidate = folder + configCopyName(when, attempt);
            errno = 0;
            if (fs::renameNoReplace(temporary, candidate))
                kept = candidate;
            else if (errno != EEXIST || attempt >= 1000)
                cannotKeepCopy(path, u"控えのファイル名を付けられません。"_s);
        }
        removeTemporary.dismiss();
    }
    try {
        fs::writeFileAtomically(path, bytes, {.ownerOnly = true, .refuseLink = true});
    } catch (const Error &) {
        // config.py is still the old one: the copy would only be a second of it.
        if (!kept.isEmpty())
            QFile::remove(kept);
        throw;
    }
    if (replaced)
        *replaced = kept.isEmpty() ? QByteArray() : std::move(old);
    return kept;
}

void setConfigCopyHook(std::function<void()> hook)
{
    copyHook() = std::move(hook);
}

bool looksLikeConfigCopyTemporary(QStringView name)
{
    return name.size() > CopyPrefix.size() + CopySuffix.size() &&
           name.startsWith(CopyPrefix, Qt::CaseInsensitive) &&
           name.endsWith(CopySuffix, Qt::CaseInsensitive);
}

bool isProvenConfigCopyTemporary(QStringView name, const ProofKey &key)
{
    if (name.size() != CopyPrefix.size() + NonceDigits + 1 + ProofDigits + CopySuffix.size() ||
        !name.startsWith(CopyPrefix) || !name.endsWith(CopySuffix))
        return false;
    const QStringView nonce = name.sliced(CopyPrefix.size(), NonceDigits);
    const QStringView proof = name.sliced(CopyPrefix.size() + NonceDigits + 1, ProofDigits);
    if (name[CopyPrefix.size() + NonceDigits] != u'-' || !isLowerHex(nonce) || !isLowerHex(proof))
        return false;
    return key.proves(CopyPurpose, nonce.toLatin1(), proof.toLatin1());
}

} // namespace lumo
