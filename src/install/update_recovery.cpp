#include "update_recovery.h"

#include "archive_extractor.h"
#include "config_copy.h"
#include "error.h"
#include "file_identity.h"
#include "file_system.h"
#include "file_tree.h"
#include "install_marks.h"
#include "install_names.h"
#include "outcome_text.h"
#include "release_swap.h"
#include "update_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

QString native(const QString &root, const QString &relative)
{
    return QDir::toNativeSeparators(root + u'/' + relative);
}

// Anything at root/name itself, a link included.
bool present(const QString &root, const QString &name)
{
    bool link = false;
    return fs::identityBelow(root, name, &link) || link;
}

// Without a name filter: QDir's wildcards are regular expressions, whose per-thread state the
// install's worker thread would leave behind (under Wine the program then never finishes exiting).
QStringList backupFoldersIn(const QString &root)
{
    QStringList names;
    for (const QString &name :
         QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (isBackupFolderName(name))
            names.append(name);
    }
    return names;
}

QStringList configCopiesIn(const QString &root)
{
    QStringList names;
    for (const QString &name : QDir(root).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (looksLikeConfigCopyTemporary(name))
            names.append(name);
    }
    return names;
}

// A backup folder with files in it holds the user's old files (or the user's own): never a
// leftover, whoever made it.
bool holdsNothingButAMark(const QString &root, const QString &name)
{
    const QStringList entries =
        QDir(root + u'/' + name)
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    return entries.isEmpty() || entries == QStringList{MadeMarkName.toString()};
}

// The way back a swap prepares is a record like the record itself, proven the same way.
bool preparedRecordProven(const QString &root, const ProofKey &key)
{
    const QString path = goingBackRecordPath(root);
    const QFileInfo info(path);
    if (fs::isLink(path) || !info.isFile() || info.size() > MaxUpdateRecordBytes)
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) &&
           key.provenText(UpdateRecordPurpose, file.read(MaxUpdateRecordBytes)).has_value();
}

struct Leftovers
{
    QStringList unproven;
    bool inTheWay = false;
};

// What an install leaves behind when it was stopped before its swap began or whose swap never
// needed its backup folder, and what a killed config.py write leaves: each goes only on the proof
// that this program made it (the staging folder holds copies of the download, an empty backup
// folder nothing, a temporary copy of config.py the old file, whose copy was never finished).
// Anything else of those names is the user's, or cannot be told from it, and stays.
Leftovers removeLeftovers(const QString &root, const ProofKey &key)
{
    Leftovers left;
    const QString staging = StagingFolderName.toString();
    if (present(root, staging)) {
        if (folderMarkProven(root, staging, key)) {
            fs::removeTreeBelow(root, staging);
        } else {
            left.unproven.append(staging);
            left.inTheWay = true;
        }
    }
    for (const QString &name : backupFoldersIn(root)) {
        if (!holdsNothingButAMark(root, name))
            continue;
        if (!folderMarkProven(root, name, key) || !removeMarkedEmptyFolder(root, name))
            left.unproven.append(name);
    }
    const QString zip = DownloadName.toString();
    const QString note = DownloadProofName.toString();
    const bool noteOurs = present(root, note) && downloadProofProven(root, key);
    if (present(root, zip)) {
        if (noteOurs && downloadProven(root, key)) {
            QFile::remove(root + u'/' + zip);
        } else {
            left.unproven.append(zip);
            left.inTheWay = true;
        }
    }
    if (noteOurs) {
        QFile::remove(root + u'/' + note);
    } else if (present(root, note)) {
        left.unproven.append(note);
        left.inTheWay = true;
    }
    for (const QString &name : configCopiesIn(root)) {
        if (!isProvenConfigCopyTemporary(name, key) || !QFile::remove(root + u'/' + name))
            left.unproven.append(name);
    }
    // A way back prepared by a swap that never started, or whose record is gone (finished).
    const QString prepared = GoingBackRecordName.toString();
    if (present(root, prepared)) {
        if (preparedRecordProven(root, key)) {
            removeRecordFile(goingBackRecordPath(root));
        } else {
            left.unproven.append(prepared);
            left.inTheWay = true;
        }
    }
    return left;
}

// Said once, in one sentence: what stays and why; and when it takes a name the install needs,
// what to do.
QString unprovenText(const QString &root, const Leftovers &left)
{
    if (left.unproven.isEmpty())
        return {};
    QStringList names;
    for (const QString &name : left.unproven)
        names.append(u"「"_s + name + u"」"_s);
    QString text =
        u"インストール先（%1）の %2 は、lumoSetup が作ったものと確かめられないため、"
        u"消さずに残しました。"_s.arg(QDir::toNativeSeparators(root), names.join(u"、"_s));
    if (left.inTheWay)
        text += u"インストールでは同じ名前を使うため、名前を変えるか別の場所に移してから"
                u"「インストール」を押して下さい。"_s;
    return text;
}

// `name`, or the first of "name-2", "name-3"... that is free, moved aside without replacing.
QString moveAside(const QString &root, const QString &name, const QString &asideName)
{
    for (int n = 1; n < 1000; ++n) {
        const QString aside = n == 1 ? asideName : asideName + u'-' + QString::number(n);
        // A rename moves a link itself, never what it points to.
        if (fs::renameNoReplace(root + u'/' + name, root + u'/' + aside))
            return aside;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// The record goes aside, and the staging folder with it, so that the next install can stage anew
// and the files of a half-done swap are not lost; the user is told where both are.
RecoveryOutcome setAside(const QString &folder, const QString &why)
{
    const QString recordName = UpdateRecordName.toString();
    const QString stagingName = StagingFolderName.toString();
    const QString record = moveAside(folder, recordName, recordName + u".damaged"_s);
    bool stagingLink = false;
    const QString staging = fs::identityBelow(folder, stagingName, &stagingLink) || stagingLink
                                ? moveAside(folder, stagingName, stagingName + u".damaged"_s)
                                : QString();
    QString text = why + u"記録は %1 に"_s.arg(record.isEmpty() ? native(folder, recordName)
                                                                : native(folder, record));
    if (!staging.isEmpty())
        text += u"、展開したファイルは %1 に"_s.arg(native(folder, staging));
    text += u"移し、どのファイルも動かしていません。パロリーLumoのファイルが揃っているか"
            u"フォルダを確かめて下さい。揃っていなければ、backup- で始まるフォルダに"
            u"元のファイルがないか確かめてから、もう一度「インストール」を押して下さい。"_s;
    return {RecoveryOutcome::SetAside, text, std::nullopt, {}, false};
}

} // namespace

bool hasInstallLeftovers(const QString &folder)
{
    for (const QString &name :
         {UpdateRecordName.toString(), GoingBackRecordName.toString(), StagingFolderName.toString(),
          DownloadName.toString(), DownloadProofName.toString()}) {
        if (present(folder, name))
            return true;
    }
    return !backupFoldersIn(folder).isEmpty() || !configCopiesIn(folder).isEmpty();
}

namespace {

RecoveryOutcome carryOn(const QString &folder, const ProofKey &key)
{
    const std::optional<UpdateRecord> update = readUpdateRecord(folder, key);
    // Not a record this program wrote for this user, or not whole, or its backup folder is no
    // longer the one it made: set aside, not acted on.
    if (!update)
        return setAside(folder, u"インストール先に、読めないか、このユーザーの lumoSetup が"
                                u"書いたものと確かめられない更新の記録がありました。"_s);
    if (ReleaseSwap::backupReplaced(folder, *update))
        return setAside(folder,
                        u"前回中断された更新のバックアップ用のフォルダ %1 が、"
                        u"その更新で作ったフォルダではなくなっていました（リンクなど）。"_s.arg(
                            native(folder, update->backup)));
    const auto undone = [&](const QString &why) -> RecoveryOutcome {
        const UndoOutcome outcome = ReleaseSwap::undo(folder, *update);
        const QString because = why.isEmpty() ? QString() : u"（"_s + why + u"）"_s;
        if (!outcome.whole() || outcome.recordKept)
            throw Error(
                u"前回中断されたパロリーLumoの更新を元に戻しきれませんでした%1。"_s.arg(because) +
                undoOutcomeText(folder, outcome));
        return {
            RecoveryOutcome::RolledBack,
            u"前回中断されたパロリーLumoの更新を取り消し、元の版に戻しました%1。"_s.arg(because) +
                (outcome.stagingKept ? stagingKeptText(folder) : QString()),
            outcome,
            {},
            false};
    };
    if (ReleaseSwap::goingBack(folder, *update))
        return undone({});
    try {
        ReleaseSwap::finish(folder, *update);
    } catch (const Error &e) {
        return undone(e.message());
    }
    if (const fs::StepResult closed = ReleaseSwap::closeFinished(folder); !closed)
        throw Error(
            u"前回中断されたパロリーLumoの更新のファイルはすべて置きましたが、"_s +
            recordKeptText(folder, closed) +
            u"次に起動したとき、または「インストール」を押したときに、もう一度消します。"_s);
    return {RecoveryOutcome::Finished,
            u"前回中断されたパロリーLumoの更新を最後まで行いました。"_s,
            std::nullopt,
            {},
            false};
}

} // namespace

RecoveryOutcome recoverInterruptedUpdate(const QString &folder, const ProofKey &key)
{
    RecoveryOutcome outcome;
    if (present(folder, UpdateRecordName.toString()))
        outcome = carryOn(folder, key);
    const Leftovers left = removeLeftovers(folder, key);
    outcome.unproven = left.unproven;
    outcome.unprovenInTheWay = left.inTheWay;
    if (const QString said = unprovenText(folder, left); !said.isEmpty())
        outcome.text = outcome.text.isEmpty() ? said : outcome.text + u' ' + said;
    return outcome;
}

} // namespace lumo
