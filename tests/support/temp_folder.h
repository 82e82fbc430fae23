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
    // path + "/" with the trailing separator the install folder texts carry
    QString folderText() const { return m_dir.path() + u'/'; }
    QString write(const QString &name, const QByteArray &bytes) const;
    QByteArray read(const QString &name) const;

private:
    QTemporaryDir m_dir;
};

// Files of the source tree (share/, test fixtures).
QString sourcePath(const QString &relative);

} // namespace lumo::test
