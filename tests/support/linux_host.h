#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lumo::test {

// The tests' helper programs (python3, openssl) are Linux programs. A Windows test runs under
// Wine here: it starts them through the DOS name of their Unix path, hands them Unix paths, and
// hears from them through files, since Wine gives it neither their output nor a handle to wait
// on. On Linux all of this is the plain thing.

// `path` as a Linux program names it (Wine's conversion on Windows; unchanged on Linux).
QString hostPath(const QString &path);

// Starts /usr/bin/<program> with `arguments` and does not wait for it; false when it could not
// be started. (On Linux tests use QProcess, which can also end it.)
bool startHostProgram(const QString &program, const QStringList &arguments);

struct PythonRun
{
    bool started = false;
    bool ended = false; // within the time given
    int exitCode = -1;
    QByteArray out, err;
};

// Runs `script` with python3 in `workingFolder` (paths in `arguments` as hostPath gives them),
// waiting up to `timeoutMs` for it to end.
PythonRun runPython(const QString &script, const QStringList &arguments,
                    const QString &workingFolder, int timeoutMs);

} // namespace lumo::test
