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

class ProcessHome
{
public:
    ProcessHome()
    {
        if (!m_dir.isValid())
            refuse("cannot make a temporary home");
        const QString home = m_dir.path() + u"/home"_s;
        const QString runtime = m_dir.path() + u"/runtime"_s;
        const QString config = home + u"/.config"_s;
        const QString cache = home + u"/.cache"_s;
        const QString data = home + u"/.local/share"_s;
        const QString state = home + u"/.local/state"_s;
#ifdef Q_OS_WIN
        const QString roaming = home + u"/AppData/Roaming"_s;
        const QString local = home + u"/AppData/Local"_s;
#endif
        for (const QString &folder : {home, runtime, config, cache, data, state
#ifdef Q_OS_WIN
                                      ,
                                      roaming, local
#endif
             }) {
            if (!QDir().mkpath(folder))
                refuse("cannot make a folder of the temporary home");
        }
        // Qt refuses a runtime folder that others may enter.
        if (!QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner))
            refuse("cannot restrict the temporary runtime folder");
        const std::pair<const char *, QString> values[] = {
            {"HOME", home},
            {"XDG_CONFIG_HOME", config},
            {"XDG_CACHE_HOME", cache},
            {"XDG_DATA_HOME", data},
            {"XDG_STATE_HOME", state},
            {"XDG_RUNTIME_DIR", runtime},
#ifdef Q_OS_WIN
            {"USERPROFILE", QDir::toNativeSeparators(home)},
            {"APPDATA", QDir::toNativeSeparators(roaming)},
            {"LOCALAPPDATA", QDir::toNativeSeparators(local)},
#endif
        };
        for (const auto &[name, value] : values)
            qputenv(name, QFile::encodeName(value));

        // The guard that matters: where the program would keep the user's own settings and key
        // must now be inside this home. A platform that looks them up elsewhere stops the suite
        // here instead of letting it touch the user's files.
        const QString settingsBase =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (!QDir::cleanPath(settingsBase).startsWith(QDir::cleanPath(home), Qt::CaseInsensitive))
            refuse("the per-user settings folder is not inside the test's own home");
    }

private:
    QTemporaryDir m_dir;
};

const ProcessHome processHome;

} // namespace
