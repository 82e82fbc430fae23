/*
 * Turns the plan of a swap into a proven file in the install folder and back again. Writing goes
 * from struct to compact JSON, then through a size check and the proof to one replacing write.
 * Reading goes the other way and gives back either a whole record or none, so a caller never sees
 * a half-filled one. The two sides share the JSON keys, the size limit and the proof's purpose,
 * and a change to one has to be matched in the other.
 */
#include "update_record.h"

#include "archive_extractor.h"
#include "error.h"
#include "file_steps.h"
#include "file_system.h"
#include "held_files.h"
#include "install_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

QJsonArray toJson(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

QJsonArray toJson(const QList<fs::FileIdentity> &ids)
{
    QJsonArray array;
    for (const fs::FileIdentity &id : ids)
        array.append(id.toText());
    return array;
}

// Identities are matched to paths by position alone, so the count has to agree: three paths with
// two identities give none, as does a single text that does not parse. Two empty lists agree.
std::optional<QList<fs::FileIdentity>> identitiesFrom(const QJsonValue &value, qsizetype count)
{
    if (!value.isArray() || value.toArray().size() != count)
        return std::nullopt;
    QList<fs::FileIdentity> ids;
    for (const QJsonValue &item : value.toArray()) {
        const auto id = fs::FileIdentity::fromText(item.toString());
        if (!id)
            return std::nullopt;
        ids.append(*id);
    }
    return ids;
}

bool isSafeRelative(const QString &relative)
{
    return isInstallPath(relative);
}

// The proof's line: a line feed and 64 hexadecimal digits.
constexpr qint64 ProofLineBytes = 65;

} // namespace

QString updateRecordPath(const QString &root)
{
    return root + u'/' + UpdateRecordName.toString();
}

QString goingBackRecordPath(const QString &root)
{
    return root + u'/' + GoingBackRecordName.toString();
}

fs::StepResult removeRecordFile(const QString &path)
{
    const fs::StepResult removed = retryWhileHeld(path, [&] { return fs::removeFile(path); });
    // A record already gone is the state the caller wants, so it becomes a default result; other
    // failures pass through unchanged.
    if (removed.error == fs::StepError::Missing)
        return {};
    return removed;
}

void writeUpdateRecord(const QString &root, const UpdateRecord &record, const ProofKey &key)
{
    const QJsonObject object{
        {u"backup"_s, record.backup},
        {u"replaced"_s, toJson(record.replaced)},
        {u"files"_s, toJson(record.files)},
        {u"folders"_s, toJson(record.folders)},
        {u"replacedIds"_s, toJson(record.replacedIds)},
        {u"fileIds"_s, toJson(record.fileIds)},
        {u"backupId"_s, record.backup.isEmpty() ? QString() : record.backupId.toText()},
        {u"direction"_s, record.goingBack ? u"back"_s : u"forward"_s}};
    // Compact output holds no line feed, which leaves the one before the proof as the separator.
    // The limit of 67108864 bytes covers both parts, so JSON of up to 67108799 bytes still fits.
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // What the reader would refuse after a kill is never written: the swap does not start.
    if (bytes.size() + ProofLineBytes > MaxUpdateRecordBytes)
        throw Error(u"このリリースはファイルが多すぎるか、パスが長すぎるため、"
                    u"更新の記録を書けません（%1 バイト、%2 バイトまで）。更新しませんでした。"_s
                        .arg(bytes.size())
                        .arg(MaxUpdateRecordBytes));
    // Renamed over the name: a link planted there is replaced, never written through.
    const QString path = updateRecordPath(root);
    const QByteArray text = key.signedText(UpdateRecordPurpose, bytes);
    if (const fs::StepResult written =
            retryWhileHeld(path, [&] { return fs::replaceFileWith(path, text); });
        !written)
        throw Error(u"更新の記録 %1 を書けませんでした（%2）。"_s.arg(
            QDir::toNativeSeparators(path), heldFileCause(written)));
}

// The record is a file in a folder others may have written: it counts only with this user's
// proof, and every path in it is checked again.
std::optional<UpdateRecord> readUpdateRecord(const QString &root, const ProofKey &key)
{
    const QString path = updateRecordPath(root);
    const QFileInfo info(path);
    // isFile() follows links, so the link test has to be made on the path itself.
    if (fs::isLink(path) || !info.isFile() || info.size() > MaxUpdateRecordBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The read is capped as well, since the file may have grown after its size was taken.
    const std::optional<QByteArray> text =
        key.provenText(UpdateRecordPurpose, file.read(MaxUpdateRecordBytes));
    if (!text)
        return std::nullopt;
    // Text that is not a JSON object yields an empty one here, which the array checks below then
    // refuse.
    const QJsonObject object = QJsonDocument::fromJson(*text).object();
    UpdateRecord record;
    record.backup = object.value(u"backup"_s).toString();
    if (!record.backup.isEmpty() && !isBackupFolderName(record.backup))
        return std::nullopt;
    // The pointers fill the record in place. This runs before the identities are read, because
    // their expected counts are the lengths of these lists.
    for (auto [key, list] :
         {std::pair{u"replaced"_s, &record.replaced}, std::pair{u"files"_s, &record.files},
          std::pair{u"folders"_s, &record.folders}}) {
        const QJsonValue value = object.value(key);
        if (!value.isArray())
            return std::nullopt;
        for (const QJsonValue &item : value.toArray()) {
            if (!item.isString() || !isSafeRelative(item.toString()))
                return std::nullopt;
            list->append(item.toString());
        }
    }
    // Replaced files need a backup folder to have gone to; a record of new files alone may do
    // without one.
    if (!record.replaced.isEmpty() && record.backup.isEmpty())
        return std::nullopt;
    const auto replacedIds = identitiesFrom(object.value(u"replacedIds"_s), record.replaced.size());
    const auto fileIds = identitiesFrom(object.value(u"fileIds"_s), record.files.size());
    if (!replacedIds || !fileIds)
        return std::nullopt;
    record.replacedIds = *replacedIds;
    record.fileIds = *fileIds;
    if (!record.backup.isEmpty()) {
        const auto backupId = fs::FileIdentity::fromText(object.value(u"backupId"_s).toString());
        if (!backupId || !backupId->folder)
            return std::nullopt;
        record.backupId = *backupId;
    }
    // A missing direction reads as an empty string and is refused, not taken as forward.
    const QString direction = object.value(u"direction"_s).toString();
    if (direction != u"forward"_s && direction != u"back"_s)
        return std::nullopt;
    record.goingBack = direction == u"back"_s;
    return record;
}

} // namespace lumo
