#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

namespace lumo {

// "config-20261215-231500.py.bak": the name a replaced config.py is kept under, made at `when`
// (local time); `attempt` 2, 3, … gives "config-20261215-231500-2.py.bak" and so on.
QString configCopyName(const QDateTime &when, int attempt = 1);

// Writes `bytes` to `path` (a config.py: owner-only, never through a link) atomically. An
// existing file whose bytes differ is first kept in the same folder under configCopyName(), the
// next free one, written through a temporary file and put in place without replacing anything.
// Returns the copy's path, or empty when no copy was needed; `replaced` receives the bytes of the
// file replaced (empty when there was none, or it was the same). When the copy cannot be made,
// throws lumo::Error (Japanese) and `path` stays as it was.
QString writeConfigKeepingCopy(const QString &path, QByteArrayView bytes,
                               const QDateTime &when = QDateTime::currentDateTime(),
                               QByteArray *replaced = nullptr);

} // namespace lumo
