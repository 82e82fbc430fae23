#pragma once

#include "installer_settings.h"
#include "paths.h"

#include <QString>
#include <optional>

namespace lumo {

class SecretStore;

// Integer as the settings file holds it: decimal with "+"/"-", or hexadecimal after "$", "x",
// "X", "0x" or "0X"; anything else, or a value outside 32 bits, is no number.
std::optional<int> parseSettingsInt(QStringView value);

// Values stored in the file that the record could not take: a token that could not be read
// (the key is gone or damaged) and values far larger than any control holds. Each keeps its
// default in the record, and its stored text stays in the file at the next save unless the
// record's field was changed since.
struct KeptValues
{
    InstallerSettings asLoaded;
    QStringList keys;     // settings-file keys whose stored values are kept
    QString tokenProblem; // why the stored token could not be read; empty when it could
    // The file held bytes that were no text in its encoding; they were read as U+FFFD, and a
    // save writes them so.
    bool replacedBytes = false;
};

// Larger stored values are treated as not present: a single-line value longer than a line edit
// holds, a memo over 1 MiB or 10,000 lines.
inline constexpr qsizetype MaxLineValue = 32767;
inline constexpr qsizetype MaxMemoValue = 1024 * 1024;
inline constexpr qsizetype MaxMemoLines = 10000;

// Reads the settings file at `path` over `defaults`. A missing file gives `defaults`; a file that
// exists but cannot be read throws lumo::Error. Top and Left are read only when First is false.
// `kept`, when given, learns what was left out (see KeptValues).
InstallerSettings loadSettingsFile(const QString &path, const InstallerSettings &defaults,
                                   const SecretStore &secrets, KeptValues *kept = nullptr);
// Re-reads the file, sets every key of the record and replaces the file whole, in the encoding
// it had. Throws lumo::Error and leaves the previous file when anything fails. Keys in `kept`
// whose fields are as loaded keep their stored text; the others are written and leave `kept`.
// Returns a notice for the user (a damaged key moved aside), or empty text.
QString saveSettingsFile(const QString &path, const InstallerSettings &settings,
                         const SecretStore &secrets, KeptValues *kept = nullptr);
// Saves as above to `files.save`, starting from what `files.read` holds (what was loaded; when
// that cannot be read any more, from what `files.save` holds). When `files.save` cannot be
// replaced, the save goes to `files.user`, and stays there for the rest of the run. Afterwards
// both `read` and `save` name the file written. The notice also says when the settings went
// elsewhere than the file they were read from.
QString saveSettingsFile(paths::SettingsFiles &files, const InstallerSettings &settings,
                         const SecretStore &secrets, KeptValues *kept = nullptr);
// For the status bar at the start: which of the two files was read and where saves go, when
// both exist; empty otherwise.
QString settingsFilesNotice(const paths::SettingsFiles &files);

} // namespace lumo
