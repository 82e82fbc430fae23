// Linked into every test executable: before main() runs, the process gets a home of its own, so
// that no suite reads the settings file or token key of the user who runs it, nor writes into
// them. Programs the suite starts inherit it. The folder goes with the process.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void refuse(const char *why)
{
    std::fprintf(stderr, "test home: %s\n", why);
    std::fflush(stderr);
    std::_Exit(70);
}

// The folder the program keeps the user's own settings and key in must lie inside `home`: a
// platform that looks them up elsewhere stops the suite here instead of letting it touch the
// user's files.
void requireSettingsInside(const QString &home)
{
    const QString settingsBase =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (home.isEmpty() || !QDir::cleanPath(QDir::fromNativeSeparators(settingsBase))
                               .startsWith(QDir::cleanPath(QDir::fromNativeSeparators(home)) + u'/',
                                           Qt::CaseInsensitive))
        refuse("the per-user settings folder is not inside the test's own home");
}

#ifdef Q_OS_WIN
// Windows looks the user's folders up in the registry, not in the environment: the runner
// (scripts/windows-files/windows-test) points them at a fresh profile for each suite and names
// it in LUMO_TEST_HOME. The variables are set to match, for programs that read them.
class ProcessHome
{
public:
    ProcessHome()
    {
        const QString home = qEnvironmentVariable("LUMO_TEST_HOME");
        requireSettingsInside(home);
        qputenv("USERPROFILE", QFile::encodeName(home));
        qputenv("APPDATA", QFile::encodeName(home + u"\\AppData\\Roaming"_s));
        qputenv("LOCALAPPDATA", QFile::encodeName(home + u"\\AppData\\Local"_s));
    }
};
#else
class ProcessHome
{
public:
    ProcessHome()
    {
        if (!m_dir.isValid())
            refuse("cannot make a temporary home");
        const QString home = m_dir.path() + u"/home"_s;
        const QString runtime = m_dir.path() + u"/runtime"_s;
        const std::pair<const char *, QString> values[] = {
            {"HOME", home},
            {"XDG_CONFIG_HOME", home + u"/.config"_s},
            {"XDG_CACHE_HOME", home + u"/.cache"_s},
            {"XDG_DATA_HOME", home + u"/.local/share"_s},
            {"XDG_STATE_HOME", home + u"/.local/state"_s},
            {"XDG_RUNTIME_DIR", runtime},
        };
        for (const auto &[name, value] : values) {
            if (!QDir().mkpath(value))
                refuse("cannot make a folder of the temporary home");
            qputenv(name, QFile::encodeName(value));
        }
        // Qt refuses a runtime folder that others may enter.
        if (!QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner))
            refuse("cannot restrict the temporary runtime folder");
        requireSettingsInside(home);
    }

private:
    QTemporaryDir m_dir;
};
#endif

const ProcessHome processHome;

} // namespace
