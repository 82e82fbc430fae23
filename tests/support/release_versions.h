#pragma once

// The two releases the update tests install one over the other, and what tells them apart in a
// folder.
#include "zip_maker.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace lumo::test {

using namespace Qt::StringLiterals;

// Two releases for the update tests: the second replaces files, adds some, and needs a folder
// where the first has a file.
inline QByteArray releaseV1()
{
    return makeZip({{u"paroLumo.exe"_s, "MZ v1"},
                    {u"data"_s, {}, ZipEntry::Folder},
                    {u"data/readme.txt"_s, "v1"},
                    {u"plugins"_s, "v1 plugin list"},
                    {u"lib/a.dll"_s, "v1 a"}});
}

inline QByteArray releaseV2()
{
    return makeZip({{u"paroLumo.exe"_s, "MZ v2"},
                    {u"data/readme.txt"_s, "v2"},
                    {u"data/new.txt"_s, "new in v2"},
                    {u"plugins/a.py"_s, "v2 plugin"},
                    {u"lib/a.dll"_s, "v2 a"},
                    {u"lib/b.dll"_s, "v2 b"}});
}

// "v1" or "v2" when the folder holds that whole release and nothing of the other; else what
// it holds, file by file.
inline QString releaseIn(const QString &folder)
{
    const auto read = [&](const QString &name) -> QByteArray {
        QFile f(folder + name);
        if (QFileInfo(f.fileName()).isDir())
            return "<folder>";
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    const QStringList names = {u"paroLumo.exe"_s, u"data/readme.txt"_s, u"data/new.txt"_s,
                               u"plugins"_s,      u"plugins/a.py"_s,    u"lib/a.dll"_s,
                               u"lib/b.dll"_s};
    QStringList state;
    for (const QString &name : names)
        state.append(name + u'=' + QString::fromUtf8(read(name)));
    const QStringList v1 = {u"paroLumo.exe=MZ v1"_s,  u"data/readme.txt=v1"_s,
                            u"data/new.txt=<none>"_s, u"plugins=v1 plugin list"_s,
                            u"plugins/a.py=<none>"_s, u"lib/a.dll=v1 a"_s,
                            u"lib/b.dll=<none>"_s};
    const QStringList v2 = {u"paroLumo.exe=MZ v2"_s,     u"data/readme.txt=v2"_s,
                            u"data/new.txt=new in v2"_s, u"plugins=<folder>"_s,
                            u"plugins/a.py=v2 plugin"_s, u"lib/a.dll=v2 a"_s,
                            u"lib/b.dll=v2 b"_s};
    return state == v1 ? u"v1"_s : state == v2 ? u"v2"_s : state.join(u"; "_s);
}

inline QStringList backupFolders(const QString &folder)
{
    return QDir(folder).entryList({u"backup-*"_s}, QDir::Dirs | QDir::NoDotAndDotDot);
}

// Waits for a line from a child process; false when it ended first.
inline bool waitForLine(QProcess &child, const QByteArray &line)
{
    QByteArray said;
    while (!said.contains(line)) {
        if (!child.waitForReadyRead(60000))
            return false;
        said += child.readAllStandardOutput();
    }
    return true;
}

} // namespace lumo::test
