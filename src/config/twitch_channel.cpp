#include "twitch_channel.h"

using namespace Qt::StringLiterals;

namespace lumo {

namespace {

bool isLoginCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'_';
}

// Drops `prefix` from the front of `text` when it is there in any case of ASCII letters; Unicode
// case folding would take other letters for them (the Kelvin sign for "k", say).
bool takePrefix(QStringView &text, QLatin1StringView prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != char16_t(prefix[i].unicode()))
            return false;
    }
    text = text.sliced(prefix.size());
    return true;
}

bool hasWhiteSpaceOrControl(QStringView text)
{
    for (QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format)
            return true;
    }
    return false;
}

} // namespace

bool isTwitchLogin(QStringView text)
{
    if (text.size() < 4 || text.size() > 25)
        return false;
    for (QChar c : text) {
        if (!isLoginCharacter(c))
            return false;
    }
    return true;
}

std::optional<QString> loginFromChannelAddress(QStringView text)
{
    QStringView rest = text.trimmed();
    if (!takePrefix(rest, "https://"_L1))
        takePrefix(rest, "http://"_L1);
    if (!takePrefix(rest, "www."_L1))
        takePrefix(rest, "m."_L1);
    if (!takePrefix(rest, "twitch.tv/"_L1))
        return std::nullopt;
    // A name longer than any login is no channel's: the scan stops there.
    qsizetype end = 0;
    while (end < rest.size() && end <= 25 && isLoginCharacter(rest[end]))
        ++end;
    const QStringView name = rest.first(end);
    QStringView tail = rest.sliced(end);
    if (tail.startsWith(u'/'))
        tail = tail.sliced(1);
    if (!tail.isEmpty() && tail.front() != u'?' && tail.front() != u'#')
        return std::nullopt;
    if (hasWhiteSpaceOrControl(tail) || !isTwitchLogin(name))
        return std::nullopt;
    return name.toString();
}

} // namespace lumo
