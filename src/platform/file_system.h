#pragma once

#include <QByteArray>
#include <QString>

namespace lumo::fs {

// Creates one folder. Returns 0, or the system's error code for the failure.
int makeFolder(const QString &path);
// The run time's text for a folder-creation error code: "File not found", "Invalid filename",
// "Too many open files", "File access denied", or "I/O error <code>".
QString ioErrorText(int code);
// The system's own text for an error code, such as "Permission denied".
QString systemErrorText(int code);

// Reads a whole file; throws lumo::Error "Cannot open file "<path>". <reason>".
QByteArray readFile(const QString &path);
// Replaces a file whole through a temporary file; the old file stays when anything fails.
// Throws lumo::Error "Cannot create file "<path>". <reason>".
void writeFileAtomically(const QString &path, QByteArrayView bytes);

} // namespace lumo::fs
