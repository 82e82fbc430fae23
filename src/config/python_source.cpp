/*
 * Splits Python source into comments and statements, each statement a row of tokens, without
 * parsing any grammar. readSource() runs a Tokenizer, which takes one logical line after another:
 * brackets, backslashes and triple quotes can spread one over several lines, and semicolons can
 * put several statements on it. A logical line that cannot be tokenized yields statements marked
 * broken, and reading goes on. Tokens are views into the text, which must outlive them.
 * boundNames() then works on one statement's tokens, relying on the bracket depth stored with
 * each.
 */
#include "python_source.h"

#include <algorithm>
#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace lumo::python {

namespace {

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

// Past the line break at `pos`; CR LF counts once.
qsizetype pastBreak(QStringView text, qsizetype pos)
{
    return text[pos] == u'\r' && pos + 1 < text.size() && text[pos + 1] == u'\n' ? pos + 2
                                                                                 : pos + 1;
}

// The code point at `pos` and how many UTF-16 units it takes.
char32_t codePointAt(QStringView text, qsizetype pos, qsizetype *units)
{
    const QChar c = text[pos];
    if (c.isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text[pos + 1]);
    }
    *units = 1;
    // A lone surrogate half comes back as it is and does not start a name.
    return c.unicode();
}

// Python's XID_Start and XID_Continue, closely enough: letters, letter numbers and "_" start a
// name; digits, marks and connectors continue it.
bool isNameStart(char32_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
    return QChar::isLetter(c) || QChar::category(c) == QChar::Number_Letter;
}

bool isNamePart(char32_t c)
{
    if (isNameStart(c))
        return true;
    if (c < 0x80)
        return c >= u'0' && c <= u'9';
    const QChar::Category category = QChar::category(c);
    return category == QChar::Number_DecimalDigit || category == QChar::Mark_NonSpacing ||
           category == QChar::Mark_SpacingCombining || category == QChar::Punctuation_Connector;
}

bool isStringPrefix(QStringView letters)
{
    // The letters must match as a whole, so ur before a quote is a name and not a prefix.
    static constexpr std::array<std::u16string_view, 8> Prefixes{u"r",  u"u",  u"f",  u"b",
                                                                 u"br", u"rb", u"fr", u"rf"};
    const QString lower = letters.toString().toLower();
    return std::any_of(Prefixes.begin(), Prefixes.end(),
                       [&](std::u16string_view p) { return QStringView(p) == lower; });
}

// The first match wins, so longer operators stand before their own beginnings: with ** ahead of
// **=, the latter would be read as ** and =.
constexpr std::array<std::u16string_view, 23> LongOperators{
    u"**=", u"//=", u">>=", u"<<=", u"...", u"**", u"//", u"<<", u">>", u"<=", u">=", u"==",
    u"!=",  u"->",  u":=",  u"+=",  u"-=",  u"*=", u"/=", u"%=", u"&=", u"|=", u"^="};

qsizetype operatorLength(QStringView rest)
{
    for (std::u16string_view op : LongOperators) {
        if (rest.startsWith(QStringView(op)))
            return qsizetype(op.size());
    }
    if (rest.startsWith(u"@="))
        return 2;
    // Characters such as $, ? or a lone ! give 0, which the tokenizer treats as a failure. `rest`
    // must not be empty, since its front is read.
    return QStringView(u"+-*/%@&|^~<>()[]{},:.;=").contains(rest.front()) ? 1 : 0;
}

// Reads one logical line after another, as Python's tokenizer does.
class Tokenizer
{
public:
    Tokenizer(QStringView text, char16_t firstStandIn, int standInCount)
        : m_text(text), m_firstStandIn(firstStandIn), m_standInCount(standInCount)
    {
        m_lineStarts.push_back(0);
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (isBreak(text[i])) {
                i = pastBreak(text, i) - 1;
                m_lineStarts.push_back(i + 1);
            }
        }
    }

    Source read()
    {
        // Each call returns a higher line than it was given, which is what ends the loop. The
        // result is moved out afterwards, so a Tokenizer reads once.
        for (qsizetype line = 0; line < qsizetype(m_lineStarts.size());)
            line = readLogicalLine(line);
        return std::move(m_source);
    }

private:
    bool isStandIn(QChar c) const
    {
        return c.unicode() >= m_firstStandIn && c.unicode() < m_firstStandIn + m_standInCount;
    }

    // The end of the string literal whose quote is at `pos`, or -1 when it is not closed.
    qsizetype scanString(qsizetype pos, qsizetype &line) const
    {
        // `line` goes up with each break passed, to keep the caller's count right. After -1 it is
        // of no use, and the caller resumes from its own start line.
        const QChar quote = m_text[pos];
        const bool triple =
            pos + 2 < m_text.size() && m_text[pos + 1] == quote && m_text[pos + 2] == quote;
        for (qsizetype i = pos + (triple ? 3 : 1); i < m_text.size();) {
            const QChar c = m_text[i];
            if (c == u'\\') {
                // Whatever follows a backslash is skipped, so an escaped quote does not close the
                // string, and an escaped line break continues even a single-quoted one.
                if (++i < m_text.size() && isBreak(m_text[i])) {
                    i = pastBreak(m_text, i);
                    ++line;
                } else {
                    ++i;
                }
            } else if (isBreak(c)) {
                if (!triple)
                    return -1;
                i = pastBreak(m_text, i);
                ++line;
            } else if (c != quote) {
                ++i;
            } else if (!triple) {
                return i + 1;
            } else if (i + 2 < m_text.size() && m_text[i + 1] == quote && m_text[i + 2] == quote) {
                return i + 3;
            } else {
                // One or two quotes inside a triple-quoted string are part of its text.
                ++i;
            }
        }
        return -1;
    }

    // Reads the logical line starting on `startLine`; returns the line to read next.
    qsizetype readLogicalLine(qsizetype startLine)
    {
        qsizetype pos = m_lineStarts[startLine];
        const qsizetype n = m_text.size();
        int column = 0;
        // Only whether the column is above 0 matters later, so a tab may count as one.
        while (pos < n && (m_text[pos] == u' ' || m_text[pos] == u'\t' || m_text[pos] == u'\f'))
            column = m_text[pos++] == u'\f' ? 0 : column + 1; // a form feed resets the count
        if (pos >= n || isBreak(m_text[pos]))
            return startLine + 1;
        if (m_text[pos] == u'#') {
            // The flag is true for a comment that starts its logical line; comments met later,
            // after code or inside brackets, get false.
            m_source.comments.append({startLine, commentAt(pos + 1), true});
            return startLine + 1;
        }

        QList<Statement> statements;
        Statement current{{}, startLine, column > 0, false};
        std::vector<QChar> brackets;
        qsizetype line = startLine;
        // Records at least one broken statement, even when the very first character is refused,
        // and marks those before a semicolon too, as they share the logical line. It resumes after
        // `startLine` and not after `line`, so lines swallowed by an unclosed bracket are read
        // again on their own.
        const auto fail = [&] {
            if (!current.tokens.isEmpty() || statements.isEmpty())
                statements.append(current);
            for (Statement &s : statements) {
                s.broken = true;
                m_source.statements.append(s);
            }
            return startLine + 1; // on from the next line, as far as Python would get
        };
        const auto add = [&](TokenKind kind, qsizetype from, qsizetype to) {
            // The depth is that of the moment. In f(a) the four tokens get 0, 1, 1 and 0, because
            // an opening bracket is pushed before it is added and a closing one popped before.
            current.tokens.append({kind, m_text.sliced(from, to - from), int(brackets.size())});
        };
        for (;;) {
            if (pos >= n) {
                if (!brackets.empty())
                    return fail();
                break;
            }
            const QChar c = m_text[pos];
            if (c == u' ' || c == u'\t' || c == u'\f') {
                ++pos;
            } else if (isBreak(c)) {
                pos = pastBreak(m_text, pos);
                ++line;
                // Inside brackets a line break is mere white space.
                if (brackets.empty())
                    break;
            } else if (c == u'#') {
                const QStringView comment = commentAt(pos + 1);
                m_source.comments.append({line, comment, false});
                // Stops on the line break and not past it, so the next round decides whether the
                // statement ends there.
                pos = comment.constEnd() - m_text.constBegin();
            } else if (c == u'\\') {
                // A backslash joins lines only when the break follows at once, without even a
                // space between, and some text comes after it.
                if (pos + 1 >= n || !isBreak(m_text[pos + 1]))
                    return fail();
                pos = pastBreak(m_text, pos + 1);
                ++line;
                if (pos >= n)
                    return fail();
            } else if (isStandIn(c)) {
                add(TokenKind::StandIn, pos, pos + 1);
                ++pos;
            } else if (c == u'\'' || c == u'"') {
                const qsizetype end = scanString(pos, line);
                if (end < 0)
                    return fail();
                add(TokenKind::String, pos, end);
                pos = end;
            } else if (qsizetype units = 0; isNameStart(codePointAt(m_text, pos, &units))) {
                qsizetype end = pos + units;
                while (end < n && isNamePart(codePointAt(m_text, end, &units)))
                    end += units;
                // A prefix is first read as a name. In rb'x' the name touches the quote, so the
                // scan goes on and one String token covers both; print'x' gives a Name and then a
                // String.
                if (end < n && (m_text[end] == u'\'' || m_text[end] == u'"') && end - pos <= 2 &&
                    isStringPrefix(m_text.sliced(pos, end - pos))) {
                    end = scanString(end, line);
                    if (end < 0)
                        return fail();
                    add(TokenKind::String, pos, end);
                } else {
                    add(TokenKind::Name, pos, end);
                }
                pos = end;
            } else if (c.isDigit() || (c == u'.' && pos + 1 < n && m_text[pos + 1].isDigit())) {
                // Takes 0xff, 1_000 or 1.5e3 whole, without checking its form. A sign ends the
                // run, so 1e-5 gives 1e, - and 5.
                qsizetype end = pos + 1;
                while (end < n &&
                       (m_text[end].isLetterOrNumber() || m_text[end] == u'_' ||
                        m_text[end] == u'.') &&
                       m_text[end].unicode() < 0x80)
                    ++end;
                add(TokenKind::Number, pos, end);
                pos = end;
            } else if (const qsizetype length = operatorLength(m_text.sliced(pos)); length > 0) {
                if (c == u'(' || c == u'[' || c == u'{') {
                    brackets.push_back(c);
                } else if (c == u')' || c == u']' || c == u'}') {
                    const QChar open = c == u')' ? u'(' : c == u']' ? u'[' : u'{';
                    // The bracket opened last must be closed first: ([) fails at the round one.
                    if (brackets.empty() || brackets.back() != open)
                        return fail();
                    brackets.pop_back();
                }
                if (c == u';' && length == 1 && brackets.empty()) {
                    // A semicolon needs a statement before it, so two in a row fail. One at the
                    // end of the line leaves `current` empty, and the test after the loop drops
                    // that.
                    if (current.tokens.isEmpty())
                        return fail();
                    statements.append(current);
                    current = Statement{{}, line, column > 0, false};
                } else {
                    add(TokenKind::Operator, pos, pos + length);
                }
                pos += length;
            } else {
                return fail();
            }
        }
        if (!current.tokens.isEmpty())
            statements.append(current);
        m_source.statements.append(statements);
        // After a break, `line` is already the next one. Without a break at the end of the text it
        // is still the line just read, and returning it would make read() loop forever; the count
        // of lines ends it.
        return pos >= n ? qsizetype(m_lineStarts.size()) : line;
    }

    QStringView commentAt(qsizetype from) const
    {
        qsizetype end = from;
        while (end < m_text.size() && !isBreak(m_text[end]))
            ++end;
        return m_text.sliced(from, end - from);
    }

    QStringView m_text;
    char16_t m_firstStandIn;
    int m_standInCount;
    std::vector<qsizetype> m_lineStarts;
    Source m_source;
};

} // namespace

Source readSource(QStringView text, char16_t firstStandIn, int standInCount)
{
    // Python refuses source that holds a null character, so such a text gives no statements at
    // all.
    if (text.contains(QChar(0)))
        return {};
    return Tokenizer(text, firstStandIn, standInCount).read();
}

QString nameKey(QStringView name)
{
    // Python compares identifiers in NFKC form, so a full-width ａ names the same variable as a.
    // ASCII text is the same in that form and skips the work.
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; });
    return ascii ? name.toString() : name.toString().normalized(QString::NormalizationForm_KC);
}

// After a binding keyword at the start, every name in the statement is taken, keywords included:
// "for x in y" gives for, x, in and y. Repeated names stay repeated.
QStringList boundNames(const Statement &statement)
{
    static constexpr std::array<std::u16string_view, 12> BindingKeywords{
        u"for",    u"import", u"from", u"def",      u"class", u"del",
        u"global", u"with",   u"as",   u"nonlocal", u"case",  u"async"};
    const QList<Token> &tokens = statement.tokens;
    QStringList names;
    if (tokens.isEmpty())
        return names;
    const auto isName = [](const Token &t) { return t.kind == TokenKind::Name; };
    const bool keywordFirst =
        isName(tokens.front()) &&
        std::any_of(BindingKeywords.begin(), BindingKeywords.end(),
                    [&](std::u16string_view k) { return tokens.front().text == QStringView(k); });
    // The last assignment operator outside brackets: every target stands before it.
    qsizetype lastAssignment = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token &t = tokens[i];
        // The ending "=" covers plain and augmented assignment, and the four comparisons are ruled
        // out by name. Depth 0 keeps keyword arguments out: in d = f(k=1) the assignment found is
        // at index 1.
        if (t.kind == TokenKind::Operator && t.depth == 0 && t.text.endsWith(u'=') &&
            t.text != u"==" && t.text != u"!=" && t.text != u"<=" && t.text != u">=")
            lastAssignment = i;
    }
    // In a = b = c the last assignment is at index 3, so a and b are taken and c is not. With no
    // assignment the index stays 0, and no token stands before it.
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (!isName(tokens[i]))
            continue;
        const bool walrus = i + 1 < tokens.size() && tokens[i + 1].text == u":=";
        const bool afterAs = i > 0 && isName(tokens[i - 1]) && tokens[i - 1].text == u"as";
        // "x: int" has no assignment operator, so the colon right after the first name has to show
        // that x is a target.
        const bool annotated = i == 0 && tokens.size() >= 2 && tokens[1].text == u":";
        if (keywordFirst || walrus || afterAs || annotated || i < lastAssignment)
            names.append(nameKey(tokens[i].text));
    }
    return names;
}

} // namespace lumo::python
