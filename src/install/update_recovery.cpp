#include "update_recovery.h"

#include "archive_extractor.h"
#include "error.h"
#include "file_identity.h"
#include "file_system.h"
#include "install_names.h"
#include "outcome_text.h"
#include "release_swap.h"
#include "update_record.h"

#include <QDir>
#include <QFile>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

const QString DownloadName = u"paroLumo.zip"_s;

QString native(const QString &root, const QString &relative)
{
    return QDir::toNativeSeparators(root + u'/' + relative);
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

// What an install leaves behind when it was stopped before its swap began, or whose swap never
// needed its backup folder. Nothing of the user's is among it: the staging folder holds copies
// of the download, a backup folder goes only when empty.
void removeLeftovers(const QString &root)
{
    if (const auto staging = fs::identityBelow(root, StagingFolderName.toString());
        staging && staging->folder)
        QDir(root + u'/' + StagingFolderName.toString()).removeRecursively();
    for (const QString &name : backupFoldersIn(root))
        fs::removeEmptyFolderBelow(root, name);
    if (const auto zip = fs::identityBelow(root, DownloadName); zip && !zip->folder)
        QFile::remove(root + u'/' + DownloadName);
    // A way back prepared by a swap that never started, or whose record is gone (finished).
    if (const auto prepared = fs::identityBelow(root, GoingBackRecordName.toString());
        prepared && !prepared->folder)
        removeRecordFile(goingBackRecordPath(root));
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
    return {RecoveryOutcome::SetAside, text, std::nullopt};
}

} // namespace

bool hasInstallLeftovers(const QString &folder)
{
    for (const QString &name : {UpdateRecordName.toString(), GoingBackRecordName.toString(),
                                StagingFolderName.toString(), DownloadName}) {
        bool link = false;
        if (fs::identityBelow(folder, name, &link) || link)
            return true;
    }
    return !backupFoldersIn(folder).isEmpty();
}

RecoveryOutcome recoverInterruptedUpdate(const QString &folder)
{
    const QString recordName = UpdateRecordName.toString();
    bool recordLink = false;
    if (!fs::identityBelow(folder, recordName, &recordLink) && !recordLink) {
        removeLeftovers(folder);
        return {};
    }
    const std::optional<UpdateRecord> update = readUpdateRecord(folder);
    // Not a record this program wrote, or not whole, or its backup folder is no longer the one
    // it made: set aside, not acted on.
    if (!update)
        return setAside(folder, u"インストール先に読めない更新の記録がありました。"_s);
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
            outcome};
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
    return {RecoveryOutcome::Finished, u"前回中断されたパロリーLumoの更新を最後まで行いました。"_s,
            std::nullopt};
}

} // namespace lumo
