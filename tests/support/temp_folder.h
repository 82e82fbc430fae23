#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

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

// Puts at `path` something that is no readable text file: "folder", "pipe" (a FIFO, Unix only),
// "zero" (a link to the endless /dev/zero, Unix only) or "large" (a sparse regular file one
// byte over fs::MaxTextFileBytes). False when it could not be made.
bool placeNonFile(const QString &kind, const QString &path);

// Files of the source tree (share/, test fixtures).
QString sourcePath(const QString &relative);

} // namespace lumo::test
