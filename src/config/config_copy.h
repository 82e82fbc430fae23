#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <functional>

#include "proof_key.h"

namespace lumo {

// "config-20261215-231500.py.bak": the name a replaced config.py is kept under, made at `when`
// (local time); `attempt` 2, 3, … gives "config-20261215-231500-2.py.bak" and so on.
QString configCopyName(const QDateTime &when, int attempt = 1);

// Writes `bytes` to `path` (a config.py: owner-only, never through a link) atomically. An
// existing file whose bytes differ is first kept in the same folder under configCopyName(), the
// next free one, written through a temporary file and put in place without replacing anything.
// The temporary file's name carries its proof under `proof` (see isProvenConfigCopyTemporary), so
// that one left by a kill is removed at the next start; without a key it is not proven.
// Returns the copy's path, or empty when no copy was needed; `replaced` receives the bytes of the
// file replaced (empty when there was none, or it was the same). When the copy cannot be made,
// throws lumo::Error (Japanese) and `path` stays as it was.
QString writeConfigKeepingCopy(const QString &path, QByteArrayView bytes,
                               const QDateTime &when = QDateTime::currentDateTime(),
                               QByteArray *replaced = nullptr, const ProofKey &proof = {});

// Test seam: runs once the temporary copy of the old config.py is complete, before it takes its
// name (where a kill leaves it behind).
void setConfigCopyHook(std::function<void()> hook);

// Whether `name` is named like the temporary copy writeConfigKeepingCopy makes:
// "config-copy-*.tmp".
bool looksLikeConfigCopyTemporary(QStringView name);
// Whether `name` is the name of a temporary copy this program made for this user:
// "config-copy-<16 hex digits>-<32 hex digits>.tmp", the second part the first's proof under
// `key`. It holds the old config.py, token included, and is removed on this proof alone.
bool isProvenConfigCopyTemporary(QStringView name, const ProofKey &key);

} // namespace lumo
