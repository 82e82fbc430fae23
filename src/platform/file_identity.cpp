/*
 * Turns file identities into text and back, and picks the kind of identity to take for a
 * comparison. Parsing gives nothing for malformed text, not a half-filled identity. The rest is
 * process-wide state for tests: a hook run before a move and a renumbering switch.
 */
#include "file_identity.h"

#include <QStringList>
#include <atomic>
#include <utility>

using namespace Qt::StringLiterals;

namespace lumo::fs {
namespace {

std::atomic<bool> renumbering = false;

} // namespace

// Device 5, file 12, size 300 and time 99, by numbers, give "5:12:300:99:0:n". A folder by content
// has no digest and ends in "c/".
QString FileIdentity::toText() const
{
    const QString proof = byContent ? u"c"_s + QString::fromLatin1(digest.toHex()) : u"n"_s;
    return u"%1:%2:%3:%4:%5:%6"_s.arg(device).arg(file).arg(size).arg(modified).arg(fileHigh).arg(
               proof) +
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
    // With four parts, fileHigh stays 0 and byContent false; five parts are refused.
    if (parts.size() != 4 && parts.size() != 6)
        return std::nullopt;
    // These start true because ok[4] is not written for the four-part form.
    bool ok[5] = {true, true, true, true, true};
    id.device = parts[0].toULongLong(&ok[0]);
    id.file = parts[1].toULongLong(&ok[1]);
    id.size = parts[2].toLongLong(&ok[2]);
    id.modified = parts[3].toLongLong(&ok[3]);
    if (parts.size() == 6) {
        id.fileHigh = parts[4].toULongLong(&ok[4]);
        const QString &proof = parts[5];
        if (proof.startsWith(u'c')) {
            id.byContent = true;
            const QString hex = proof.mid(1);
            // fromHex skips characters that are not hexadecimal, so the digest is encoded again
            // and compared below; this refuses upper-case digits too.
            id.digest = QByteArray::fromHex(hex.toLatin1());
            // A file's proof is a whole 256-bit digest; a folder's is where it stands.
            if (id.folder ? !hex.isEmpty()
                          : (hex.size() != 64 || id.digest.toHex() != hex.toLatin1()))
                return std::nullopt;
        } else if (proof != u"n"_s) {
            return std::nullopt;
        }
    }
    if (!(ok[0] && ok[1] && ok[2] && ok[3] && ok[4]) || id.size < 0)
        return std::nullopt;
    return id;
}

namespace {

// A local static is built on first use, whatever the order in which other statics are initialised.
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

std::optional<FileIdentity> identityLike(const QString &root, const QString &relative,
                                         const FileIdentity &expected, bool *link)
{
    // sameAs never matches an identity by content with one by numbers, so the expected kind
    // decides whether the content is read.
    return identityBelow(root, relative, link,
                         expected.byContent ? Content::Always : Content::Skip);
}

void setRenumberingForTest(bool on)
{
    renumbering = on;
}

bool renumberingForTest()
{
    return renumbering;
}

} // namespace lumo::fs
