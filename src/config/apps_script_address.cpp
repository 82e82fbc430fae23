/*
 * Parses the address from left to right through one view, `rest`, which the helpers shorten as
 * parts are accepted. takePrefix leaves the view untouched when it fails, so alternatives can be
 * tried in turn, while takeSegment takes the parts of variable length. The first part that does
 * not fit ends the parse without a key, and characters are copied only when the key is returned.
 */
#include "apps_script_address.h"

#include "build_info.h"

using namespace Qt::StringLiterals;

namespace lumo {

namespace {

bool isKeyCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'_' || u == u'-';
}

// ASCII letters only: Unicode case folding would take other letters for them.
bool takePrefix(QStringView &text, QStringView prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        char16_t p = prefix[i].unicode();
        if (p >= u'A' && p <= u'Z')
            p = char16_t(p - u'A' + u'a');
        if (c != p)
            return false;
    }
    text = text.sliced(prefix.size());
    return true;
}

// The path part up to the next `/`, taken off `text`.
QStringView takeSegment(QStringView &text)
{
    // The slash stays in `text`: "KEY/exec" gives "KEY" and leaves "/exec", so callers match the
    // next part with its leading slash.
    const qsizetype slash = text.indexOf(u'/');
    const QStringView segment = slash < 0 ? text : text.first(slash);
    text = text.sliced(segment.size());
    return segment;
}

bool hasWhiteSpaceOrControl(QStringView text)
{
    for (QChar c : text) {
        // Format characters such as U+200B are invisible, but isSpace() does not report them.
        if (c.isSpace() || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format)
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> keyFromWebAppAddress(QStringView text)
{
    QStringView rest = text.trimmed();
    if (!takePrefix(rest, u"https://") && !takePrefix(rest, u"http://"))
        return std::nullopt;
    // Requiring the slash directly after the host refuses a port or a longer host name.
    if (!takePrefix(rest, QStringView(build::GasHost)) || !takePrefix(rest, u"/"))
        return std::nullopt;
    if (takePrefix(rest, u"a/macros/")) {
        // A Workspace domain: a host name's characters, nothing that ends the path.
        const QStringView domain = takeSegment(rest);
        if (domain.isEmpty() || hasWhiteSpaceOrControl(domain) || domain.contains(u'?') ||
            domain.contains(u'#'))
            return std::nullopt;
        if (!takePrefix(rest, u"/s/"))
            return std::nullopt;
    } else if (!takePrefix(rest, u"macros/s/")) {
        return std::nullopt;
    }
    const QStringView key = takeSegment(rest);
    if (key.isEmpty() || key.size() > 200)
        return std::nullopt;
    for (QChar c : key) {
        if (!isKeyCharacter(c))
            return std::nullopt;
    }
    // "/execute" passes here too, but its leftover "ute" is refused below.
    if (!takePrefix(rest, u"/exec") && !takePrefix(rest, u"/dev"))
        return std::nullopt;
    // "/exec/?a=1" leaves "?a=1"; a second slash would remain and be refused.
    if (rest.startsWith(u'/'))
        rest = rest.sliced(1);
    if (!rest.isEmpty() && rest.front() != u'?' && rest.front() != u'#')
        return std::nullopt;
    if (hasWhiteSpaceOrControl(rest))
        return std::nullopt;
    return key.toString();
}

} // namespace lumo
