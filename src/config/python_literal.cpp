#include "python_literal.h"

#include "unicode_names.h"

namespace lumo::python {

namespace {

void appendCodePoint(QString &text, char32_t c)
{
    // Lone surrogate halves pass as they are: Python's str holds them too.
    if (c > 0xFFFF) {
        // U+1F600, for example, becomes the two units D83D and DE00.
        text += QChar(QChar::highSurrogate(c));
        text += QChar(QChar::lowSurrogate(c));
    } else {
        text += QChar(char16_t(c));
    }
}

std::optional<uint> hexValue(QStringView digits)
{
    // The callers pass at most eight digits, which just fill 32 bits. For \xe9 the result is 14 *
    // 16 + 9 = 233.
    uint value = 0;
    for (QChar d : digits) {
        const int v = d >= u'0' && d <= u'9'   ? d.unicode() - u'0'
                      : d >= u'a' && d <= u'f' ? d.unicode() - u'a' + 10
                      : d >= u'A' && d <= u'F' ? d.unicode() - u'A' + 10
                                               : -1;
        if (v < 0)
            return std::nullopt;
        value = value * 16 + uint(v);
    }
    return value;
}

// Python finds names in any case, except those made by rule (ideographs, syllables): those only
// as written, in capitals.
bool inPythonsCase(QStringView name)
{
    static constexpr std::u16string_view ByRule[] = {
        u"CJK UNIFIED IDEOGRAPH-", u"CJK COMPATIBILITY IDEOGRAPH-",   u"HANGUL SYLLABLE ",
        u"TANGUT IDEOGRAPH-",      u"KHITAN SMALL SCRIPT CHARACTER-", u"NUSHU CHARACTER-"};
    const QString upper = name.toString().toUpper();
    for (std::u16string_view prefix : ByRule) {
        if (upper.startsWith(QStringView(prefix)))
            return name == upper;
    }
    return true;
}

// Decodes a non-raw body into pieces cut at stand-ins.
std::optional<SplitLiteral> decodeBody(QStringView body, char16_t firstStandIn, int standInCount)
{
    SplitLiteral split;
    split.pieces.append(QString());
    for (qsizetype i = 0; i < body.size(); ++i) {
        // Fetched anew in each round, because appending to `pieces` may move its strings.
        QString &text = split.pieces.last();
        const QChar c = body[i];
        if (c.unicode() >= firstStandIn && c.unicode() < firstStandIn + standInCount) {
            split.standIns += c;
            split.pieces.append(QString());
            continue;
        }
        if (c == u'\r') { // the source's line breaks are LF to Python
            text += u'\n';
            if (i + 1 < body.size() && body[i + 1] == u'\n')
                ++i;
            continue;
        }
        if (c != u'\\') {
            text += c;
            continue;
        }
        // Steps onto the character after the backslash. Each case below leaves `i` on the last
        // character it used, as the loop itself adds one more.
        if (++i >= body.size())
            return std::nullopt;
        const QChar e = body[i];
        switch (e.unicode()) {
        case u'\r':
            if (i + 1 < body.size() && body[i + 1] == u'\n')
                ++i;
            break;
        case u'\n':
            break; // a continued line
        case u'\\':
        case u'\'':
        case u'"':
            text += e;
            break;
        case u'a':
            text += QChar(7);
            break;
        case u'b':
            text += QChar(8);
            break;
        case u'f':
            text += QChar(12);
            break;
        case u'n':
            text += QChar(10);
            break;
        case u'r':
            text += QChar(13);
            break;
        case u't':
            text += QChar(9);
            break;
        case u'v':
            text += QChar(11);
            break;
        case u'x':
        case u'u':
        case u'U': {
            const qsizetype digits = e == u'x' ? 2 : e == u'u' ? 4 : 8;
            // `i` is on the letter, so the last digit is at i + digits. With the body \x41, i is 1
            // and the size 4: 1 + 2 is still inside.
            if (i + digits >= body.size())
                return std::nullopt;
            const auto value = hexValue(body.sliced(i + 1, digits));
            // Eight digits can name more than Unicode holds; 10FFFF is the last code point.
            if (!value || *value > 0x10FFFF)
                return std::nullopt;
            appendCodePoint(text, *value);
            i += digits;
            break;
        }
        case u'N': {
            if (i + 1 >= body.size() || body[i + 1] != u'{')
                return std::nullopt;
            const qsizetype close = body.indexOf(u'}', i + 2);
            if (close < 0 || close == i + 2)
                return std::nullopt;
            const QStringView name = body.sliced(i + 2, close - i - 2);
            // A name made by rule that is not in capitals counts as unknown, without a look-up.
            const auto named = inPythonsCase(name) ? unicode::characterNamed(name) : std::nullopt;
            if (!named)
                return std::nullopt;
            appendCodePoint(text, *named);
            i = close;
            break;
        }
        default:
            if (e >= u'0' && e <= u'7') {
                // Takes one to three octal digits: \1018 is 65, the letter A, and then a plain 8.
                // The highest value, \777, is 511 and fits one unit.
                uint value = 0;
                qsizetype end = i;
                while (end < body.size() && end < i + 3 && body[end] >= u'0' && body[end] <= u'7')
                    value = value * 8 + (body[end++].unicode() - u'0');
                text += QChar(char16_t(value));
                i = end - 1;
            } else {
                // Python keeps an escape it does not know as written.
                text += u'\\';
                --i;
            }
        }
    }
    return split;
}

} // namespace

std::optional<SplitLiteral> splitLiteral(QStringView literal, char16_t firstStandIn,
                                         int standInCount)
{
    qsizetype prefix = 0;
    while (prefix < literal.size() && literal[prefix] != u'\'' && literal[prefix] != u'"')
        ++prefix;
    const QString letters = literal.first(prefix).toString().toLower();
    // Raw, bytes and f-strings are not values the fields take.
    if (letters.contains(u'r') || letters.contains(u'b') || letters.contains(u'f'))
        return std::nullopt;
    const qsizetype quoted = literal.size() - prefix;
    if (quoted < 2)
        return std::nullopt;
    const QChar quote = literal[prefix];
    // An empty string '' has only two quotes, and the shortest triple-quoted literal has six; the
    // size test also keeps the two look-aheads inside the literal.
    const bool triple = quoted >= 6 && literal[prefix + 1] == quote && literal[prefix + 2] == quote;
    const qsizetype open = triple ? 3 : 1;
    return decodeBody(literal.sliced(prefix + open, quoted - 2 * open), firstStandIn, standInCount);
}

std::optional<QString> stringValue(QStringView literal)
{
    const auto split = splitLiteral(literal, 0, 0);
    if (!split)
        return std::nullopt;
    return split->pieces.front();
}

} // namespace lumo::python
