#pragma once

#include "file_identity.h"

#include <QByteArrayView>
#include <QString>

namespace lumo::fs {

// Single steps on the install's own files, each with the cause of its failure as data, so that a
// caller can wait out another program's momentary hold and word the cause in Japanese.

// Whether a step that failed so may succeed when tried again in a moment: a file another program
// holds open. On Windows that is a sharing violation, or an access denied while a scanner or sync
// client holds a file or a deletion of it is pending; elsewhere only a busy file.
bool mayPassSoon(const StepResult &result);

// Removes the file at `path` itself (a link is removed, never what it leads to).
StepResult removeFile(const QString &path);

// Renames `from` over `to`, replacing what stands there. Needs no new space on the disk.
StepResult replaceByRename(const QString &from, const QString &to);

// Writes `bytes` to a new file beside `path` and renames it over `path`: complete or untouched,
// never through a link at `path`. A failure leaves no temporary file behind.
StepResult replaceFileWith(const QString &path, QByteArrayView bytes);

// The cause of a failed step in Japanese, for a sentence such as "…できませんでした（cause）".
QString stepCauseText(const StepResult &result);

} // namespace lumo::fs
