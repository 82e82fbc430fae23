#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <optional>
#include <utility>

namespace lumo::test {

// A temporary folder for one test, with helpers for the files it holds.
class TempFolder
{
public:
    TempFolder();
    QString path() const { return m_dir.path(); }
    // path + "/" + name
    QString file(const QString &name) const;
    // The folder as an install folder text: the system's separators, and one at the end
    // ("/tmp/x/" on Linux, "C:\\...\\x\\" on Windows).
    QString folderText() const;
    QString write(const QString &name, const QByteArray &bytes) const;
    QByteArray read(const QString &name) const;

private:
    QTemporaryDir m_dir;
};

// A home, configuration, cache and runtime folder of the test's own (the runtime folder only its
// user may enter), named in HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR for this
// process and every program it starts from then on: two runs at once never meet in the user's
// runtime folder, nor share the user's key or settings. The previous values come back when it
// goes.
class OwnHome
{
public:
    OwnHome();
    ~OwnHome();
    OwnHome(const OwnHome &) = delete;
    OwnHome &operator=(const OwnHome &) = delete;

    QString home() const;
    QString runtime() const;

private:
    TempFolder m_dir;
    QList<std::pair<const char *, std::optional<QByteArray>>> m_saved;
};

// Puts at `path` something that is no readable text file: "folder", "pipe" (a FIFO, Unix only),
// "zero" (a link to the endless /dev/zero, Unix only) or "large" (a sparse regular file one
// byte over fs::MaxTextFileBytes). False when it could not be made.
bool placeNonFile(const QString &kind, const QString &path);

// Makes `at` a link to the folder `target`: a symbolic link on Unix; on Windows a junction, the
// link any user may make there and one Qt does not take for a link. False when the system makes
// none (Wine makes no junctions).
bool makeFolderLink(const QString &target, const QString &at);
// Makes `at` a symbolic link to `target`, which need not exist. False when the system makes none
// (Windows without the right to).
bool makeFileLink(const QString &target, const QString &at);

// Files of the source tree (share/, test fixtures).
QString sourcePath(const QString &relative);

} // namespace lumo::test
