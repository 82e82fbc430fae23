#include "update_record.h"

#include "archive_extractor.h"
#include "error.h"
#include "file_system.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

constexpr qint64 MaxRecordBytes = 16 * 1024 * 1024;

QJsonArray toJson(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

bool isSafeRelative(const QString &relative)
{
    return isInstallPath(relative);
}

// "backup-YYYYMMDD-HHMMSS", with "-N" after it when that name was taken. Checked by hand: this
// runs on the install's worker thread, where a regular expression would leave PCRE's per-thread
// state behind (and under Wine the program then never finishes exiting).
bool isBackupName(QStringView name)
{
    const auto digits = [](QStringView part) {
        return !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) {
            return c.isDigit() && c.unicode() < 128;
        });
    };
    const QList<QStringView> parts = name.split(u'-');
    return (parts.size() == 3 || parts.size() == 4) && parts[0] == u"backup" &&
           parts[1].size() == 8 && digits(parts[1]) && parts[2].size() == 6 && digits(parts[2]) &&
           (parts.size() == 3 || digits(parts[3]));
}

} // namespace

QString updateRecordPath(const QString &root)
{
    return root + u'/' + UpdateRecordName.toString();
}

void writeUpdateRecord(const QString &root, const UpdateRecord &record)
{
    const QJsonObject object{{u"backup"_s, record.backup},
                             {u"replaced"_s, toJson(record.replaced)},
                             {u"files"_s, toJson(record.files)},
                             {u"folders"_s, toJson(record.folders)}};
    fs::writeFileAtomically(updateRecordPath(root),
                            QJsonDocument(object).toJson(QJsonDocument::Compact),
                            {.refuseLink = true});
}

// The record is a file in a folder others may have written: every path in it is checked again.
std::optional<UpdateRecord> readUpdateRecord(const QString &root)
{
    const QString path = updateRecordPath(root);
    const QFileInfo info(path);
    if (fs::isLink(path) || !info.isFile() || info.size() > MaxRecordBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(file.read(MaxRecordBytes)).object();
    UpdateRecord record;
    record.backup = object.value(u"backup"_s).toString();
    if (!record.backup.isEmpty() && !isBackupName(record.backup))
        return std::nullopt;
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
    if (!record.replaced.isEmpty() && record.backup.isEmpty())
        return std::nullopt;
    return record;
}

} // namespace lumo
