#include "secret_store.h"

#include "error.h"
#include "file_system.h"
#include "read_fully.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// libsodium secretbox with a random key kept in the user's configuration folder, readable by the
// user alone. The library is loaded when a token is first protected or read, not by every start
// (most starts have none to read, and none shows one before the window is up).
namespace lumo {
namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

struct Sodium
{
    decltype(&::sodium_init) init = nullptr;
    decltype(&::randombytes_buf) randomBytes = nullptr;
    decltype(&::crypto_secretbox_easy) secretboxEasy = nullptr;
    decltype(&::crypto_secretbox_open_easy) secretboxOpenEasy = nullptr;
    QString error;
};

template <typename F> bool resolve(void *library, const char *name, F &function)
{
    function = reinterpret_cast<F>(::dlsym(library, name));
    return function != nullptr;
}

Sodium loadSodium()
{
    Sodium sodium;
    // By the name the linker would have recorded, looked up where the linker would look.
    void *library = ::dlopen(LUMO_SODIUM_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        sodium.error = QString::fromLocal8Bit(::dlerror());
        return sodium;
    }
    if (!resolve(library, "sodium_init", sodium.init) ||
        !resolve(library, "randombytes_buf", sodium.randomBytes) ||
        !resolve(library, "crypto_secretbox_easy", sodium.secretboxEasy) ||
        !resolve(library, "crypto_secretbox_open_easy", sodium.secretboxOpenEasy)) {
        sodium.error = QString::fromLocal8Bit(::dlerror());
        sodium.init = nullptr;
        return sodium;
    }
    if (sodium.init() < 0) {
        sodium.error = u"sodium_init"_s;
        sodium.init = nullptr;
    }
    return sodium; // kept loaded for the life of the process
}

const Sodium &initSodium()
{
    static const Sodium sodium = loadSodium();
    if (!sodium.init)
        throw Error(u"暗号ライブラリ libsodium を使えませんでした: %1"_s.arg(sodium.error));
    return sodium;
}

// Key bytes are wiped where the compiler may not drop the wiping.
void wipe(void *bytes, size_t size)
{
    ::explicit_bzero(bytes, size);
}

enum class KeyFile {
    Missing,
    Read,
    // Proven unfit to serve: a link, not a regular file, another user's, or the wrong size.
    Damaged,
    // Could not be read this time (no file descriptors left, an I/O error, no memory, access
    // refused): the key may be sound, and every token it protects depends on it.
    Unreadable,
};

QString unreadableText(const QString &path, int error)
{
    return u"OAUTHキーの保護用の鍵を読めませんでした: %1 (%2)"_s.arg(path,
                                                                     fs::systemErrorText(error));
}

// What stands at `path` when it could not be opened: damage only when lstat proves it.
KeyFile classifyUnopened(const QByteArray &name, const QString &path, int error, QString *why)
{
    struct stat st
    {
    };
    if (error == ELOOP || (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))) {
        *why = u"OAUTHキーの保護用の鍵を読めませんでした: %1 (シンボリックリンクです)"_s.arg(path);
        return KeyFile::Damaged;
    }
    if (error != ENOENT && ::lstat(name.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            *why = u"OAUTHキーの保護用の鍵が通常のファイルではありません: %1"_s.arg(path);
            return KeyFile::Damaged;
        }
        if (st.st_uid != ::getuid()) {
            *why = u"OAUTHキーの保護用の鍵が別のユーザーのものです: %1"_s.arg(path);
            return KeyFile::Damaged;
        }
    }
    *why = unreadableText(path, error);
    return KeyFile::Unreadable;
}

// Reads the key at `path` into `key`; `why` says what kept it from serving. A key that others
// may read is made private first.
KeyFile readKey(const QString &path, Key &key, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    // Without O_NONBLOCK a pipe at the name would hold the open until someone writes to it.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return KeyFile::Missing;
        return classifyUnopened(name, path, error, why);
    }
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        *why = unreadableText(path, errno);
        return KeyFile::Unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = u"OAUTHキーの保護用の鍵が通常のファイルではありません: %1"_s.arg(path);
        return KeyFile::Damaged;
    }
    if (st.st_uid != ::getuid()) {
        *why = u"OAUTHキーの保護用の鍵が別のユーザーのものです: %1"_s.arg(path);
        return KeyFile::Damaged;
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
        *why = u"OAUTHキーの保護用の鍵を本人専用にできませんでした: %1 (%2)"_s.arg(
            path, fs::systemErrorText(errno));
        return KeyFile::Unreadable;
    }
    std::array<unsigned char, crypto_secretbox_KEYBYTES + 1> bytes{};
    const auto clearBytes = qScopeGuard([&bytes] { wipe(bytes.data(), bytes.size()); });
    const ssize_t n = fs::readFully(fd, bytes.data(), bytes.size());
    if (n < 0) {
        *why = unreadableText(path, errno);
        return KeyFile::Unreadable;
    }
    if (size_t(n) != key.size()) {
        *why = u"OAUTHキーの保護用の鍵が壊れています: %1"_s.arg(path);
        return KeyFile::Damaged;
    }
    std::copy_n(bytes.begin(), key.size(), key.begin());
    return KeyFile::Read;
}

// Moves the key at `path` to the first free of "<path>.damaged", "<path>.damaged-2", ...: another
// copy of the program sharing the key may have moved one aside before, and the token it protected
// can come back only with that key. A name is taken only when free, in the same step as the move,
// so that two copies at once never replace each other's. Returns the name, or empty text with
// `error` set.
QString moveAside(const QString &path, int *error)
{
    for (int n = 1; n <= 1000; ++n) {
        const QString aside = path + u".damaged"_s + (n == 1 ? QString() : u"-%1"_s.arg(n));
        if (fs::renameNoReplace(path, aside))
            return aside;
        if (errno != EEXIST) {
            *error = errno;
            return {};
        }
    }
    *error = EEXIST;
    return {};
}

// Made under a temporary name with mode 0600 and linked into place, so that two copies never
// end up with different keys and a half-written key is never seen. A key that cannot serve is
// moved aside first: a damaged key must not make every later save fail.
Key loadOrCreateKey(const QString &path, QString *notice)
{
    const Sodium &sodium = initSodium();
    Key key{};
    QString why;
    switch (readKey(path, key, &why)) {
    case KeyFile::Read:
        return key;
    case KeyFile::Missing:
        break;
    case KeyFile::Unreadable:
        // Moving a sound key aside would lose every token it protects; the save fails instead.
        throw Error(why + u"\r\n"_s + u"鍵はそのまま残し、設定は保存しませんでした。"_s);
    case KeyFile::Damaged: {
        int error = 0;
        const QString aside = moveAside(path, &error);
        if (aside.isEmpty())
            throw Error(
                why + u"\r\n"_s +
                u"壊れた鍵を退避できませんでした（%1）。"_s.arg(fs::systemErrorText(error)));
        if (notice)
            *notice = u"OAUTHキーの保護用の鍵が使えなかったため、%1 に退避して新しい鍵を作りました"
                      u"（%2）。"_s.arg(aside, why);
        break;
    }
    }

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw Error(
            u"OAUTHキーの保護用の鍵を保存するフォルダを作成できませんでした: %1"_s.arg(folder));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    sodium.randomBytes(key.data(), key.size());
    const QByteArray tmp = QFile::encodeName(path + u".%1.tmp"_s.arg(::getpid()));
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error(u"OAUTHキーの保護用の鍵を作成できませんでした: %1 (%2)"_s.arg(
            path, fs::systemErrorText(errno)));
    const bool written =
        ::write(fd, key.data(), key.size()) == ssize_t(key.size()) && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    const int linked = written ? ::link(tmp.constData(), QFile::encodeName(path).constData()) : -1;
    const int linkError = errno;
    ::unlink(tmp.constData());
    if (linked != 0) {
        if (written && linkError == EEXIST && readKey(path, key, &why) == KeyFile::Read)
            return key; // another copy made it first
        throw Error(u"OAUTHキーの保護用の鍵を作成できませんでした: %1 (%2)"_s.arg(
            path, fs::systemErrorText(written ? linkError : writeError)));
    }
    return key;
}

} // namespace

SecretStore::SecretStore(QString keyPath) : m_keyPath(std::move(keyPath)) {}

QString SecretStore::protect(const QString &clear, QString *notice) const
{
    Key key = loadOrCreateKey(m_keyPath, notice);
    const QByteArray plain = clear.toUtf8();
    QByteArray box(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) +
                       plain.size(),
                   Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    const Sodium &sodium = initSodium(); // done by loadOrCreateKey: does not throw here
    sodium.randomBytes(nonce, crypto_secretbox_NONCEBYTES);
    sodium.secretboxEasy(nonce + crypto_secretbox_NONCEBYTES,
                         reinterpret_cast<const unsigned char *>(plain.constData()),
                         size_t(plain.size()), nonce, key.data());
    wipe(key.data(), key.size());
    return Marker.toString() + QString::fromLatin1(box.toBase64(QByteArray::Base64UrlEncoding |
                                                                QByteArray::OmitTrailingEquals));
}

std::optional<QString> SecretStore::unprotect(QStringView stored, QString *why) const
{
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (!isProtected(stored))
        return fail(u"保護された値ではありません。"_s);
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.sliced(Marker.size()).toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    constexpr qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (!decoded || decoded.decoded.size() < overhead)
        return fail(u"保存された値が壊れています。"_s);
    Key key{};
    const Sodium *sodium = nullptr;
    try {
        sodium = &initSodium();
    } catch (const Error &e) {
        return fail(e.message());
    }
    QString keyProblem;
    switch (readKey(m_keyPath, key, &keyProblem)) {
    case KeyFile::Read:
        break;
    case KeyFile::Missing:
        return fail(u"OAUTHキーの保護用の鍵がありません: %1"_s.arg(m_keyPath));
    case KeyFile::Damaged:
    case KeyFile::Unreadable:
        return fail(keyProblem);
    }
    const auto *nonce = reinterpret_cast<const unsigned char *>(decoded.decoded.constData());
    QByteArray plain(decoded.decoded.size() - overhead, Qt::Uninitialized);
    const int failed = sodium->secretboxOpenEasy(
        reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
        size_t(decoded.decoded.size()) - crypto_secretbox_NONCEBYTES, nonce, key.data());
    wipe(key.data(), key.size());
    if (failed != 0)
        return fail(
            u"今の鍵では復号できませんでした（別の鍵か別のユーザーで保護されています）。"_s);
    return QString::fromUtf8(plain);
}

} // namespace lumo
