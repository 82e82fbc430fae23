/*
 * Gives the settings their starting values: defaults() fills in the folder and the three memo
 * texts, and every other field keeps the initializer of its declaration.
 */
#include "installer_settings.h"

#include "paths.h"

using namespace Qt::StringLiterals;

namespace lumo {

QString defaultIgnoreUsers()
{
    return u"Nightbot\r\nMofuMofuDemo"_s;
}

QString defaultIgnoreLine()
{
    return u"http\r\nMofuMofuDemo\r\n888\r\n８８８"_s;
}

QString defaultDeleteWords()
{
    return u"kumaHelloWave\r\nMofuMofuDemo"_s;
}

InstallerSettings InstallerSettings::defaults(const QString &executableFolder)
{
    InstallerSettings s;
    s.Location = executableFolder;
    // A folder that already ends with the separator, as a drive root does, gets no second one.
    if (!s.Location.endsWith(paths::Separator))
        s.Location += paths::Separator;
    s.IgnoreUsers = defaultIgnoreUsers();
    s.IgnoreLine = defaultIgnoreLine();
    s.DeleteWords = defaultDeleteWords();
    return s;
}

} // namespace lumo
