#include "file_identity.h"

#include <QStringList>
#include <utility>

using namespace Qt::StringLiterals;

namespace lumo::fs {

QString FileIdentity::toText() const
{
    return u"%1:%2:%3:%4"_s.arg(device).arg(file).arg(size).arg(modified) +
           (folder ? u"/"_s : QString());
}

std::optional<FileIdentity> FileIdentity::fromText(const QString &text)
{
    FileIdentity id;
    QString body = text;
    if (body.endsWith(u'/')) {
        id.folder = true;
        body.chop(1);
    }
    const QStringList parts = body.split(u':');
    if (parts.size() != 4)
        return std::nullopt;
    bool ok[4] = {};
    id.device = parts[0].toULongLong(&ok[0]);
    id.file = parts[1].toULongLong(&ok[1]);
    id.size = parts[2].toLongLong(&ok[2]);
    id.modified = parts[3].toLongLong(&ok[3]);
    if (!(ok[0] && ok[1] && ok[2] && ok[3]) || id.size < 0)
        return std::nullopt;
    return id;
}

namespace {

std::function<void()> &beforeMoveHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void setBeforeMoveHook(std::function<void()> hook)
{
    beforeMoveHook() = std::move(hook);
}

void beforeMove()
{
    if (const auto &hook = beforeMoveHook())
        hook();
}

} // namespace lumo::fs
