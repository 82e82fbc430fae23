/*
 * Turns what a swap or its undoing left on the disk into Japanese sentences for the user.
 * swapOutcomeText is the outermost: it gives the cause of a failed swap and hands the undoing to
 * undoOutcomeText, which draws on the file lists and on the texts for a kept record or staging
 * folder. Each text grows by appending the sentences that apply, so the order of the tests is the
 * order the user reads. No state is kept between calls.
 */
#include "outcome_text.h"

#include "file_steps.h"
#include "held_files.h"
#include "install_names.h"
#include "update_record.h"

#include <QDir>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

// A failing disk can leave hundreds: the first few are named, the rest counted.
constexpr qsizetype NamedFilesAtMost = 10;

QString native(const QString &root, const QString &relative)
{
    return QDir::toNativeSeparators(root + u'/' + relative);
}

QString listed(const QStringList &relatives)
{
    QStringList named = relatives.mid(0, NamedFilesAtMost);
    for (QString &relative : named)
        relative = QDir::toNativeSeparators(relative);
    QString text = named.join(u"、"_s);
    // With 13 files, ten are named and the tail counts 3; with exactly ten there is no tail.
    if (relatives.size() > NamedFilesAtMost)
        text += u" ほか %1 件"_s.arg(relatives.size() - NamedFilesAtMost);
    return text;
}

// Files left in one place, grouped by cause so that each cause is said once.
QString leftFiles(const QList<LeftFile> &left, LeftFile::Where where)
{
    // A list, not a map, so that causes appear in the order they were first met.
    QList<std::pair<QString, QStringList>> byCause;
    for (const LeftFile &file : left) {
        if (file.where != where)
            continue;
        // Groups go by the wording, so different errors that read the same to the user share one
        // group.
        const QString cause = heldFileCause(file.cause);
        auto it = std::find_if(byCause.begin(), byCause.end(),
                               [&](const auto &group) { return group.first == cause; });
        if (it == byCause.end())
            byCause.append({cause, {file.relative}});
        else
            it->second.append(file.relative);
    }
    // Two files with cause X and one with Y give "a、b（X）、c（Y）"; the limit of ten applies to each
    // cause separately. With no file in `where` the result is empty, which callers use to leave
    // out the sentence.
    QStringList parts;
    for (const auto &[cause, files] : byCause)
        parts.append(u"%1（%2）"_s.arg(listed(files), cause));
    return parts.join(u"、"_s);
}

bool anyHeld(const QList<LeftFile> &left)
{
    return std::any_of(left.cbegin(), left.cend(),
                       [](const LeftFile &file) { return fs::mayPassSoon(file.cause); });
}

} // namespace

QString recordKeptText(const QString &root, const fs::StepResult &cause)
{
    return u"更新の記録 %1 を消せませんでした（%2）。"_s.arg(
        QDir::toNativeSeparators(updateRecordPath(root)), heldFileCause(cause));
}

QString stagingKeptText(const QString &root)
{
    return u"展開用のフォルダ %1 は消せずに残っています。"_s.arg(
        native(root, StagingFolderName.toString()));
}

QString undoOutcomeText(const QString &root, const UndoOutcome &outcome)
{
    const QString staging = outcome.stagingKept ? stagingKeptText(root) : QString();
    // Success may be claimed alone only when the record is gone too; while it stays, the next text
    // says that its removal will be tried again.
    if (outcome.whole() && !outcome.recordKept)
        return u"元の版に戻しました。"_s + staging;
    if (outcome.whole())
        return u"元の版のファイルはすべて戻しましたが、"_s +
               recordKeptText(root, outcome.recordCause) +
               u"次に起動したとき、または「インストール」を押したときに、もう一度消します。"_s +
               staging;

    QString text = u"元の版に戻せなかったファイルがあります（戻したファイル %1 件）。"_s.arg(
        outcome.putBack.size());
    if (outcome.backupNotOurs)
        text += u"バックアップ用のフォルダ %1 がこの更新で作ったフォルダではなくなっているため、"
                u"そこからは何も戻していません。"_s.arg(native(root, outcome.backup));
    if (const QString inBackup = leftFiles(outcome.left, LeftFile::InBackup); !inBackup.isEmpty())
        text += u"元に戻せなかったファイルは %1 に残っています: %2。"_s.arg(
            native(root, outcome.backup), inBackup);
    if (const QString inPlace = leftFiles(outcome.left, LeftFile::InPlace); !inPlace.isEmpty())
        text += u"新しい版のファイルを取り除けずに置いたままです: %1。"_s.arg(inPlace);
    if (!outcome.missing.isEmpty())
        text += u"元の場所にもバックアップにも見つからないファイルがあります: %1。"_s.arg(
            listed(outcome.missing));
    if (!outcome.notOurs.isEmpty())
        text += u"この更新のものではないファイルには手を付けずに残しました（%1）。"_s.arg(
            listed(outcome.notOurs));
    text += staging;
    // A StepResult is true on success, so `!recordCause` means a removal failed and there is a
    // cause to name. A record kept without such a failure gets the other wording.
    if (outcome.recordKept && !outcome.recordCause)
        text += recordKeptText(root, outcome.recordCause) +
                u"次に起動したとき、または「インストール」を押したときに、もう一度元に戻します。"_s;
    else if (outcome.recordKept)
        text +=
            u"更新の記録 %1 を残しました。次に起動したとき、または「インストール」を押した"
            u"ときに、残りを元に戻します。"_s.arg(QDir::toNativeSeparators(updateRecordPath(root)));
    // Waiting is advised as soon as one file's cause may pass. Moving files back by hand is asked
    // for only when no record is left to do it at the next start, and only when there is a backup
    // folder to name.
    if (anyHeld(outcome.left))
        text += u"ウイルス対策ソフトや同期ソフトがファイルを使い終えるまで待つか、"
                u"パロリーLumoを終了してから、lumoSetup を起動し直して下さい。"_s;
    else if (!outcome.recordKept && !outcome.backup.isEmpty())
        text += u"パロリーLumoを使う前に、%1 にあるファイルを元の場所に戻して下さい。"_s.arg(
            native(root, outcome.backup));
    return text;
}

QString swapOutcomeText(const QString &root, const SwapOutcome &outcome)
{
    const QString backup =
        outcome.backup.isEmpty()
            ? QString()
            : u"更新前のファイルは %1 にあります。"_s.arg(native(root, outcome.backup));
    // Everything placed and the record gone leaves nothing to explain, hence the empty text.
    if (outcome.placed) {
        if (!outcome.recordKept)
            return {};
        return u"パロリーLumoの新しい版のファイルはすべて置きましたが、"_s +
               recordKeptText(root, outcome.recordCause) + u"更新はまだ終わっていません。"_s +
               backup +
               u"ウイルス対策ソフトや同期ソフトがファイルを使い終えてから、lumoSetup を起動し直すか"
               u"もう一度「インストール」を押して下さい。"_s;
    }
    QString text = outcome.cause;
    // Closes a cause that lacks its full stop, so the undo text does not run into it; an empty
    // cause gets none.
    if (!text.isEmpty() && !text.endsWith(u'。'))
        text += u'。';
    if (outcome.undone)
        text += undoOutcomeText(root, *outcome.undone);
    return text;
}

} // namespace lumo
