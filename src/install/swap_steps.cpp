#include "swap_steps.h"

#include "error.h"
#include "file_identity.h"
#include "file_steps.h"
#include "file_system.h"
#include "file_tree.h"
#include "held_files.h"
#include "install_marks.h"
#include "install_names.h"
#include "update_record.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace lumo::steps {

std::function<void(ReleaseSwap::Moment)> &momentHook()
{
    static std::function<void(ReleaseSwap::Moment)> hook;
    return hook;
}

void reach(ReleaseSwap::Moment moment)
{
    if (const auto &hook = momentHook())
        hook(moment);
}

QString pathIn(const QString &root, const QString &relative)
{
    return root + u'/' + relative;
}

QString native(const QString &root, const QString &relative)
{
    return QDir::toNativeSeparators(pathIn(root, relative));
}

// Paths of the swap relative to the install folder: every step goes through fs::moveBelow.
QString stagedPath(const QString &relative)
{
    return StagingFolderName.toString() + u'/' + relative;
}

QString keptPath(const UpdateRecord &record, const QString &relative)
{
    return record.backup + u'/' + relative;
}

// Exists as anything, a dangling link included.
bool present(const QString &path)
{
    return fs::entryExists(path);
}

// A link at or below the install folder on the way to `relative` could lead a rename outside it.
void refuseLinksOnTheWay(const QString &root, const QString &relative)
{
    QString path = root;
    for (const QString &part : relative.split(u'/')) {
        path += u'/' + part;
        if (fs::isLink(path))
            throw Error(u"インストール先にリンクがあるため展開しませんでした: %1"_s.arg(path));
    }
}

// The failure of one step, in words from its real cause.
QString stepFailure(const fs::StepResult &result, const QString &root, const QString &relative)
{
    const QString path = native(root, relative);
    switch (result.error) {
    case fs::StepError::None:
        break;
    case fs::StepError::Exists:
        return u"更新中に同じ名前のファイルが現れました: %1"_s.arg(path);
    case fs::StepError::Missing:
    case fs::StepError::NotTheSame:
        return u"展開したファイルが無くなっているか、別のファイルに変わっています: %1"_s.arg(path);
    case fs::StepError::Link:
        return u"インストール先にリンクがあるため移動しませんでした: %1"_s.arg(path);
    case fs::StepError::AccessDenied:
        if (fs::mayPassSoon(result))
            break;
        return u"アクセスが拒否されたため移動できませんでした: %1"_s.arg(path);
    case fs::StepError::ReadOnlyVolume:
        return u"ドライブが読み取り専用（書き込み禁止）のため移動できませんでした: %1"_s.arg(path);
    case fs::StepError::NoSpace:
        return u"ドライブの空き容量が足りないため移動できませんでした: %1"_s.arg(path);
    case fs::StepError::SharingViolation:
        return u"他のプログラムが使っているため移動できませんでした: %1（%2）。"_s.arg(
            path, heldFileCause(result));
    case fs::StepError::PathTooLong:
        return u"パスが長すぎるため移動できませんでした: %1"_s.arg(path);
    case fs::StepError::Other:
        break;
    }
    return u"移動できませんでした: %1（%2）。"_s.arg(path, heldFileCause(result));
}

// One move of the swap, waiting a few seconds for a program that holds the file.
fs::StepResult move(const QString &root, const QString &from, const QString &to,
                    const std::optional<fs::FileIdentity> &expected, bool makeFolders)
{
    return retryWhileHeld(pathIn(root, from),
                          [&] { return fs::moveBelow(root, from, to, expected, makeFolders); });
}

// A cause a later try may not meet again (a hold, a full disk, a failing disk), as opposed to a
// file of someone else's at the name or a link, which only the user can clear.
bool laterTryMayPass(const fs::StepResult &result)
{
    switch (result.error) {
    case fs::StepError::Missing:
    case fs::StepError::NotTheSame:
    case fs::StepError::Exists:
    case fs::StepError::Link:
        return false;
    default:
        return true;
    }
}

// Empty folders below `relative` and `relative` itself go, innermost first; none through a link.
void removeEmptyFolders(const QString &root, const QString &relative)
{
    const auto id = fs::identityBelow(root, relative);
    if (!id || !id->folder)
        return;
    const QStringList children = QDir(pathIn(root, relative))
                                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden |
                                                QDir::System | QDir::NoSymLinks);
    for (const QString &child : children)
        removeEmptyFolders(root, relative + u'/' + child);
    fs::removeEmptyFolderBelow(root, relative);
}

// What is left of the staging folder: only copies of the download were ever in it. Whatever
// stays is taken for held by another program and waited for: the removal tells no cause.
void removeStaging(const QString &root)
{
    const QString path = pathIn(root, StagingFolderName.toString());
    retryWhileHeld(path, [&] {
        const auto id = fs::identityBelow(root, StagingFolderName.toString());
        if (!id || !id->folder || fs::removeTreeBelow(root, StagingFolderName.toString()))
            return fs::StepResult{};
        return fs::StepResult{fs::StepError::SharingViolation, 0};
    });
}

bool stagingLeft(const QString &root)
{
    return present(pathIn(root, StagingFolderName.toString()));
}

} // namespace lumo::steps
