#include "temp_folder.h"

#include "file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

namespace lumo::test {

TempFolder::TempFolder()
{
    if (!m_dir.isValid())
        qFatal("cannot create a temporary folder");
}

OwnHome::OwnHome()
{
    const QString config = m_dir.file(u"home/.config"_s);
    const QString cache = m_dir.file(u"home/.cache"_s);
    if (!QDir().mkpath(config) || !QDir().mkpath(cache) || !QDir().mkpath(runtime()) ||
        !QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner))
        qFatal("cannot make a home of the test's own");
    const std::pair<const char *, QString> values[] = {{"HOME", home()},
                                                       {"XDG_CONFIG_HOME", config},
                                                       {"XDG_CACHE_HOME", cache},
                                                       {"XDG_RUNTIME_DIR", runtime()}};
    for (const auto &[name, value] : values) {
        m_saved.append({name, qEnvironmentVariableIsSet(name)
                                  ? std::optional<QByteArray>(qgetenv(name))
                                  : std::nullopt});
        qputenv(name, QFile::encodeName(value));
    }
}

QString OwnHome::home() const
{
    return m_dir.file(u"home"_s);
}

QString OwnHome::runtime() const
{
    return m_dir.file(u"runtime"_s);
}

OwnHome::~OwnHome()
{
    for (const auto &[name, value] : m_saved) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
}

QString TempFolder::file(const QString &name) const
{
    return m_dir.filePath(name);
}

QString TempFolder::folderText() const
{
    return QDir::toNativeSeparators(m_dir.path() + u'/');
}

QString TempFolder::write(const QString &name, const QByteArray &bytes) const
{
    const QString path = file(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write a test file");
    return path;
}

QByteArray TempFolder::read(const QString &name) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool placeNonFile(const QString &kind, const QString &path)
{
    if (kind == u"folder")
        return QDir().mkpath(path);
    if (kind == u"large") {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.resize(fs::MaxTextFileBytes + 1);
    }
#ifdef Q_OS_UNIX
    if (kind == u"zero")
        return QFile::link(u"/dev/zero"_s, path);
    if (kind == u"pipe")
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#endif
    return false;
}

QString sourcePath(const QString &relative)
{
    return qEnvironmentVariable("LUMO_SOURCE_DIR", QStringLiteral(LUMO_SOURCE_DIR)) + u'/' +
           relative;
}

} // namespace lumo::test
