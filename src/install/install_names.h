#pragma once

#include <QString>
#include <QStringView>

namespace lumo {

// Names the install keeps for itself at the top of the install folder; no release path may use
// one.
inline constexpr QStringView StagingFolderName = u".lumoSetup-staging";
inline constexpr QStringView UpdateRecordName = u".lumoSetup-update.json";
// The record of the way back, written before anything moves: turning the swap back is one
// rename over the record, which needs no new space on a full disk.
inline constexpr QStringView GoingBackRecordName = u".lumoSetup-update-back.json";
inline constexpr QStringView InstallLockName = u".lumoSetup.lock";
// The proven mark inside a staging or backup folder the install made, and the proof of a download
// it wrote (see install_marks.h).
inline constexpr QStringView MadeMarkName = u".lumoSetup-made";
inline constexpr QStringView DownloadProofName = u".lumoSetup-download.json";
// The archive as it is downloaded into the install folder.
inline constexpr QStringView DownloadName = u"paroLumo.zip";
// The user's settings for the bot: written by the install from the settings, never by a release.
inline constexpr QStringView ConfigFileName = u"config.py";
// "backup-YYYYMMDD-HHMMSS-N" at its longest: the swap numbers a second's backups up to 999.
inline constexpr qsizetype LongestBackupNameLength = 26;

// Whether `first`, the first part of a path in the install folder, is one of those names (in any
// case: Windows folds it).
bool isReservedName(QStringView first);

// Whether `name` is the name of a backup folder an update makes: "backup-YYYYMMDD-HHMMSS", with
// "-N" after it when that name was taken.
bool isBackupFolderName(QStringView name);

// The one rule for every path the install puts into or moves within the install folder, an
// archive's entries and an update record's names alike. Returns `name` as a path inside the
// folder, "/" between its parts (a "\" counts as one), or empty when it is refused: an absolute
// path or a drive, a ".." step, a part Windows would not keep as written (see
// paths::windowsKeepsName), a path at or under a name the install keeps for itself, inside a
// backup folder, or at or under config.py, in any letter case.
QString installPath(QStringView name);

// Whether `relative` is a path installPath accepts, written exactly as it returns it.
bool isInstallPath(QStringView relative);

} // namespace lumo
