#include "config_template.h"

#include "config_steps.h"

#include <QHash>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumo {

namespace {

// Each placeholder becomes one private-use character, FirstStandIn + its step's index.
constexpr char16_t FirstStandIn = 0xE000;
constexpr int StandInCount = int(SubstitutionSteps.size());

const SubstitutionStep *stepOf(QChar standIn)
{
    const int index = standIn.unicode() - FirstStandIn;
    return index >= 0 && index < StandInCount ? &SubstitutionSteps[index] : nullptr;
}

qsizetype indexOf(QChar standIn)
{
    return standIn.unicode() - FirstStandIn;
}

// The template with its placeholders found as the builder finds them: step after step, in the
// template's own text only, after the removals before them.
QString withStandIns(QString text)
{
    // A template's own private-use characters could not be told from stand-ins.
    for (QChar &c : text) {
        if (stepOf(c))
            c = QChar::ReplacementCharacter;
    }
    for (qsizetype i = 0; i < StandInCount; ++i) {
        const SubstitutionStep &step = SubstitutionSteps[i];
        const QString search = QStringView(step.search).toString();
        if (step.encoding == ValueEncoding::Removal)
            text.remove(search);
        else if (step.encoding == ValueEncoding::Constant)
            text.replace(search, QStringView(step.constant).toString());
        else
            text.replace(search, QString(QChar(char16_t(FirstStandIn + i))));
    }
    return text;
}

using python::Token;
using python::TokenKind;
using Tokens = QList<Token>;

// The strings from `at` on, adjacent ones joined as Python joins them; empty when there is none
// or one is not a str whose escapes all decode.
std::optional<QString> stringExpression(const Tokens &tokens, qsizetype &at)
{
    if (at >= tokens.size() || tokens[at].kind != TokenKind::String)
        return std::nullopt;
    QString value;
    for (; at < tokens.size() && tokens[at].kind == TokenKind::String; ++at) {
        const auto part = python::stringValue(tokens[at].text);
        if (!part)
            return std::nullopt;
        value += *part;
    }
    return value;
}

bool isOperator(const Tokens &tokens, qsizetype at, QStringView text)
{
    return at < tokens.size() && tokens[at].kind == TokenKind::Operator && tokens[at].text == text;
}

// "[" strings separated by "," (one after the last allowed) "]".
std::optional<QStringList> stringList(const Tokens &tokens, qsizetype &at)
{
    if (!isOperator(tokens, at, u"["))
        return std::nullopt;
    ++at;
    QStringList items;
    while (!isOperator(tokens, at, u"]")) {
        const auto item = stringExpression(tokens, at);
        if (!item)
            return std::nullopt;
        items.append(*item);
        if (isOperator(tokens, at, u","))
            ++at;
        else if (!isOperator(tokens, at, u"]"))
            return std::nullopt;
    }
    ++at;
    return items;
}

// A string of the template holding placeholders, matched against the value of the file's string:
// the template's text between them must stand there, the rest is theirs.
bool matchTemplateString(QStringView templateLiteral, const QString &value, FoundValues &values)
{
    const auto split = python::splitLiteral(templateLiteral, FirstStandIn, StandInCount);
    if (!split)
        return false;
    const QList<QString> &pieces = split->pieces;
    if (!value.startsWith(pieces.front()))
        return false;
    qsizetype pos = pieces.front().size();
    for (qsizetype k = 0; k < split->standIns.size(); ++k) {
        const QString &next = pieces[k + 1];
        const bool last = k + 1 == split->standIns.size();
        const qsizetype end = last ? value.size() - next.size() : value.indexOf(next, pos);
        if (end < pos || (last && !value.endsWith(next)))
            return false;
        values[indexOf(split->standIns[k])] = {
            PlaceholderValue::Shape::Text, value.sliced(pos, end - pos), {}};
        pos = end + next.size();
    }
    return true;
}

// One placeholder outside the template's strings, by how its step writes it.
std::optional<PlaceholderValue> matchStandIn(const SubstitutionStep &step, const Tokens &file,
                                             qsizetype &at, bool commentedOut)
{
    using Shape = PlaceholderValue::Shape;
    const bool nameHere = at < file.size() && file[at].kind == TokenKind::Name;
    switch (step.encoding) {
    case ValueEncoding::LanguageCode:
        if (at >= file.size() || file[at].kind != TokenKind::String)
            return PlaceholderValue{Shape::Nothing, {}, {}}; // the index with no row
        [[fallthrough]];
    case ValueEncoding::Speaker:
    case ValueEncoding::WebAppAddress:
        if (const auto text = stringExpression(file, at))
            return PlaceholderValue{Shape::Text, *text, {}};
        return std::nullopt;
    case ValueEncoding::Site:
        if (isOperator(file, at, u"%") && at + 2 < file.size() && file[at + 1].text == u"SITE" &&
            isOperator(file, at + 2, u"%")) {
            at += 3;
            return PlaceholderValue{Shape::PlaceholderLeft, {}, {}};
        }
        if (const auto text = stringExpression(file, at))
            return PlaceholderValue{Shape::Text, *text, {}};
        return std::nullopt;
    case ValueEncoding::LanguageList:
    case ValueEncoding::MemoList:
        if (const auto items = stringList(file, at))
            return PlaceholderValue{Shape::List, {}, *items};
        return std::nullopt;
    case ValueEncoding::CastMark:
        if (!nameHere || (commentedOut && file[at].text != QStringView(CastName)))
            return std::nullopt;
        return PlaceholderValue{
            commentedOut ? Shape::CommentedOut : Shape::Word, file[at++].text.toString(), {}};
    case ValueEncoding::StringBody:
    case ValueEncoding::ColourName:
    case ValueEncoding::Boolean:
    case ValueEncoding::Removal:
    case ValueEncoding::Constant:
        if (!nameHere)
            return std::nullopt;
        return PlaceholderValue{Shape::Word, file[at++].text.toString(), {}};
    }
    return std::nullopt;
}

// A config.py statement against a template pattern, token by token: names and operators as the
// template has them, strings by their value, placeholders by how their step writes. Anything
// left after the last value (more code) fails it.
std::optional<FoundValues> matchStatement(const Tokens &pattern, const Tokens &file,
                                          bool commentedOut)
{
    FoundValues values;
    qsizetype at = 0;
    for (const Token &p : pattern) {
        if (p.kind == TokenKind::StandIn) {
            const auto value = matchStandIn(*stepOf(p.text.front()), file, at, commentedOut);
            if (!value)
                return std::nullopt;
            values[indexOf(p.text.front())] = *value;
        } else if (p.kind == TokenKind::String) {
            const auto value = stringExpression(file, at);
            if (!value || !matchTemplateString(p.text, *value, values))
                return std::nullopt;
        } else {
            if (at >= file.size() || file[at].kind != p.kind)
                return std::nullopt;
            const bool same = p.kind == TokenKind::Name
                                  ? python::nameKey(p.text) == python::nameKey(file[at].text)
                                  : p.text == file[at].text;
            if (!same)
                return std::nullopt;
            ++at;
        }
    }
    if (at != file.size())
        return std::nullopt;
    return values;
}

} // namespace

TemplateInversion::TemplateInversion(const QString &templateText)
    : m_text(withStandIns(templateText))
{
    const python::Source source = python::readSource(m_text, FirstStandIn, StandInCount);
    for (const python::Statement &statement : source.statements) {
        Pattern pattern{statement, {}, false};
        python::Statement named = statement; // the cast mark counts as the name it writes
        for (Token &t : named.tokens) {
            const SubstitutionStep *step =
                t.kind == TokenKind::StandIn ? stepOf(t.text.front()) : nullptr;
            if (step && step->encoding == ValueEncoding::CastMark) {
                t = {TokenKind::Name, QStringView(CastName), t.depth};
                pattern.castMark = true;
            }
        }
        pattern.boundNames = python::boundNames(named);
        QList<ConfigField> fields;
        for (const Token &t : statement.tokens) {
            if (t.kind != TokenKind::StandIn && t.kind != TokenKind::String)
                continue;
            for (QChar c : t.text) {
                if (const SubstitutionStep *step = stepOf(c)) {
                    if (!m_encodings.contains(step->encoding))
                        m_encodings.append(step->encoding);
                    for (const auto &f : {step->field, step->secondField}) {
                        if (f && !fields.contains(*f))
                            fields.append(*f);
                    }
                }
            }
        }
        // A pattern must be one Python can hold and one the file's top level can match.
        if (fields.isEmpty() || statement.broken || statement.indented)
            continue;
        for (ConfigField f : fields) {
            if (!m_carried.contains(f))
                m_carried.append(f);
        }
        m_patterns.push_back(std::move(pattern));
    }
}

FoundValues TemplateInversion::read(QStringView configText) const
{
    const python::Source source = python::readSource(configText);
    // The last statement binding each name: what Python's variable holds at the end.
    QHash<QString, qsizetype> lastBinding;
    for (qsizetype i = 0; i < source.statements.size(); ++i) {
        for (const QString &name : python::boundNames(source.statements[i]))
            lastBinding.insert(name, i);
    }
    FoundValues found;
    for (const Pattern &pattern : m_patterns) {
        std::optional<FoundValues> values;
        qsizetype last = -1;
        for (const QString &name : pattern.boundNames)
            last = std::max(last, lastBinding.value(name, -1));
        if (pattern.boundNames.isEmpty()) { // it assigns nothing: the last statement that fits
            for (qsizetype i = source.statements.size() - 1; i >= 0 && !values; --i) {
                const python::Statement &s = source.statements[i];
                if (!s.broken && !s.indented)
                    values = matchStatement(pattern.statement.tokens, s.tokens, false);
            }
        } else if (last >= 0) {
            const python::Statement &s = source.statements[last];
            if (!s.broken && !s.indented)
                values = matchStatement(pattern.statement.tokens, s.tokens, false);
        } else if (pattern.castMark) {
            // Nothing assigns the cast: a line of it commented out says it is off.
            for (qsizetype i = source.comments.size() - 1; i >= 0 && !values; --i) {
                const python::Comment &comment = source.comments[i];
                if (!comment.ownLine)
                    continue;
                const python::Source commented = python::readSource(comment.text);
                if (commented.statements.size() == 1 && !commented.statements.front().broken)
                    values = matchStatement(pattern.statement.tokens,
                                            commented.statements.front().tokens, true);
            }
        }
        if (values) {
            for (auto &[step, value] : *values)
                found.try_emplace(step, value);
        }
    }
    return found;
}

} // namespace lumo
